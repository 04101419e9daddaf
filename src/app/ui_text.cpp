/*
 * Supplies the font family lists and the interface font, and installs at most one of two
 * translators depending on the language: Qt's own texts for every language but English, and the
 * program's built-in English translation only for English. Each installer returns its translator
 * parented to the application, or nullptr when it installs nothing.
 */
#include "app/ui_text.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace qz {

QStringList logFontFamilies() {
  return {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")};
}

QStringList interfaceFontFamilies() {
  return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
          QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Serif CJK SC")};
}

QFont interfaceFont(double pointSize, bool bold) {
  QFont font;
  font.setFamilies(interfaceFontFamilies());
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

QTranslator* installQtTranslation(QCoreApplication& application, Language language) {
  if (language == Language::English) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  // On a failed load or install the unique_ptr deletes the translator; only a working one is
  // handed to the application, whose destruction then deletes it.
  if (!translator->load(QString::fromLatin1(kQtTranslationName),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator.get()))
    return nullptr;
  translator->setParent(&application);
  return translator.release();
}

QTranslator* installProgramTranslation(QCoreApplication& application, Language language) {
  if (language != Language::English) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  // The file name is the stem plus the language code, so it looks for quenzil_en in the :/i18n
  // resource folder.
  if (!translator->load(QString::fromLatin1(kProgramTranslationStem) + QStringLiteral("en"),
                        QString::fromLatin1(kProgramTranslationFolder)) ||
      !QCoreApplication::installTranslator(translator.get()))
    return nullptr;
  translator->setParent(&application);
  return translator.release();
}

}  // namespace qz

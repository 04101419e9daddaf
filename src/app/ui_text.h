#pragma once
// The one place where the program's UTF-8 texts and Qt's strings meet, the fonts that make
// sure Chinese never shows as empty boxes, and Qt's own texts in Chinese.
#include <QFont>
#include <QString>
#include <QStringList>
#include <string>

#include "platform/message_language.h"

class QCoreApplication;
class QTranslator;

namespace qz {

inline QString toQt(const std::string& text) { return QString::fromUtf8(text); }
inline std::string fromQt(const QString& text) { return text.toUtf8().toStdString(); }

// The log box asks for "宋体"; where it is missing the next family that has the glyphs is used.
QStringList logFontFamilies();
// Labels, buttons and boxes of both windows.
QStringList interfaceFontFamilies();

QFont interfaceFont(double pointSize = 9, bool bold = false);

// Qt's translation of its own texts that the program loads, from Qt's translations folder.
inline constexpr const char* kQtTranslationName = "qtbase_zh_CN";

// Qt's own texts (the buttons of the file and folder dialogs, the menus of edit boxes) in
// Chinese like the rest of the program, unless the program speaks English (then Qt's own
// English stays). The translator belongs to `application`; nullptr when none is needed or the
// translation file is not installed, and Qt's texts stay English.
QTranslator* installQtTranslation(QCoreApplication& application,
                                  Language language = messageLanguage());

// The program's translation built into it, by the name of its language ("en").
inline constexpr const char* kProgramTranslationFolder = ":/i18n";
inline constexpr const char* kProgramTranslationStem = "quenzil_";

// The window's texts are written in Chinese; for English they go through the English
// translation built into the program. Install before the windows are made. The translator
// belongs to `application`; nullptr for Chinese, or when the translation could not be loaded
// (the texts then stay Chinese).
QTranslator* installProgramTranslation(QCoreApplication& application,
                                       Language language = messageLanguage());

}  // namespace qz

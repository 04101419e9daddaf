// Qt's own texts in the program's language: the buttons Qt puts into its file and folder
// dialogs and message boxes read in Chinese once the program has loaded Qt's translation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>
#include <memory>
#include <vector>

#include "app/ui_text.h"

namespace qz {
namespace {

// Takes the translator out of the application again, so the other tests see Qt's texts as
// they were.
class InstalledTranslation {
 public:
  explicit InstalledTranslation(QTranslator* translator) : translator_(translator) {}
  ~InstalledTranslation() {
    if (!translator_) return;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
  }
  InstalledTranslation(const InstalledTranslation&) = delete;
  InstalledTranslation& operator=(const InstalledTranslation&) = delete;
  QTranslator* get() const { return translator_; }

 private:
  QTranslator* translator_;
};

TEST(QtTranslation, DialogButtonsReadInChineseOnceLoaded) {
  const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/" +
                       QString::fromLatin1(kQtTranslationName) + ".qm";
  if (!QFileInfo::exists(file))
    GTEST_SKIP() << "Qt's Chinese translation is not installed here (" << file.toStdString()
                 << "; Debian package qt6-translations-l10n)";

  struct Case {
    QDialogButtonBox::StandardButton button;
    QString text;
  };
  const std::vector<Case> cases = {
      {QDialogButtonBox::Cancel, QStringLiteral("取消")},
      {QDialogButtonBox::Open, QStringLiteral("打开")},
      {QDialogButtonBox::Yes, QStringLiteral("是")},
      {QDialogButtonBox::No, QStringLiteral("否")},
  };
  auto buttonsOf = [&cases] {
    auto box = std::make_unique<QDialogButtonBox>();
    for (const Case& c : cases) box->addButton(c.button);
    return box;
  };
  const auto before = buttonsOf();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    ASSERT_FALSE(before->button(c.button)->text().startsWith(c.text)) << "Chinese before loading";
  }

  const InstalledTranslation installed(installQtTranslation(*QCoreApplication::instance()));
  ASSERT_NE(installed.get(), nullptr);
  EXPECT_EQ(installed.get()->parent(), QCoreApplication::instance());
  // As a dialog opened from now on shows them.
  const auto after = buttonsOf();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // The mnemonic marker ("(&C)") is Qt's business; the words are ours to check.
    EXPECT_TRUE(after->button(c.button)->text().startsWith(c.text))
        << after->button(c.button)->text().toStdString();
  }
  // The folder dialog's own button.
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Choose"), QStringLiteral("&Choose"));
}

}  // namespace
}  // namespace qz

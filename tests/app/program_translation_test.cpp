// The windows' own texts in English when the locale asks for it: every text the user reads is
// translated, and each still fits where the design put it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTranslator>
#include <string>
#include <vector>

#include "app/replace_tab.h"
#include "app/settings_tab.h"
#include "app/settings_window.h"
#include "app/ui_text.h"
#include "layout_checks.h"
#include "window_fixture.h"

namespace qz::test {
namespace {

// Any Han character or CJK punctuation: a text left in Chinese.
bool hasChinese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x303f) || (u >= 0x4e00 && u <= 0x9fff) ||
        (u >= 0xff00 && u <= 0xffef))
      return true;
  }
  return false;
}

// The text and tip of every label and button below `root` that is left in Chinese.
std::vector<std::string> chineseTextsIn(const QWidget* root) {
  std::vector<std::string> found;
  for (const QWidget* widget : root->findChildren<QWidget*>()) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    for (const QString& shown : {text, widget->toolTip()})
      if (hasChinese(shown)) found.push_back(shown.toStdString());
  }
  return found;
}

class EnglishWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    translator_ = installProgramTranslation(*QCoreApplication::instance(), Language::English);
  }
  // The other tests see the texts in Chinese again.
  void TearDown() override {
    WindowTest::TearDown();
    if (!translator_) return;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
  }
  QTranslator* translator_ = nullptr;
};

TEST_F(EnglishWindowTest, EveryTextOfTheWindowsIsInEnglish) {
  ASSERT_NE(translator_, nullptr) << "the English translation is not built into the program";
  MainWindow& window = openWindow();
  EXPECT_EQ(window.downloadButton()->text(), QStringLiteral("Capture"));
  EXPECT_EQ(window.settingsButton()->text(), QStringLiteral("Settings"));
  EXPECT_EQ(window.reportButton()->text(), QStringLiteral("View report"));
  EXPECT_TRUE(window.hintLabel()->text().startsWith(QStringLiteral("Note: this program")));
  EXPECT_EQ(chineseTextsIn(&window), std::vector<std::string>{});

  window.settingsButton()->click();
  SettingsWindow& settings = *window.settingsWindow();
  EXPECT_EQ(settings.windowTitle(), QStringLiteral("Settings (changes apply at once)"));
  EXPECT_EQ(settings.tabs()->tabText(1), QStringLiteral("Replace tool"));
  EXPECT_EQ(settings.settingsTab()->preprocessBox()->text(), QStringLiteral("Preprocess the page"));
  EXPECT_FALSE(hasChinese(settings.windowTitle()));
  for (int i = 0; i < settings.tabs()->count(); ++i) EXPECT_FALSE(hasChinese(settings.tabs()->tabText(i)));
  EXPECT_EQ(chineseTextsIn(&settings), std::vector<std::string>{});
}

// The English texts are longer than the Chinese ones they replace: none may be cut off or run
// into its neighbour.
TEST_F(EnglishWindowTest, TheEnglishTextsFitTheDesign) {
  ASSERT_NE(translator_, nullptr);
  MainWindow& window = openWindow();
  window.settingsButton()->click();
  SettingsWindow& settings = *window.settingsWindow();
  for (QWidget* tab : std::vector<QWidget*>{settings.settingsTab(), settings.replaceTab()}) {
    settings.tabs()->setCurrentWidget(tab);
    SCOPED_TRACE(tab->metaObject()->className());
    EXPECT_EQ(overlappingPairs(childrenOf(tab), settings.tabs()), std::vector<std::string>{});
    const QRect page(tab->mapTo(settings.tabs(), QPoint(0, 0)), tab->size());
    for (QWidget* control : tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      EXPECT_TRUE(page.contains(shownPlace(control, settings.tabs())))
          << control->property("text").toString().toStdString();
    for (QCheckBox* box : tab->findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly))
      EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
    for (QLabel* label : tab->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      if (label->wordWrap()) continue;
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
          << label->text().toStdString();
    }
  }
}

// Chinese is the texts' own language: no translation is loaded for it, and the window reads
// as written.
TEST_F(WindowTest, ChineseLoadsNoTranslation) {
  EXPECT_EQ(installProgramTranslation(*QCoreApplication::instance(), Language::Chinese), nullptr);
  EXPECT_EQ(openWindow().downloadButton()->text(), QStringLiteral("下载"));
}

}  // namespace
}  // namespace qz::test

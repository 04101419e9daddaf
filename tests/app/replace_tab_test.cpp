// The replace tool's tab: its options, the file dialog, and what the user is told after a run.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/replace_tab.h"
#include "app/settings_window.h"
#include "platform/files.h"
#include "layout_checks.h"
#include "window_fixture.h"

namespace qz::test {
namespace {

// Reaches the replace tab the way a user does, through the main window's settings button, so every
// test works on the tab inside the settings window that the click opened.
class ReplaceTabTest : public WindowTest {
 protected:
  // Opens the main window only if the test has not done so yet, so a test can store keys first and
  // have the window read them when it opens.
  ReplaceTab& openTab() {
    if (!window_) openWindow();
    window_->settingsButton()->click();
    return *window_->settingsWindow()->replaceTab();
  }

  // Writes the content to page.css in the scratch folder named target and returns that path; a
  // kept backup is expected beside it as page.css.bak.
  std::string targetFile(const std::string& content) {
    const std::string path = makeScratchFolder("target") + "page.css";
    writeFileAtomically(path, content);
    return path;
  }

  // Sets the three texts a run reads; the option boxes keep whatever state the test gave them.
  static void fill(ReplaceTab& tab, const std::string& path, const QString& pattern,
                   const QString& replacement) {
    tab.fileEdit()->setText(QString::fromStdString(path));
    tab.patternEdit()->setPlainText(pattern);
    tab.replacementEdit()->setPlainText(replacement);
  }
};

// Keep backup is stored as true before opening, so its box opens ticked, while match case has no
// stored key and opens unticked; each click writes the new state to its key at once, without
// closing any window.
TEST_F(ReplaceTabTest, OptionsComeFromTheirKeysAndClicksStoreThem) {
  store(keys::kKeepBackup, kTrueText);
  ReplaceTab& tab = openTab();
  EXPECT_FALSE(tab.matchCaseBox()->isChecked());
  EXPECT_TRUE(tab.keepBackupBox()->isChecked());
  EXPECT_TRUE(tab.fileEdit()->text().isEmpty());

  tab.matchCaseBox()->click();
  EXPECT_EQ(stored(keys::kMatchCase), kTrueText);
  tab.keepBackupBox()->click();
  EXPECT_EQ(stored(keys::kKeepBackup), kFalseText);
}

// Shows the replace tab first so the tab control lays it out; the sizes are the designed pixel
// sizes of each control.
TEST_F(ReplaceTabTest, ControlsHaveTheirDesignedSizesInsideTheTabWithoutOverlapping) {
  ReplaceTab& tab = openTab();
  QTabWidget* tabs = window_->settingsWindow()->tabs();
  tabs->setCurrentWidget(&tab);
  struct Case {
    const char* name;
    QWidget* control;
    QSize size;
  };
  const std::vector<Case> cases = {
      {"file", tab.fileEdit(), {272, 21}},
      {"browse", tab.browseButton(), {64, 23}},
      {"pattern", tab.patternEdit(), {348, 95}},
      {"match case", tab.matchCaseBox(), {99, 21}},
      {"replacement", tab.replacementEdit(), {348, 95}},
      {"keep backup", tab.keepBackupBox(), {82, 21}},
      {"replace", tab.replaceButton(), {133, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.control->parentWidget(), &tab);
    EXPECT_EQ(c.control->size(), c.size);
  }
  // The page is the tab's rectangle in the tab control's coordinates; every child's shown place is
  // mapped into the same coordinates before the containment check.
  const QRect page(tab.mapTo(tabs, QPoint(0, 0)), tab.size());
  const std::vector<NamedControl> controls = childrenOf(&tab);
  for (const NamedControl& control : controls) {
    SCOPED_TRACE(control.name);
    EXPECT_TRUE(page.contains(shownPlace(control.control, tabs)));
  }
  // Compared with an empty list so that a failure prints each overlapping pair.
  EXPECT_EQ(overlappingPairs(controls, tabs), std::vector<std::string>{});
}

// Trace: (\d+)px with $1em turns 12px into 12em and 3px into 3em. Keep backup is clicked on, which
// leaves the old text in page.css.bak. The scripted No must leave the window open, with the inputs
// and the enabled button as they were.
TEST_F(ReplaceTabTest, ReplacingAsksWhetherToCloseAndNoKeepsEverything) {
  ReplaceTab& tab = openTab();
  const std::string path = targetFile("a{top:12px}b{left:3px}");
  fill(tab, path, QStringLiteral("(\\d+)px"), QStringLiteral("$1em"));
  tab.keepBackupBox()->click();
  // A single scripted answer, the No given to the one closing question.
  asker_.yesNoAnswers = {false};
  tab.replaceButton()->click();

  EXPECT_EQ(readWholeFile(path), "a{top:12em}b{left:3em}");
  EXPECT_EQ(readWholeFile(path + ".bak"), "a{top:12px}b{left:3px}");
  ASSERT_EQ(asker_.asked.size(), 1u);
  EXPECT_EQ(asker_.asked[0].kind, "yesno");
  EXPECT_EQ(asker_.asked[0].text, QStringLiteral("恭喜,替换已完成! 是否关闭窗口?"));
  EXPECT_EQ(asker_.asked[0].caption, QStringLiteral("提示"));
  ASSERT_NE(window_->settingsWindow(), nullptr);
  EXPECT_TRUE(window_->settingsWindow()->isVisible());
  EXPECT_EQ(tab.fileEdit()->text().toStdString(), path);
  EXPECT_EQ(tab.patternEdit()->toPlainText(), QStringLiteral("(\\d+)px"));
  EXPECT_EQ(tab.replacementEdit()->toPlainText(), QStringLiteral("$1em"));
  EXPECT_TRUE(tab.replaceButton()->isEnabled());
}

// Match case is off by default, so the pattern abc replaces ABC with x. After Yes the window may
// be deleted or merely hidden, so either passes; the stored default suffix list shows that the
// window's own closing step ran and stored its box.
TEST_F(ReplaceTabTest, YesClosesTheSettingsWindowWithItsClosingSequence) {
  ReplaceTab& tab = openTab();
  const std::string path = targetFile("ABC");
  fill(tab, path, QStringLiteral("abc"), QStringLiteral("x"));
  asker_.yesNoAnswers = {true};
  tab.replaceButton()->click();
  EXPECT_EQ(readWholeFile(path), "x");
  EXPECT_TRUE(window_->settingsWindow() == nullptr || !window_->settingsWindow()->isVisible());
  EXPECT_EQ(stored(keys::kSkipSuffixes), kDefaultSkipSuffixes);  // the closing stored the box
}

// In every case the target must keep its bytes exactly. A warning that names the cause and says
// the file was left is expected only for a bad pattern or a zero byte; an empty pattern or an
// empty file ends the run without any message.
TEST_F(ReplaceTabTest, RunsThatCannotBeDoneSayWhyAndLeaveTheFile) {
  struct Case {
    const char* name;
    std::string content;
    QString pattern;
    const char* told;  // a part of the message; empty: no message at all
  };
  const std::vector<Case> cases = {
      {"pattern that does not compile", "abc", QStringLiteral("(abc"), "不是有效的正则表达式"},
      {"file holding a zero byte", std::string("abc\0abc", 7), QStringLiteral("abc"), "空字符"},
      {"empty pattern", "abc", QString(), ""},
      {"empty file", "", QStringLiteral("abc"), ""},
  };
  // One tab serves all cases; asked is cleared per case so each count covers one run.
  ReplaceTab& tab = openTab();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asker_.asked.clear();
    const std::string path = targetFile(c.content);
    fill(tab, path, c.pattern, QStringLiteral("x"));
    tab.replaceButton()->click();
    EXPECT_EQ(readWholeFile(path), c.content);
    if (std::string(c.told).empty()) {
      EXPECT_TRUE(asker_.asked.empty());
      continue;
    }
    ASSERT_EQ(asker_.asked.size(), 1u);
    EXPECT_EQ(asker_.asked[0].kind, "inform");
    EXPECT_EQ(asker_.asked[0].icon, AskIcon::Warning);
    EXPECT_TRUE(asker_.asked[0].text.contains(QString::fromUtf8(c.told)))
        << asker_.asked[0].text.toStdString();
    EXPECT_TRUE(asker_.asked[0].text.contains(QStringLiteral("目标文件没有改动")));
  }
  // After every failed run the button is usable again.
  EXPECT_TRUE(tab.replaceButton()->isEnabled());
}

// whileOpen runs while the closing question of the first run is showing. A second run at that
// moment would turn aa into aaaa, so the file holding aa and a single question prove it was
// refused; the button is disabled during the question and the tab is idle afterwards.
TEST_F(ReplaceTabTest, ASecondPressWhileARunIsOpenDoesNotRunAgain) {
  ReplaceTab& tab = openTab();
  const std::string path = targetFile("a");
  fill(tab, path, QStringLiteral("a"), QStringLiteral("aa"));
  bool buttonEnabledDuringQuestion = true;
  asker_.whileOpen = [&] {
    buttonEnabledDuringQuestion = tab.replaceButton()->isEnabled();
    tab.run();  // what a second press would do, reaching the tool directly
  };
  tab.replaceButton()->click();
  EXPECT_EQ(readWholeFile(path), "aa");
  EXPECT_EQ(asker_.asked.size(), 1u);
  EXPECT_FALSE(buttonEnabledDuringQuestion);
  EXPECT_FALSE(tab.running());
}

// An empty file answer is a cancelled dialog. The dialog's start folder is recorded as the caption
// and must be the stored save root. After a choice, text typed by hand is replaced by that last
// choice when the next dialog is cancelled.
TEST_F(ReplaceTabTest, BrowseStartsInTheSaveRootAndCancelPutsTheLastChoiceBack) {
  const std::string root = makeScratchFolder("custom-root");
  storeSaveRoot(root);
  ReplaceTab& tab = openTab();

  asker_.fileAnswers = {QString()};
  tab.browseButton()->click();
  EXPECT_TRUE(tab.fileEdit()->text().isEmpty());
  ASSERT_EQ(asker_.asked.size(), 1u);
  EXPECT_EQ(asker_.asked[0].caption.toStdString(), root);
  EXPECT_EQ(asker_.lastFilter, QStringLiteral("所有文件 (*)"));

  asker_.fileAnswers = {QStringLiteral("/data/site/style.css"), QString()};
  tab.browseButton()->click();
  EXPECT_EQ(tab.fileEdit()->text(), QStringLiteral("/data/site/style.css"));
  tab.fileEdit()->setText(QStringLiteral("/typed/by/hand.css"));
  tab.browseButton()->click();
  EXPECT_EQ(tab.fileEdit()->text(), QStringLiteral("/data/site/style.css"));
}

// With no custom root stored, the dialog starts in defaultSaveRoot().
TEST_F(ReplaceTabTest, BrowseStartsAtHomeWithoutACustomSaveRoot) {
  ReplaceTab& tab = openTab();
  tab.browseButton()->click();
  ASSERT_EQ(asker_.asked.size(), 1u);
  EXPECT_EQ(asker_.asked[0].caption.toStdString(), defaultSaveRoot());
}

}  // namespace
}  // namespace qz::test

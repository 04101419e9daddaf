// The settings window: what it shows when it opens, what each control writes and how the
// options are reloaded, and what its closing stores.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <optional>

#include "app/settings_tab.h"
#include "app/settings_window.h"
#include "platform/files.h"
#include "layout_checks.h"
#include "window_fixture.h"

namespace qz::test {
namespace {

// Opens the settings window through the main window's button, as a user would; the helpers below
// then read that live window and the main window's settings.
class SettingsWindowTest : public WindowTest {
 protected:
  SettingsWindow& openSettings() {
    if (!window_) openWindow();
    window_->settingsButton()->click();
    return *window_->settingsWindow();
  }
  // Valid only while a settings window exists, so tests call it after openSettings().
  SettingsTab& tab() { return *window_->settingsWindow()->settingsTab(); }
  // Fetched anew at each check, so it reflects every change stored since the previous call.
  std::shared_ptr<const Settings> options() { return window_->settings().current(); }

  // The Base colour is the edit's field colour, compared below to tell a usable white field from
  // the greyish one whose option is off.
  static QColor background(const QLineEdit* edit) { return edit->palette().color(QPalette::Base); }
};

// White marks an editable field, the near-white grey one whose option is switched off.
const QColor kWhite(255, 255, 255), kGreyish(251, 250, 248);

// No keys are stored, so every control shows its default value.
TEST_F(SettingsWindowTest, FreshSettingsShowTheDefaults) {
  SettingsWindow& settings = openSettings();
  EXPECT_EQ(settings.windowTitle(), QStringLiteral("设置及其他信息 (设置修改后即时生效)"));
  // The tab control starts 3 pixels in from the top-left; its height of 507 plus 3 leaves 3 pixels
  // below it inside the window's 513.
  EXPECT_EQ(settings.size(), QSize(527, 513));
  // The designed 349 pixels plus the rows of the offline check, the report, the linked pages
  // the engine's page and the cookies file.
  EXPECT_EQ(settings.tabs()->geometry(), QRect(3, 3, 516, 507));
  EXPECT_EQ(settings.tabs()->tabText(0), QStringLiteral("设置"));
  EXPECT_EQ(settings.tabs()->tabText(1), QStringLiteral("替换工具"));

  EXPECT_TRUE(tab().historyBox()->isChecked());
  EXPECT_TRUE(tab().historyBox()->isEnabled());  // ticked and usable, never ticked and grey
  EXPECT_FALSE(tab().preprocessBox()->isChecked());
  EXPECT_FALSE(tab().customSaveRootBox()->isChecked());
  EXPECT_TRUE(tab().skipSuffixBox()->isChecked());
  EXPECT_TRUE(tab().localViewBox()->isChecked());
  EXPECT_TRUE(tab().offlineCheckBox()->isChecked());
  EXPECT_TRUE(tab().reportBox()->isChecked());
  EXPECT_FALSE(tab().followLinksBox()->isChecked());
  EXPECT_EQ(tab().linkDepthBox()->value(), kDefaultLinkDepth);
  EXPECT_EQ(tab().maxPagesBox()->value(), kDefaultPageCap);
  EXPECT_TRUE(tab().robotsBox()->isChecked());
  EXPECT_EQ(tab().cookiesFileEdit()->text(), QString());

  // The default folder is shown although its option is off, greyed together with its chooser.
  EXPECT_EQ(tab().saveRootEdit()->text().toStdString(), defaultSaveRoot());
  EXPECT_FALSE(tab().saveRootEdit()->isEnabled());
  EXPECT_FALSE(tab().chooseFolderButton()->isEnabled());
  EXPECT_EQ(background(tab().saveRootEdit()), kGreyish);

  EXPECT_EQ(tab().skipSuffixEdit()->text().toStdString(), kDefaultSkipSuffixes);
  EXPECT_TRUE(tab().skipSuffixEdit()->isEnabled());
  EXPECT_TRUE(tab().restoreDefaultsButton()->isEnabled());
  EXPECT_EQ(background(tab().skipSuffixEdit()), kWhite);
  EXPECT_EQ(tab().saveRootHint()->text(), QStringLiteral("如果不指定,下载后将默认存放在主目录中"));
}

// Designed pixel sizes, each control a direct child of the tab, and no two children sharing pixels
// in the tab control's coordinates.
TEST_F(SettingsWindowTest, ControlsHaveTheirDesignedSizesAndNeverOverlap) {
  SettingsWindow& settings = openSettings();
  struct Case {
    const char* name;
    QWidget* control;
    QSize size;
  };
  const std::vector<Case> cases = {
      {"history", tab().historyBox(), {133, 17}},
      {"preprocess", tab().preprocessBox(), {151, 17}},
      {"local view", tab().localViewBox(), {151, 17}},
      {"custom save root", tab().customSaveRootBox(), {162, 17}},
      {"save root hint", tab().saveRootHint(), {344, 24}},
      {"save root", tab().saveRootEdit(), {399, 21}},
      {"choose folder", tab().chooseFolderButton(), {64, 23}},
      {"skip suffixes", tab().skipSuffixBox(), {162, 17}},
      {"suffix list", tab().skipSuffixEdit(), {399, 21}},
      {"restore defaults", tab().restoreDefaultsButton(), {64, 23}},
      {"offline check", tab().offlineCheckBox(), {151, 17}},
      {"report", tab().reportBox(), {166, 17}},
      {"follow links", tab().followLinksBox(), {151, 17}},
      {"link depth", tab().linkDepthBox(), {44, 21}},
      {"page cap", tab().maxPagesBox(), {64, 21}},
      {"robots", tab().robotsBox(), {108, 17}},
      {"page width", tab().pageWidthBox(), {58, 21}},
      {"page height", tab().pageHeightBox(), {58, 21}},
      {"page widths", tab().pageWidthsEdit(), {110, 21}},
      {"clear login", tab().clearLoginButton(), {102, 23}},
      {"cookies file", tab().cookiesFileEdit(), {403, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.control->parentWidget(), &tab());
    EXPECT_EQ(c.control->size(), c.size);
  }
  // Every control of the tab, labels and separator lines included.
  EXPECT_EQ(overlappingPairs(childrenOf(&tab()), settings.tabs()), std::vector<std::string>{});
}

// Nothing on the tab is cut off: every control lies within the page the tab control shows (a
// label by the text it shows; some were designed wider than the tab for a short text).
TEST_F(SettingsWindowTest, EveryControlOfTheTabIsWhollyShown) {
  SettingsWindow& settings = openSettings();
  const QRect page(tab().mapTo(settings.tabs(), QPoint(0, 0)), tab().size());
  // Direct children only, so the inner widgets Qt builds inside a spin box are left out.
  const QList<QWidget*> controls = tab().findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_FALSE(controls.isEmpty());
  for (QWidget* control : controls) {
    const QRect onTabs = shownPlace(control, settings.tabs());
    EXPECT_TRUE(page.contains(onTabs))
        << control->metaObject()->className() << " at " << onTabs.x() << "," << onTabs.y()
        << " " << onTabs.width() << "x" << onTabs.height();
  }
  // A check box narrower than its text shows the text cut off.
  for (QCheckBox* box : tab().findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly))
    EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
}

// Each box is clicked twice, so both directions are tested whatever its default. The key receives
// the true or false text, and the Settings member reached through the member pointer follows at
// once, with the window still open.
TEST_F(SettingsWindowTest, EachCheckBoxStoresItsKeyAndTheOptionsFollowAtOnce) {
  openSettings();
  struct Case {
    const char* name;
    QCheckBox* box;
    const char* key;
    bool Settings::*option;
  };
  const std::vector<Case> cases = {
      {"remember addresses", tab().historyBox(), keys::kRememberAddresses,
       &Settings::rememberAddressesOption},
      {"preprocess", tab().preprocessBox(), keys::kPreprocess, &Settings::preprocessOption},
      {"local view", tab().localViewBox(), keys::kLocalView, &Settings::localViewOption},
      {"offline check", tab().offlineCheckBox(), keys::kOfflineCheck,
       &Settings::offlineCheckOption},
      {"report", tab().reportBox(), keys::kCaptureReport, &Settings::reportOption},
      {"follow links", tab().followLinksBox(), keys::kFollowLinks, &Settings::followLinksOption},
      {"robots", tab().robotsBox(), keys::kObeyRobots, &Settings::robotsOption},
      {"custom save root", tab().customSaveRootBox(), keys::kCustomSaveRoot,
       &Settings::customSaveRootOption},
      {"skip suffixes", tab().skipSuffixBox(), keys::kSkipSuffixSwitch,
       &Settings::skipSuffixOption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 2; ++round) {
      c.box->click();
      const bool ticked = c.box->isChecked();
      EXPECT_EQ(stored(c.key), ticked ? kTrueText : kFalseText);
      EXPECT_EQ((*options()).*(c.option), ticked);
    }
  }
}

// The stored depth 4 and cap 9 show in their boxes, but with following links off the depth box is
// disabled and followDepth() is 0. Ticking follow links makes it report 4. A cap above kMaxPageCap
// is clamped by the box, so the clamped value is what gets stored and used.
TEST_F(SettingsWindowTest, TheLinkDepthAndPageCapShowTheirKeysAndStoreEveryChange) {
  store(keys::kLinkDepth, "4");
  store(keys::kMaxPages, "9");
  openSettings();
  EXPECT_EQ(tab().linkDepthBox()->value(), 4);
  EXPECT_EQ(tab().maxPagesBox()->value(), 9);
  EXPECT_FALSE(tab().linkDepthBox()->isEnabled());  // following links is off
  EXPECT_EQ(options()->followDepth(), 0);

  tab().followLinksBox()->click();
  ASSERT_TRUE(tab().linkDepthBox()->isEnabled());
  EXPECT_EQ(options()->followDepth(), 4);
  tab().linkDepthBox()->setValue(2);
  tab().maxPagesBox()->setValue(kMaxPageCap + 5);  // held at the box's limit
  EXPECT_EQ(stored(keys::kLinkDepth), "2");
  EXPECT_EQ(stored(keys::kMaxPages), std::to_string(kMaxPageCap));
  EXPECT_EQ(options()->followDepth(), 2);
  EXPECT_EQ(options()->maxPages, kMaxPageCap);
}

// The stored path is three levels below a scratch folder. Ticking the option makes it the save
// root and creates the whole tree; unticking returns to the default root but keeps the path stored
// for the next ticking.
TEST_F(SettingsWindowTest, CustomSaveRootTicksOnCreatesTheStoredFolderAndOffKeepsIt) {
  const std::string wanted = makeScratchFolder("roots") + "one/two/three";
  store(keys::kSaveRootPath, wanted);
  openSettings();
  EXPECT_EQ(tab().saveRootEdit()->text().toStdString(), wanted);  // shown while the option is off

  tab().customSaveRootBox()->click();
  EXPECT_TRUE(tab().saveRootEdit()->isEnabled());
  EXPECT_TRUE(tab().chooseFolderButton()->isEnabled());
  EXPECT_EQ(background(tab().saveRootEdit()), kWhite);
  EXPECT_EQ(options()->saveRoot, wanted);
  EXPECT_TRUE(pathExists(wanted));

  tab().customSaveRootBox()->click();
  EXPECT_FALSE(tab().saveRootEdit()->isEnabled());
  EXPECT_EQ(background(tab().saveRootEdit()), kGreyish);
  EXPECT_EQ(options()->saveRoot, defaultSaveRoot());
  EXPECT_EQ(stored(keys::kSaveRootPath), wanted);
}

// A save directory of nothing (or blanks) would put every capture into whatever folder the
// program was started in: it is never stored, and one found in the file shows as the default.
TEST_F(SettingsWindowTest, AnEmptySaveDirectoryIsNeverStored) {
  // Blanks here include a tab and an ideographic space. An empty or blank value in the file opens
  // as the default and is replaced at closing by that default; a box emptied or blanked by the
  // user keeps what was stored, or leaves the key missing, and the options then use the default
  // root.
  const std::string kept = makeScratchFolder("roots") + "kept";
  struct Case {
    const char* name;
    std::optional<std::string> storedBefore;  // nothing: the key is missing
    std::optional<QString> typed;             // nothing: the box is left as it opened
    std::string shownAtOpening;
    std::string storedAfter;                  // "<missing>": the key is still missing
  };
  const std::vector<Case> cases = {
      {"box emptied, nothing stored before", std::nullopt, QString(), defaultSaveRoot(),
       "<missing>"},
      {"box emptied, a folder stored before", kept, QString(), kept, kept},
      {"blanks typed", kept, QStringLiteral("  \t\u3000"), kept, kept},
      {"an empty folder in the file", "", std::nullopt, defaultSaveRoot(), defaultSaveRoot()},
      {"blanks in the file", "   ", std::nullopt, defaultSaveRoot(), defaultSaveRoot()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh files per case, so no case sees the key left by the previous one.
    useFreshFiles();
    if (c.storedBefore) store(keys::kSaveRootPath, *c.storedBefore);
    SettingsWindow& settings = openSettings();
    EXPECT_EQ(tab().saveRootEdit()->text().toStdString(), c.shownAtOpening);
    // Ticking enables the edit, so the typed text is the one closing reads.
    tab().customSaveRootBox()->click();  // ticked, with no folder chosen
    ASSERT_TRUE(tab().saveRootEdit()->isEnabled());
    if (c.typed) tab().saveRootEdit()->setText(*c.typed);

    settings.close();
    EXPECT_EQ(stored(keys::kSaveRootPath), c.storedAfter);
    EXPECT_EQ(options()->saveRoot, c.storedAfter == "<missing>" ? defaultSaveRoot() : c.storedAfter);
  }
}

// The stored gif|png is used as |gif|png|; with the switch off only |url| stays skipped and the
// list's edit and restore button grey out.
TEST_F(SettingsWindowTest, SkipSwitchOffLeavesOnlyShortcutsSkipped) {
  store(keys::kSkipSuffixes, "gif|png");
  openSettings();
  EXPECT_EQ(options()->skipSuffixList, "|gif|png|");
  tab().skipSuffixBox()->click();
  EXPECT_EQ(options()->skipSuffixList, "|url|");
  EXPECT_FALSE(tab().skipSuffixEdit()->isEnabled());
  EXPECT_FALSE(tab().restoreDefaultsButton()->isEnabled());
  EXPECT_EQ(background(tab().skipSuffixEdit()), kGreyish);
}

// The option is stored as ticked, so the chooser is enabled. An empty answer is a cancelled
// chooser and stores nothing; the chosen folder sub, not yet existing, is shown, stored, used as
// the root and created.
TEST_F(SettingsWindowTest, FolderChooserStoresTheChoiceAndCancelChangesNothing) {
  store(keys::kCustomSaveRoot, kTrueText);
  openSettings();
  const QString chosen = QString::fromStdString(makeScratchFolder("chosen") + "sub");

  asker_.folderAnswers = {QString()};
  tab().chooseFolderButton()->click();
  ASSERT_EQ(asker_.asked.size(), 1u);
  EXPECT_EQ(asker_.asked[0].kind, "folder");
  EXPECT_EQ(asker_.asked[0].text, QStringLiteral("选择下载后的存放目录"));
  EXPECT_EQ(stored(keys::kSaveRootPath), "<missing>");

  asker_.folderAnswers = {chosen};
  tab().chooseFolderButton()->click();
  EXPECT_EQ(tab().saveRootEdit()->text(), chosen);
  EXPECT_EQ(stored(keys::kSaveRootPath), chosen.toStdString());
  EXPECT_EQ(options()->saveRoot, chosen.toStdString());
  EXPECT_TRUE(pathExists(chosen.toStdString()));
}

TEST_F(SettingsWindowTest, RestoreDefaultsFillsTheBoxAndClosingStoresIt) {
  store(keys::kSkipSuffixes, "gif");
  SettingsWindow& settings = openSettings();
  // The first question is answered No and leaves gif; the second Yes fills the box with the
  // defaults, which only the closing writes to the file.
  asker_.yesNoAnswers = {false, true};
  tab().restoreDefaultsButton()->click();
  EXPECT_EQ(tab().skipSuffixEdit()->text(), QStringLiteral("gif"));
  tab().restoreDefaultsButton()->click();
  ASSERT_EQ(asker_.asked.size(), 2u);
  // The question quotes the default list wrapped in bars, as the options hold it.
  EXPECT_EQ(asker_.asked[1].text.toStdString(),
            "是否恢复成默认设置? |html|htm|shtml|php|jsp|asp|url|aspx|exe|rar|zip|mp3|wav|mid|com|");
  EXPECT_EQ(asker_.asked[1].caption, QStringLiteral("询问"));
  EXPECT_EQ(tab().skipSuffixEdit()->text().toStdString(), kDefaultSkipSuffixes);
  EXPECT_EQ(stored(keys::kSkipSuffixes), "gif");  // nothing written yet

  settings.close();
  EXPECT_EQ(stored(keys::kSkipSuffixes), kDefaultSkipSuffixes);
  EXPECT_EQ(options()->skipSuffixList, encodeSkipList(kDefaultSkipSuffixes));
}

// Typed texts change neither keys nor options until the window closes. Closing stores the cookies
// path without its surrounding spaces and wraps the suffix text in bars, so gif,png becomes
// |gif,png| with its comma kept.
TEST_F(SettingsWindowTest, TypedTextsTakeEffectOnlyWhenTheWindowCloses) {
  SettingsWindow& settings = openSettings();
  tab().skipSuffixEdit()->setText(QStringLiteral("gif,png"));  // commas: stored as typed
  tab().saveRootEdit()->setText(QStringLiteral("/somewhere/typed"));
  tab().cookiesFileEdit()->setText(QStringLiteral(" /home/u/cookies.txt "));
  // A capture started now still uses the old list.
  EXPECT_EQ(options()->skipSuffixList, encodeSkipList(kDefaultSkipSuffixes));
  EXPECT_EQ(options()->cookiesFile, "");

  settings.close();
  EXPECT_EQ(stored(keys::kSkipSuffixes), "gif,png");
  EXPECT_EQ(options()->skipSuffixList, "|gif,png|");
  // Stored although its option is off; the save root stays the default.
  EXPECT_EQ(stored(keys::kSaveRootPath), "/somewhere/typed");
  EXPECT_EQ(options()->saveRoot, defaultSaveRoot());
  EXPECT_EQ(stored(keys::kCookiesFile), "/home/u/cookies.txt");
  EXPECT_EQ(options()->cookiesFile, "/home/u/cookies.txt");
}

// The typed |swf| is stored by the closing, so the next opening shows it again along with the keys
// stored in between.
TEST_F(SettingsWindowTest, EachOpeningStartsFromTheSettingsFile) {
  openSettings();
  tab().skipSuffixEdit()->setText(QStringLiteral("|swf|"));
  window_->settingsWindow()->close();
  // Deletion of the closed window is deferred; delivering it now makes the next click build a new
  // window that reads the file, instead of reusing the old widgets.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window_->settingsWindow(), nullptr);

  store(keys::kPreprocess, kTrueText);
  store(keys::kOfflineCheck, kFalseText);
  store(keys::kCaptureReport, kFalseText);
  openSettings();
  EXPECT_EQ(tab().skipSuffixEdit()->text(), QStringLiteral("|swf|"));
  EXPECT_TRUE(tab().preprocessBox()->isChecked());
  EXPECT_FALSE(tab().offlineCheckBox()->isChecked());
  EXPECT_FALSE(tab().reportBox()->isChecked());
  EXPECT_TRUE(options()->preprocessOption);
}

}  // namespace
}  // namespace qz::test

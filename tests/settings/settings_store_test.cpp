// Where the program keeps its own files, how the options are read from the settings file,
// and the snapshot a capture thread reads while the window replaces it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/places.h"
#include "settings/settings_store.h"
#include "support/test_environment.h"

namespace qz {
namespace {

using test::ScopedVariable;

namespace fs = std::filesystem;

// The notice bytes, written out here so that a change of the constant shows.
const std::string kExpectedNotice =
    "本目录为数据保存目录,用户请勿手动修改或删除本目录下任何文件,以免相应的软件运行出错\r\n";
const std::string kExpectedDefaultList =
    "||html|htm|shtml|php|jsp|asp|url|aspx|exe|rar|zip|mp3|wav|mid|com||";


bool isDirectory(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

std::string uid() { return std::to_string(::getuid()); }

TEST(DataPlaces, UseTheDataHomeAndWriteTheNotice) {
  const std::string dataHome = test::makeScratchFolder("data-home");
  ScopedVariable variable("XDG_DATA_HOME", dataHome);
  // A notice someone changed is written anew, whole.
  fs::create_directories(dataHome + "Pirnex");
  writeFileAtomically(dataHome + "Pirnex/用户注意.txt",
                      "edited by hand, and longer than the notice itself " + kExpectedNotice);

  EXPECT_EQ(resolveDataRoot(), dataHome + "Pirnex/");
  EXPECT_EQ(readWholeFile(dataHome + "Pirnex/用户注意.txt"), kExpectedNotice);
  EXPECT_EQ(resolveSettingsFile(), dataHome + "Pirnex/Pirnexsoft.p");
  EXPECT_EQ(readWholeFile(dataHome + "Pirnex/用户注意.txt"), kExpectedNotice);
}

ino_t inodeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Every start of a program looks at the notice: one that is already right is not written again
// (a new file would have a new inode), while a link standing in its place is replaced by a
// file of its own even when what it points at reads the same.
TEST(DataPlaces, KeepANoticeThatIsAlreadyRight) {
  const std::string dataHome = test::makeScratchFolder("data-home-kept");
  ScopedVariable variable("XDG_DATA_HOME", dataHome);
  const std::string notice = dataHome + "Pirnex/用户注意.txt";
  ASSERT_EQ(resolveDataRoot(), dataHome + "Pirnex/");
  const ino_t first = inodeOf(notice);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(resolveSettingsFile(), dataHome + "Pirnex/Pirnexsoft.p");
  EXPECT_EQ(resolveDataRoot(), dataHome + "Pirnex/");
  EXPECT_EQ(inodeOf(notice), first);

  writeFileAtomically(dataHome + "elsewhere.txt", kExpectedNotice);
  fs::remove(notice);
  fs::create_symlink(dataHome + "elsewhere.txt", notice);
  EXPECT_EQ(resolveDataRoot(), dataHome + "Pirnex/");
  EXPECT_FALSE(fs::is_symlink(notice));
  EXPECT_EQ(readWholeFile(notice), kExpectedNotice);
}

TEST(DataPlaces, CreateTheDataHomeWhenMissing) {
  const std::string dataHome = test::makeScratchFolder("data-home-missing") + "not/yet/there";
  ScopedVariable variable("XDG_DATA_HOME", dataHome);
  EXPECT_EQ(resolveDataRoot(), dataHome + "/Pirnex/");
  EXPECT_EQ(readWholeFile(dataHome + "/Pirnex/用户注意.txt"), kExpectedNotice);
}

// A data home below a plain file can never be created, whoever runs the test.
TEST(DataPlaces, FallBackToTheTemporaryFolderWhenTheDataHomeIsUnusable) {
  const std::string scratch = test::makeScratchFolder("data-home-blocked");
  writeFileAtomically(scratch + "a-file", "x");
  const std::string tmp = scratch + "tmp";
  fs::create_directory(tmp);
  ScopedVariable dataHome("XDG_DATA_HOME", scratch + "a-file/data");
  ScopedVariable tmpdir("TMPDIR", tmp);

  const std::string userFolder = tmp + "/Pirnex-" + uid() + "/";
  EXPECT_EQ(resolveSettingsFile(), userFolder + "Corvath.txt");
  EXPECT_EQ(resolveDataRoot(), userFolder + "3d/");
  EXPECT_TRUE(isDirectory(userFolder + "3d"));

  // The fallbacks are private to their user.
  struct stat info {};
  ASSERT_EQ(::stat(userFolder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());

  // The fallback settings file is usable as it is.
  ASSERT_TRUE(writeSetting(userFolder + "Corvath.txt", keys::kPreprocess, true));
  EXPECT_EQ(readSetting(userFolder + "Corvath.txt", keys::kPreprocess), "真");
}

// The temporary directory is shared: a name taken first by someone else (here a link to
// another folder) is never followed; a fresh private folder is used instead.
TEST(DataPlaces, NeverUseAFallbackFolderSomeoneElsePrepared) {
  const std::string scratch = test::makeScratchFolder("data-home-planted");
  writeFileAtomically(scratch + "a-file", "x");
  const std::string tmp = scratch + "tmp";
  const std::string planted = scratch + "planted";
  fs::create_directory(tmp);
  fs::create_directory(planted);
  fs::create_directory_symlink(planted, tmp + "/Pirnex-" + uid());
  ScopedVariable dataHome("XDG_DATA_HOME", scratch + "a-file/data");
  ScopedVariable tmpdir("TMPDIR", tmp);

  const std::string settingsFile = resolveSettingsFile();
  EXPECT_EQ(settingsFile.rfind(tmp + "/Pirnex-" + uid() + "-", 0), 0u) << settingsFile;
  ASSERT_TRUE(writeSetting(settingsFile, keys::kPreprocess, true));
  EXPECT_TRUE(fs::is_empty(planted));
}

// Each case writes some keys into a fresh settings file and loads the options.
TEST(SettingsLoad, ReadsEachOptionWithItsDefault) {
  const std::string home = homeDirectory();
  const std::string scratch = test::makeScratchFolder("settings-load");
  const std::string deepRoot = scratch + "one/two/three";
  const std::string longList = "|" + std::string(12000, 'x') + "|";

  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> stored;
    bool preprocess, customRoot;
    std::string saveRoot;
    bool skipSwitch;
    std::string skipList;
    bool localView;
  };
  const std::vector<Case> cases = {
      {"no file", {}, false, false, home, true, kExpectedDefaultList, true},
      {"every switch on",
       {{keys::kPreprocess, "真"}, {keys::kSkipSuffixSwitch, "真"}, {keys::kLocalView, "真"},
        {keys::kSkipSuffixes, "gif|png"}},
       true, false, home, true, "|gif|png|", true},
      {"skip switch off: only shortcut files are skipped",
       {{keys::kSkipSuffixSwitch, "假"}, {keys::kSkipSuffixes, "|gif|png|"}},
       false, false, home, false, "|url|", true},
      {"local view stored as 1", {{keys::kLocalView, "1"}}, false, false, home, true,
       kExpectedDefaultList, false},
      {"local view stored as true", {{keys::kLocalView, "true"}}, false, false, home, true,
       kExpectedDefaultList, false},
      {"an empty value is no default",
       {{keys::kLocalView, ""}, {keys::kSkipSuffixSwitch, ""}}, false, false, home, false,
       "|url|", false},
      {"custom root off keeps the home default",
       {{keys::kCustomSaveRoot, "假"}, {keys::kSaveRootPath, scratch + "elsewhere"}}, false,
       false, home, true, kExpectedDefaultList, true},
      {"custom root on without a stored folder",
       {{keys::kCustomSaveRoot, "真"}}, false, true, home, true, kExpectedDefaultList, true},
      // No folder chosen: the capture goes to the default, never to "/".
      {"custom root on with an empty folder",
       {{keys::kCustomSaveRoot, "真"}, {keys::kSaveRootPath, ""}}, false, true, home, true,
       kExpectedDefaultList, true},
      {"custom root on with a folder of blanks only",
       {{keys::kCustomSaveRoot, "真"}, {keys::kSaveRootPath, " \t\xE3\x80\x80 "}}, false, true,
       home, true, kExpectedDefaultList, true},
      {"custom root on with a folder three levels below nothing",
       {{keys::kCustomSaveRoot, "真"}, {keys::kSaveRootPath, deepRoot}}, false, true, deepRoot,
       true, kExpectedDefaultList, true},
      {"a suffix list beyond the read limit comes back cut",
       {{keys::kSkipSuffixes, longList}}, false, false, home, true,
       "|" + longList.substr(0, 10239) + "|", true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = scratch + "settings-" + std::to_string(++round) + ".p";
    for (const auto& [key, value] : c.stored) ASSERT_TRUE(writeSetting(file, key, value));
    const Settings settings = Settings::load(file);
    EXPECT_EQ(settings.preprocessOption, c.preprocess);
    EXPECT_EQ(settings.customSaveRootOption, c.customRoot);
    EXPECT_EQ(settings.saveRoot, c.saveRoot);
    EXPECT_EQ(settings.skipSuffixOption, c.skipSwitch);
    EXPECT_EQ(settings.skipSuffixList, c.skipList);
    EXPECT_EQ(settings.localViewOption, c.localView);
    EXPECT_TRUE(isDirectory(settings.saveRoot));
  }
  EXPECT_FALSE(isDirectory(scratch + "elsewhere"));
}

TEST(SettingsLoad, SwitchingTheCustomRootOnCreatesIt) {
  const std::string scratch = test::makeScratchFolder("settings-switch");
  const std::string file = scratch + "Pirnexsoft.p";
  const std::string chosen = scratch + "chosen/captures";
  ASSERT_TRUE(writeSetting(file, keys::kSaveRootPath, chosen));
  ASSERT_TRUE(writeSetting(file, keys::kCustomSaveRoot, false));
  EXPECT_EQ(Settings::load(file).saveRoot, homeDirectory());
  EXPECT_FALSE(isDirectory(chosen));

  ASSERT_TRUE(writeSetting(file, keys::kCustomSaveRoot, true));
  EXPECT_EQ(Settings::load(file).saveRoot, chosen);
  EXPECT_TRUE(isDirectory(chosen));
}

// The limits and the check of the copy: defaults when missing, the stored number when it is a
// whole number in range, the default again for anything a hand edit may leave behind.
TEST(SettingsLoad, ReadsTheTransferLimitsAndTheOfflineCheck) {
  const std::string scratch = test::makeScratchFolder("settings-limits");
  const Settings defaults = Settings::load(scratch + "none.p");
  EXPECT_TRUE(defaults.offlineCheckOption);
  EXPECT_TRUE(defaults.reportOption);
  EXPECT_EQ(defaults.maxTransferSeconds, 1800);
  EXPECT_EQ(defaults.maxMaterialMegabytes, 1024);
  EXPECT_EQ(defaults.maxDecodedRatio, 200);
  EXPECT_EQ(defaults.transfersPerHost, 6);

  const std::string file = scratch + "stored.p";
  ASSERT_TRUE(writeSetting(file, keys::kOfflineCheck, false));
  ASSERT_TRUE(writeSetting(file, keys::kCaptureReport, false));
  ASSERT_TRUE(writeSetting(file, keys::kMaxTransferSeconds, std::string("90")));
  ASSERT_TRUE(writeSetting(file, keys::kMaxMaterialMegabytes, std::string("5")));
  ASSERT_TRUE(writeSetting(file, keys::kMaxDecodedRatio, std::string("1000")));
  ASSERT_TRUE(writeSetting(file, keys::kTransfersPerHost, std::string("2")));
  const Settings stored = Settings::load(file);
  EXPECT_FALSE(stored.offlineCheckOption);
  EXPECT_FALSE(stored.reportOption);
  EXPECT_EQ(stored.maxTransferSeconds, 90);
  EXPECT_EQ(stored.maxMaterialMegabytes, 5);
  EXPECT_EQ(stored.maxDecodedRatio, 1000);
  EXPECT_EQ(stored.transfersPerHost, 2);

  struct Row {
    std::string text;
    int expected;
  };
  for (const Row& row : std::vector<Row>{{"7", 7}, {"64", 64}, {"0", 6}, {"65", 6},
                                          {"-3", 6}, {"+3", 6}, {" 3", 6}, {"3 ", 6},
                                          {"3x", 6}, {"", 6}, {"99999999999999", 6}}) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(settingAsNumber(row.text, 1, 64, 6), row.expected);
  }
}

// The engine's page: 1280×800 and one width unless the settings say otherwise; a list of widths
// is taken only whole (a bad piece keeps the one width), in order, each width once.
TEST(SettingsLoad, ReadsTheSizeAndWidthsOfTheEnginesPage) {
  const std::string scratch = test::makeScratchFolder("settings-page-size");
  const Settings defaults = Settings::load(scratch + "none.p");
  EXPECT_EQ(defaults.pageWidth, 1280);
  EXPECT_EQ(defaults.pageHeight, 800);
  EXPECT_EQ(defaults.layoutWidths(), std::vector<int>{1280});

  const std::string file = scratch + "stored.p";
  ASSERT_TRUE(writeSetting(file, keys::kPageWidth, std::string("1440")));
  ASSERT_TRUE(writeSetting(file, keys::kPageHeight, std::string("99")));
  ASSERT_TRUE(writeSetting(file, keys::kPageWidths, std::string("375,1440")));
  const Settings stored = Settings::load(file);
  EXPECT_EQ(stored.pageWidth, 1440);
  EXPECT_EQ(stored.pageHeight, 800);  // below the smallest side: the default
  EXPECT_EQ(stored.layoutWidths(), (std::vector<int>{375, 1440}));

  struct Row {
    std::string typed;
    std::optional<std::vector<int>> widths;
  };
  const std::vector<Row> rows = {
      {"1280", std::vector<int>{1280}},
      {"375,768,1280", std::vector<int>{375, 768, 1280}},
      {" 375 , 1280 ", std::vector<int>{375, 1280}},
      {"1280,375,1280", std::vector<int>{1280, 375}},
      {"200,7680", std::vector<int>{200, 7680}},
      {"", std::nullopt},
      {"375,", std::nullopt},
      {"199", std::nullopt},
      {"7681", std::nullopt},
      {"375;768", std::nullopt},
      {"375px", std::nullopt},
      {"-375", std::nullopt},
      {"201,202,203,204,205,206,207,208", std::vector<int>{201, 202, 203, 204, 205, 206, 207, 208}},
      {"201,202,203,204,205,206,207,208,209", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(parsePageWidths(row.typed), row.widths);
  }
  EXPECT_EQ(pageWidthsText({375, 768, 1280}), "375,768,1280");
}

// The capture skips a material whose suffix is an item of the typed list: whole items only,
// ASCII case ignored, the first and the last item as well as the ones between.
TEST(SkipList, NamesEveryItemOfTheTypedListAndNothingElse) {
  struct Case {
    std::string typed, suffix;
    bool skipped;
  };
  const std::vector<Case> cases = {
      {"gif|png|jpg", "gif", true},   {"gif|png|jpg", "png", true},
      {"gif|png|jpg", "jpg", true},   {"gif|png|jpg", "JPG", true},
      {"gif", "gif", true},           {"gif|png|jpg", "gi", false},
      {"gif|png|jpg", "if", false},
      {"gif|png|jpg", "jpeg", false}, {"gif,png", "gif", false},
      {"gif|png|jpg", "", false},     {"|gif|", "", true},
      {"|gif|", "gif", true},         {"", "gif", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("list " + c.typed + ", suffix " + c.suffix);
    Settings settings;
    settings.skipSuffixList = encodeSkipList(c.typed);
    EXPECT_EQ(settings.skipSuffixList, "|" + c.typed + "|");
    EXPECT_EQ(isSkippedSuffix(settings, c.suffix), c.skipped);
  }
}

TEST(SettingsStore, AReaderKeepsTheSnapshotItTook) {
  const std::string file = test::makeScratchFolder("settings-snapshot") + "Pirnexsoft.p";
  SettingsStore store(file);
  ASSERT_TRUE(store.write(keys::kSkipSuffixes, std::string("gif")));
  ASSERT_TRUE(store.write(keys::kLocalView, false));
  store.load();
  const std::shared_ptr<const Settings> taken = store.current();

  ASSERT_TRUE(store.write(keys::kSkipSuffixes, std::string("png|jpg")));
  ASSERT_TRUE(store.write(keys::kLocalView, true));
  store.load();
  store.setSaveRoot("/captures/");

  EXPECT_EQ(taken->skipSuffixList, "|gif|");
  EXPECT_FALSE(taken->localViewOption);
  EXPECT_EQ(taken->saveRoot, homeDirectory());
  const std::shared_ptr<const Settings> now = store.current();
  EXPECT_EQ(now->skipSuffixList, "|png|jpg|");
  EXPECT_TRUE(now->localViewOption);
  EXPECT_EQ(now->saveRoot, "/captures/");
  EXPECT_EQ(store.read(keys::kLocalView), "真");
}

// One thread publishes two alternating records while another reads: every record read is
// one of the two, whole. The counts are fixed, so the outcome does not depend on speed.
TEST(SettingsStore, ReadersNeverSeeAHalfReplacedRecord) {
  auto recordOf = [](char fill) {
    Settings settings;
    settings.saveRoot = std::string(4096, fill);
    settings.skipSuffixList = "|" + std::string(4096, fill) + "|";
    settings.preprocessOption = fill == 'b';
    return settings;
  };
  const Settings first = recordOf('a');
  const Settings second = recordOf('b');
  SettingsStore store(test::makeScratchFolder("settings-threads") + "Pirnexsoft.p");
  store.useForThisRun(first);

  constexpr int kRounds = 2000;
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      store.useForThisRun(i % 2 ? first : second);
      store.setSaveRoot(i % 2 ? first.saveRoot : second.saveRoot);
    }
  });
  int torn = 0;
  for (int i = 0; i < kRounds; ++i) {
    const std::shared_ptr<const Settings> seen = store.current();
    const bool isFirst = seen->skipSuffixList == first.skipSuffixList &&
                         seen->preprocessOption == first.preprocessOption;
    const bool isSecond = seen->skipSuffixList == second.skipSuffixList &&
                          seen->preprocessOption == second.preprocessOption;
    const bool rootWhole = seen->saveRoot == first.saveRoot || seen->saveRoot == second.saveRoot;
    if (!(isFirst || isSecond) || !rootWhole) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace qz

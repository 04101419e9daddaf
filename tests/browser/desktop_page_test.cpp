// The engine's hidden pages are laid out as a desktop browser's window and scrolled through:
// preprocessing stores what the desktop layout and a reader's scrolling load, several widths
// store what each of them needs, and the offline check counts the copy at that size. The
// fixture page has a picture for wide and one for narrow windows (a <picture> with media
// sources, and stylesheet backgrounds under media rules), a picture a script loads when it
// comes into view two screens down, and one with loading=lazy far below.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <vector>

#include "browser/headless_capture.h"
#include "browser/offline_checker.h"
#include "fetch/page_fetcher.h"
#include "settings/settings_store.h"
#include "support/capture_settings.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

constexpr int kTimerNeverMs = 10 * 60 * 1000;
constexpr int kGiveUpMs = 60000;

class DesktopPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = test::makeCaptureSettings();
  }

  // A preprocessing capture of the fixture page that only the page going quiet starts (a stop
  // after kGiveUpMs ends a wait that never would), at `widths` (empty: the settings' one).
  bool capture(const std::vector<int>& widths) {
    Settings options = *settings_->current();
    options.preprocessOption = true;
    options.pageWidths = widths;
    settings_->useForThisRun(options);
    std::atomic<bool> stop{false};
    CaptureServices services{*settings_, sink_, &stop, nullptr};
    QObject thisCapture;
    QTimer::singleShot(kGiveUpMs, &thisCapture, [&] { stop = true; });
    job_.pageAddress = server_.baseUrl() + "/index.html";
    return captureInPreprocessingMode(job_, services, kTimerNeverMs);
  }

  bool stored(const std::string& relative) const {
    return fs::is_regular_file(job_.captureFolder + "127.0.0.1_" +
                               std::to_string(server_.port()) + "/" + relative);
  }

  test::FixtureServer server_{"desktop"};
  std::unique_ptr<SettingsStore> settings_;
  test::RecordingSink sink_;
  CaptureJob job_;
};

struct Expectation {
  const char* file;
  bool stored;
};

TEST_F(DesktopPageTest, PreprocessingStoresWhatTheDesktopLayoutAndScrollingLoad) {
  ASSERT_TRUE(capture({}));
  for (const Expectation& e : std::vector<Expectation>{
           {"img/pic-wide.png", true},      // the media source of a desktop window
           {"img/io-lazy.png", true},       // a script loads it when it comes into view
           {"img/native-lazy.png", true},   // loading=lazy, far below the first screen
           {"img/pic-fallback.png", true},  // the <img> of the <picture> names it
           {"img/pic-narrow.png", false},   // a phone's source: no phone width was asked for
       }) {
    SCOPED_TRACE(e.file);
    EXPECT_EQ(stored(e.file), e.stored);
  }
}

TEST_F(DesktopPageTest, SeveralWidthsStoreWhatEachOfThemNeeded) {
  ASSERT_TRUE(capture({375, 1280}));
  for (const char* file : {"img/pic-narrow.png", "img/pic-wide.png", "img/io-lazy.png",
                           "img/native-lazy.png"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(stored(file));
  }
}

// Opened from disk at the desktop size and scrolled through, the page loads its stylesheet, the
// desktop background and source, and both lazy pictures: nothing fails and nothing is left
// unloaded below the first screen.
TEST(DesktopOfflineCheck, TheCopyIsJudgedAtTheDesktopSizeAndScrolledThrough) {
  PageOfflineChecker checker;
  const std::optional<OfflineReport> report =
      checker.check(test::fixturePath("desktop/index.html"));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->loaded, 5);
  EXPECT_EQ(report->failedCount, 0);
  EXPECT_EQ(report->stoppedEarly, "");
}

}  // namespace
}  // namespace qz

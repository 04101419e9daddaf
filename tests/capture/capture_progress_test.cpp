// The progress figures of a capture: what a fixture capture reports on the way, the throttle,
// and the short text the front ends show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "capture/capture_job.h"
#include "capture/offline_check.h"
#include "capture/progress_reporter.h"
#include "fetch/page_fetcher.h"
#include "settings/settings_store.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

using test::FixtureServer;
using test::RecordingSink;

// A recording sink that can act on a log line, the way the settings window may change the
// options while a capture runs.
class ReactingSink : public RecordingSink {
 public:
  std::function<void(const std::string& message)> onLine;
  void showLogLine(const std::string& stamp, const std::string& message,
                   LogColour colour) override {
    RecordingSink::showLogLine(stamp, message, colour);
    if (onLine) onLine(message);
  }
};

class CaptureProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = std::make_unique<SettingsStore>(test::makeScratchFolder("settings") + "p.ini");
    settings_->load();
    Settings options = *settings_->current();
    options.saveRoot = test::makeScratchFolder("save-root");
    settings_->useForThisRun(options);
  }

  bool capture(const std::string& address, bool oneTransferAtATime,
               OfflineChecker* checker = nullptr) {
    Settings options = *settings_->current();
    options.offlineCheckOption = checker != nullptr;
    settings_->useForThisRun(options);
    job_ = CaptureJob{};
    job_.pageAddress = address;
    CaptureServices services{*settings_, *sink_, nullptr, nullptr, checker};
    services.oneTransferAtATime = oneTransferAtATime;
    return runCapture(job_, services);
  }

  // Lines that begin one file's handling: the page's and every material's "正在下载 …", and an
  // entry refused as too long.
  long filesBegun() const {
    const auto messages = sink_->messagesOnly();
    return std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
      return message.starts_with("正在下载 ") || message.starts_with("遭遇未知错误 ");
    });
  }

  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<ReactingSink> sink_ = std::make_unique<ReactingSink>();
  CaptureJob job_;
};

// A page with a nested stylesheet chain, a script, a picture named twice (the second time it
// is already there), a missing picture and a reference too long to store.
void servePageWithEveryOutcome(FixtureServer& server) {
  server.serveText("/progress.html",
                   "<link rel=\"stylesheet\" href=\"css/main.css\">"
                   "<script src=\"js/app.js\"></script>"
                   "<img src=\"img/logo.gif\"><img src=\"img/logo.gif\">"
                   "<img src=\"img/missing.gif\">"
                   "<img src=\"img/" + std::string(210, 'x') + ".gif\">");
}

void expectSoundSequence(const std::vector<CaptureProgress>& updates) {
  ASSERT_FALSE(updates.empty());
  for (std::size_t i = 0; i < updates.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(updates[i].filesFinished, updates[i].filesKnown);
    if (i == 0) continue;
    EXPECT_GE(updates[i].filesFinished, updates[i - 1].filesFinished);
    EXPECT_GE(updates[i].bytesStored, updates[i - 1].bytesStored);
    EXPECT_GE(updates[i].failures, updates[i - 1].failures);
    EXPECT_GE(static_cast<int>(updates[i].stage), static_cast<int>(updates[i - 1].stage));
  }
  // The bar is full only at the end: before, it counts with one step to come, or is busy.
  for (std::size_t i = 0; i + 1 < updates.size(); ++i) {
    SCOPED_TRACE(progressText(updates[i]));
    const ProgressBarFigures bar = progressBarOf(updates[i]);
    EXPECT_TRUE(bar.maximum == 0 || bar.value < bar.maximum);
  }
  const ProgressBarFigures end = progressBarOf(updates.back());
  EXPECT_GT(end.maximum, 0);
  EXPECT_EQ(end.value, end.maximum);
  EXPECT_EQ(updates.front().stage, CaptureStage::Page);
  EXPECT_EQ(updates.back().stage, CaptureStage::Done);
  EXPECT_EQ(std::count_if(updates.begin(), updates.end(),
                          [](const CaptureProgress& p) { return p.stage == CaptureStage::Done; }),
            1);
}

// An offline check that finds no engine: the stage is entered, no report is logged.
class NoEngineChecker : public OfflineChecker {
 public:
  std::optional<OfflineReport> check(const std::string&) override { return std::nullopt; }
};

TEST_F(CaptureProgressTest, FiguresOfAFixtureCaptureRiseInStageOrderAndEndAtTheSummary) {
  struct Case {
    const char* name;
    bool oneAtATime;
    bool checked;
  } cases[] = {{"running ahead, checked", false, true},
               {"one transfer at a time", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_ = std::make_unique<ReactingSink>();
    FixtureServer server("site");
    servePageWithEveryOutcome(server);
    NoEngineChecker checker;
    ASSERT_TRUE(capture(server.baseUrl() + "/progress.html", c.oneAtATime,
                        c.checked ? &checker : nullptr));

    const auto updates = sink_->progressUpdates();
    expectSoundSequence(updates);
    std::vector<CaptureStage> stages;
    for (const CaptureProgress& p : updates)
      if (stages.empty() || stages.back() != p.stage) stages.push_back(p.stage);
    std::vector<CaptureStage> expected = {CaptureStage::Page, CaptureStage::Materials,
                                          CaptureStage::Stylesheets, CaptureStage::Scripts};
    if (c.checked) expected.push_back(CaptureStage::Check);
    expected.push_back(CaptureStage::Report);
    expected.push_back(CaptureStage::Done);
    EXPECT_EQ(stages, expected);

    const CaptureProgress& last = updates.back();
    EXPECT_EQ(last.filesFinished, last.filesKnown);
    EXPECT_EQ(last.filesKnown, filesBegun());
    EXPECT_GT(last.filesKnown, 10);  // the stylesheets and the script named more files
    EXPECT_EQ(last.bytesStored, job_.tally.totalBytes);
    EXPECT_EQ(last.failures, 2);  // the missing picture and the reference too long
    const std::string summary = "文件总大小:" + formatSize(last.bytesStored) + ",下载数:" +
                                std::to_string(job_.tally.downloadCount) +
                                ",错误数:" + std::to_string(last.failures);
    const auto messages = sink_->messagesOnly();
    EXPECT_NE(std::find(messages.begin(), messages.end(), summary), messages.end());
    // The stylesheet stage learnt of files the page did not name.
    const auto stylesheets = std::find_if(updates.begin(), updates.end(), [](const auto& p) {
      return p.stage == CaptureStage::Stylesheets;
    });
    ASSERT_NE(stylesheets, updates.end());
    EXPECT_LT(stylesheets->filesKnown, last.filesKnown);
  }
}

// The skip list may change while a batch is walked; the files known follow what the walk
// really handles, so the end still shows every file finished.
TEST_F(CaptureProgressTest, ASkipListChangedDuringABatchStillEndsWithEveryKnownFileFinished) {
  FixtureServer server("site");
  servePageWithEveryOutcome(server);
  bool changed = false;
  sink_->onLine = [&](const std::string& message) {
    if (changed || !message.starts_with("正在下载 css/main.css")) return;
    changed = true;
    Settings options = *settings_->current();
    options.skipSuffixList = encodeSkipList("gif");
    settings_->useForThisRun(options);
  };
  ASSERT_TRUE(capture(server.baseUrl() + "/progress.html", true));
  ASSERT_TRUE(changed);

  const auto updates = sink_->progressUpdates();
  expectSoundSequence(updates);
  EXPECT_EQ(updates.back().filesFinished, updates.back().filesKnown);
  EXPECT_EQ(updates.back().filesKnown, filesBegun());
}

using Clock = std::chrono::steady_clock;

TEST(ProgressReporter, CountsAreShownAtMostOncePerIntervalStagesAndTheEndAlways) {
  RecordingSink sink;
  CaptureTally tally;
  Clock::time_point now{};
  ProgressReporter reporter(sink, tally, [&] { return now; });
  const auto at = [&](int milliseconds) { now = Clock::time_point{} + std::chrono::milliseconds(milliseconds); };
  const auto shown = [&] { return sink.progressUpdates().size(); };

  at(1000);
  reporter.countsChanged();
  EXPECT_EQ(shown(), 1u);  // the first change goes out at once
  for (const int ms : {1001, 1050, 1099}) {
    at(ms);
    ++tally.filesFinished;
    reporter.countsChanged();
  }
  EXPECT_EQ(shown(), 1u);
  at(1100);
  reporter.countsChanged();
  ASSERT_EQ(shown(), 2u);
  EXPECT_EQ(sink.progressUpdates().back().filesFinished, 3);

  at(1101);
  reporter.enterStage(CaptureStage::Scripts);  // within the interval, shown all the same
  ASSERT_EQ(shown(), 3u);
  EXPECT_EQ(sink.progressUpdates().back().stage, CaptureStage::Scripts);
  at(1150);
  reporter.countsChanged();  // the stage's update counts as the last one
  EXPECT_EQ(shown(), 3u);
  tally.totalBytes = 5;
  reporter.finish();
  ASSERT_EQ(shown(), 4u);
  EXPECT_EQ(sink.progressUpdates().back(),
            (CaptureProgress{3, 0, 5, 0, CaptureStage::Done}));
}

// A server that stalls on the next file must not leave the figures of before the last fast
// ones on show for the whole stall.
TEST(ProgressReporter, AChangeHeldBackIsShownBeforeTheCaptureWaits) {
  RecordingSink sink;
  CaptureTally tally;
  Clock::time_point now{};
  ProgressReporter reporter(sink, tally, [&] { return now; });
  const auto shown = [&] { return sink.progressUpdates().size(); };

  reporter.countsChanged();
  reporter.aboutToWait();  // nothing held back: nothing more to show
  EXPECT_EQ(shown(), 1u);
  now += std::chrono::milliseconds(10);
  tally.filesFinished = 4;
  reporter.countsChanged();
  EXPECT_EQ(shown(), 1u);
  reporter.aboutToWait();
  ASSERT_EQ(shown(), 2u);
  EXPECT_EQ(sink.progressUpdates().back().filesFinished, 4);
  reporter.aboutToWait();
  EXPECT_EQ(shown(), 2u);
}

// The text names the files of every batch (the log's "一共有 N 个…" counts one batch), writes
// the size as the summary does, and names the page of several.
TEST(ProgressText, SaysFilesOfAllBatchesSizeAsTheSummaryFailuresPageAndStage) {
  struct Case {
    CaptureProgress progress;
    const char* text;
  } cases[] = {
      {{123, 456, 3565158, 2, CaptureStage::Stylesheets},
       "全部批次 123/456 个文件 · 3482 KB · 失败 2 · 正在分析样式表"},
      {{7, 7, 10, 0, CaptureStage::Done}, "全部批次 7/7 个文件 · 10 字节 · 失败 0 · 全部完成"},
      {{141, 141, 1536, 0, CaptureStage::Page, 9, 16},
       "第 9/16 页 · 全部批次 141/141 个文件 · 1.5 KB · 失败 0 · 正在下载网页"},
      {{77, 77, 6251520, 1, CaptureStage::Report}, "全部批次 77/77 个文件 · 6105 KB · 失败 1 · 正在生成报告"},
      {{3, 9, 0, 0, CaptureStage::Stopped}, "全部批次 3/9 个文件 · 0 字节 · 失败 0 · 已停止"},
  };
  for (const Case& c : cases) EXPECT_EQ(progressText(c.progress), c.text);
  // One spelling of a size: the summary's.
  for (const std::int64_t bytes : {0LL, 999LL, 1000LL, 6251520LL, 5LL << 30})
    EXPECT_NE(progressText({0, 0, bytes, 0, CaptureStage::Done}).find(" " + formatSize(bytes) + " "),
              std::string::npos);
}

// The bar is full only when the capture is done; work it cannot count shows as busy
// (maximum 0), several pages count pages.
TEST(ProgressBar, IsFullOnlyAtTheEndAndBusyWhileTheCheckAndReportRun) {
  struct Case {
    const char* name;
    CaptureProgress progress;
    ProgressBarFigures bar;
  } cases[] = {
      {"the page on its way", {0, 0, 0, 0, CaptureStage::Page}, {0, 0}},
      {"materials half done", {3, 8, 0, 0, CaptureStage::Materials}, {3, 9}},
      {"every file known is done, scripts still to analyse", {8, 8, 0, 0, CaptureStage::Scripts}, {8, 9}},
      {"the check", {77, 77, 0, 0, CaptureStage::Check}, {0, 0}},
      {"the report", {77, 77, 0, 0, CaptureStage::Report}, {0, 0}},
      {"done", {77, 77, 0, 0, CaptureStage::Done}, {77, 77}},
      {"done, several pages", {300, 300, 0, 0, CaptureStage::Done, 16, 16}, {16, 16}},
      {"done with nothing", {0, 0, 0, 0, CaptureStage::Done}, {1, 1}},
      {"page 9 of 16, its files all done", {141, 141, 0, 0, CaptureStage::Page, 9, 16}, {8, 16}},
      {"last page of several", {200, 210, 0, 0, CaptureStage::Scripts, 16, 16}, {15, 16}},
      {"stopped", {3, 9, 0, 0, CaptureStage::Stopped}, {3, 10}},
      {"stopped before anything", {0, 0, 0, 0, CaptureStage::Stopped}, {0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(progressBarOf(c.progress), c.bar) << c.name;
}

// A capture of several pages names the page it is on, of the pages known so far, and its bar
// is never full before the end although every file known may be done between pages.
TEST_F(CaptureProgressTest, SeveralPagesShowWhichPageOfHowManyAndNeverAFullBarBeforeTheEnd) {
  FixtureServer server("site");
  Settings options = *settings_->current();
  options.followLinksOption = true;
  options.linkDepth = 1;
  settings_->useForThisRun(options);
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html", true));

  const auto updates = sink_->progressUpdates();
  ASSERT_FALSE(updates.empty());
  std::int64_t lastPage = 0;
  for (std::size_t i = 0; i + 1 < updates.size(); ++i) {
    const CaptureProgress& p = updates[i];
    SCOPED_TRACE(progressText(p));
    EXPECT_GE(p.pagesKnown, 1);
    EXPECT_GE(p.pageNumber, lastPage);
    EXPECT_LE(p.pageNumber, p.pagesKnown);
    lastPage = p.pageNumber;
    EXPECT_TRUE(progressText(p).starts_with("第 " + std::to_string(p.pageNumber) + "/"));
    const ProgressBarFigures bar = progressBarOf(p);
    EXPECT_TRUE(bar.maximum == 0 || bar.value < bar.maximum);
  }
  EXPECT_EQ(lastPage, 2);
  EXPECT_EQ(updates.back().stage, CaptureStage::Done);
}

}  // namespace
}  // namespace qz

// How a capture uses the engine for its check and report, with a checker that plays the
// engine: each page is loaded once (the live page beside the capture, the copy's picture from
// the check's preview pass, the snapshot rendered beside the check), the passes run side by
// side, and a blank or missing picture is never compared.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "capture/capture_job.h"
#include "capture/offline_check.h"
#include "capture/passes_together.h"
#include "capture/report_step.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "report/capture_report.h"
#include "settings/settings_store.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

PagePicture filled(std::uint8_t grey, int width = 8, int height = 6) {
  PagePicture picture{width, height, {}};
  picture.rgba.assign(static_cast<std::size_t>(width * height * 4), grey);
  for (std::size_t at = 3; at < picture.rgba.size(); at += 4) picture.rgba[at] = 255;
  return picture;
}

// A picture with something drawn on it: one pixel of another colour per `marks`.
PagePicture drawn(int marks = 1) {
  PagePicture picture = filled(250);
  for (int i = 0; i < marks; ++i) picture.rgba[static_cast<std::size_t>(i) * 4] = 0;
  return picture;
}

// Plays the engine: counts every load by kind and answers with the pictures it was given.
class ScriptedEngine : public OfflineChecker {
 public:
  struct Pictures {
    PictureOutcome live{drawn(), {}};
    PictureOutcome liveAgain{drawn(), {}};
    PictureOutcome copy{drawn(2), {}};
    PictureOutcome snapshot{drawn(3), {}};
  };
  explicit ScriptedEngine(Pictures pictures) : pictures_(std::move(pictures)) {}

  std::optional<OfflineReport> check(const std::string&) override {
    ++diskPasses;
    return OfflineReport{};
  }
  std::optional<OfflineReport> checkThroughPreview(const std::string&, bool withPicture) override {
    ++previewPasses;
    if (withPicture) ++previewPictures;
    OfflineReport report;
    if (withPicture) report.picture = pictures_.copy.picture;
    return report;
  }
  PictureOutcome renderStored(const std::string&) override {
    ++storedRenderings;
    return pictures_.snapshot;
  }
  bool passesRunTogether() const override { return true; }
  void beginLive(const std::string& address) override {
    ++liveLoads;
    liveAddress = address;
  }
  std::optional<LiveRendering> renderLive(const std::string& address, bool) override {
    if (address != liveAddress) ++liveLoads;  // a load of its own
    ++liveAnswers;
    return LiveRendering{pictures_.live.picture, "<html><body><p>snap</p></body></html>", {}};
  }
  PictureOutcome liveAgain() override {
    ++liveAgains;
    return pictures_.liveAgain;
  }
  void endLive() override { ++liveEnds; }

  std::atomic<int> diskPasses{0}, previewPasses{0}, previewPictures{0}, storedRenderings{0},
      liveLoads{0}, liveAnswers{0}, liveAgains{0}, liveEnds{0};
  std::string liveAddress;

 private:
  Pictures pictures_;
};

class ReportRenderingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = std::make_unique<SettingsStore>(test::makeScratchFolder("settings") + "s.p");
    settings_->load();
    Settings options = *settings_->current();
    options.saveRoot = test::makeScratchFolder("save-root");
    options.offlineCheckOption = true;
    options.reportOption = true;
    settings_->useForThisRun(options);
    server_.serveText("/p.html", "<p>page</p><img src=\"a.png\">");
    server_.serveText("/a.png", "not really a picture", "image/png");
  }

  std::string capture(OfflineChecker& checker) {
    job_ = CaptureJob{};
    job_.pageAddress = server_.baseUrl() + "/p.html";
    EXPECT_TRUE(runCapture(job_, {*settings_, sink_, nullptr, nullptr, &checker}));
    return readWholeFile(job_.captureFolder + kReportFileName);
  }

  test::FixtureServer server_;
  std::unique_ptr<SettingsStore> settings_;
  test::RecordingSink sink_;
  CaptureJob job_;
};

TEST_F(ReportRenderingsTest, EachPageIsLoadedOnceAndNothingForTheReportAlone) {
  ScriptedEngine engine({});
  const std::string report = capture(engine);
  EXPECT_EQ(engine.liveLoads, 1);  // begun with the capture, awaited once
  EXPECT_EQ(engine.liveAnswers, 1);
  EXPECT_EQ(engine.liveAgains, 1);  // the floor: a second picture, no second load
  EXPECT_EQ(engine.liveEnds, 1);
  EXPECT_EQ(engine.liveAddress, server_.baseUrl() + "/p.html");
  EXPECT_EQ(engine.diskPasses, 1);
  EXPECT_EQ(engine.previewPasses, 1);  // the copy's picture comes from the preview pass
  EXPECT_EQ(engine.previewPictures, 1);
  EXPECT_EQ(engine.storedRenderings, 1);  // the snapshot
  EXPECT_TRUE(pathExists(job_.captureFolder + kCopyMarksName));
  EXPECT_TRUE(pathExists(job_.captureFolder + kSnapshotMarksName));
  // Each figure with its floor: the live page against itself.
  EXPECT_NE(report.find("(底线 0.00%)"), std::string::npos);
  EXPECT_EQ(report.find("无法比较"), std::string::npos);
}

// A picture of one colour (the page not drawn) or none at all is stored as it is but never
// compared: the report says why instead of a figure.
TEST_F(ReportRenderingsTest, ABlankOrMissingPictureIsNotComparedAndSaysWhy) {
  struct Case {
    const char* name;
    ScriptedEngine::Pictures pictures;
    const char* copySays;      // what the copy's figure says
    const char* floorSays;     // what the floor says
  };
  ScriptedEngine::Pictures blankLive;
  blankLive.live = {filled(255), {}};
  ScriptedEngine::Pictures blankCopy;
  blankCopy.copy = {filled(255), {}};
  ScriptedEngine::Pictures noSecond;
  noSecond.liveAgain = {{}, "实时页面已关闭"};
  ScriptedEngine::Pictures otherSize;
  otherSize.copy = {drawn(), {}};
  otherSize.copy.picture = filled(10, 9, 6);
  otherSize.copy.picture.rgba[0] = 200;
  const std::vector<Case> cases = {
      {"blank live picture", blankLive, "无法比较: 实时页面的截图是空白的",
       "无法比较: 实时页面的截图是空白的"},
      {"blank copy", blankCopy, "无法比较: 保存的网页的截图是空白的", "0.00%"},
      {"no second live picture", noSecond, "2.08%", "无法比较: 实时页面已关闭"},
      {"copy of another size", otherSize, "无法比较: 两张截图大小不同", "0.00%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine engine(c.pictures);
    const std::string report = capture(engine);
    const std::size_t copyHeading = report.find("<h3>保存的网页");
    ASSERT_NE(copyHeading, std::string::npos);
    const std::string heading = report.substr(copyHeading, report.find("</h3>", copyHeading) - copyHeading);
    EXPECT_NE(heading.find(c.copySays), std::string::npos) << heading;
    const std::size_t floorStart = report.find("即下面数字的底线");
    ASSERT_NE(floorStart, std::string::npos);
    const std::string floor = report.substr(floorStart, report.find("</p>", floorStart) - floorStart);
    EXPECT_NE(floor.find(c.floorSays), std::string::npos) << floor;
    if (std::string(c.copySays).starts_with("无法比较")) {
      EXPECT_FALSE(pathExists(job_.captureFolder + kCopyMarksName));
    }
  }
}

// Plays an engine that checks pages side by side: a page's pass from disk waits until its
// preview pass has begun (which one page after another could never give), and each report
// names its page by the length of its path, so the lines show whose figures they are.
class SideBySideEngine : public OfflineChecker {
 public:
  std::optional<OfflineReport> check(const std::string& path) override {
    enter();
    std::unique_lock lock(mutex_);
    const bool previewBegun = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      return previewsBegun_.count(path) > 0;
    });
    if (!previewBegun) ++unpairedDiskPasses;
    lock.unlock();
    leave();
    OfflineReport report;
    report.loaded = static_cast<long>(path.size());
    return report;
  }
  std::optional<OfflineReport> checkThroughPreview(const std::string& path, bool withPicture) override {
    enter();
    {
      std::lock_guard lock(mutex_);
      previewsBegun_.insert(path);
      if (withPicture) ++previewPictures;
    }
    changed_.notify_all();
    leave();
    OfflineReport report;
    report.loaded = static_cast<long>(path.size());
    return report;
  }
  bool passesRunTogether() const override { return true; }

  std::atomic<int> unpairedDiskPasses{0}, previewPictures{0}, mostAtOnce{0};

 private:
  void enter() {
    const int now = ++running_;
    int most = mostAtOnce.load();
    while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
    }
  }
  void leave() { --running_; }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> previewsBegun_;
  std::atomic<int> running_{0};
};

TEST_F(ReportRenderingsTest, SeveralPagesAreCheckedSideBySideAndLoggedInPageOrder) {
  server_.serveText("/p.html", "<a href=\"b.html\">b</a><a href=\"cc.html\">c</a><a href=\"ddd.html\">d</a>");
  for (const char* page : {"/b.html", "/cc.html", "/ddd.html"}) server_.serveText(page, "<p>leaf</p>");
  Settings options = *settings_->current();
  options.followLinksOption = true;
  options.linkDepth = 1;
  settings_->useForThisRun(options);
  SideBySideEngine engine;
  capture(engine);

  EXPECT_EQ(engine.unpairedDiskPasses, 0);
  EXPECT_LE(engine.mostAtOnce, static_cast<int>(kPassesAtOnce));
  EXPECT_EQ(engine.previewPictures, 1);  // the reported page's alone
  // Per page: its heading, then its two passes, named by its path; pages in order; totals.
  const std::vector<std::string> lines = sink_.messagesOnly();
  std::vector<std::string> checkLines;
  for (const std::string& line : lines)
    if (line.find("检查") != std::string::npos) checkLines.push_back(line);
  ASSERT_EQ(checkLines.size(), 4u * 3 + 2) << ::testing::PrintToString(checkLines);
  std::size_t previousLength = 0;
  for (std::size_t page = 0; page < 4; ++page) {
    const std::string& heading = checkLines[page * 3];
    SCOPED_TRACE(heading);
    ASSERT_TRUE(heading.starts_with("离线检查第 " + std::to_string(page + 1) + "/4 个页面 "));
    const std::string path = heading.substr(heading.find("个页面 ") + std::string("个页面 ").size());
    const std::string count = std::to_string(path.size());
    EXPECT_TRUE(checkLines[page * 3 + 1].starts_with("离线检查: 本地加载 " + count + " 个文件"));
    EXPECT_TRUE(checkLines[page * 3 + 2].starts_with("本地预览检查: 加载 " + count + " 个文件"));
    if (page > 0) {
      EXPECT_GT(path.size(), previousLength);  // b, cc, ddd after the start page
    }
    previousLength = page > 0 ? path.size() : 0;
  }
  EXPECT_TRUE(checkLines[12].starts_with("离线检查合计: 4 个页面"));
  EXPECT_TRUE(checkLines[13].starts_with("本地预览检查合计: 4 个页面"));
}

// The bounded runner the check's passes go through.
TEST(PassesTogether, RunEveryTaskAtMostTheBoundAtOnceAndNoneAfterAStop) {
  constexpr std::size_t kTasks = 7;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0, most = 0, done = 0;
  bool released = false;
  std::vector<std::function<void()>> tasks;
  for (std::size_t i = 0; i < kTasks; ++i)
    tasks.emplace_back([&] {
      std::unique_lock lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      --running;
      ++done;
    });
  std::thread runner([&] { runPassesTogether(tasks, 3, true, nullptr); });
  {
    std::unique_lock lock(mutex);
    // Three at once, and no more: the others wait for one of them to end.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return running == 3; }));
    released = true;
  }
  changed.notify_all();
  runner.join();
  EXPECT_EQ(done, kTasks);
  EXPECT_EQ(most, 3u);

  // One after another on the calling thread when the checker cannot run passes together, and
  // nothing once a stop was asked for.
  std::vector<int> order;
  std::vector<std::function<void()>> inOrder;
  for (int i = 0; i < 3; ++i) inOrder.emplace_back([&order, i] { order.push_back(i); });
  runPassesTogether(inOrder, 4, false, nullptr);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  const std::atomic<bool> stop{true};
  for (const bool together : {true, false}) {
    order.clear();
    runPassesTogether(inOrder, 4, together, &stop);
    EXPECT_TRUE(order.empty());
  }
}

}  // namespace
}  // namespace qz

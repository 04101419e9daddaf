// The offline check: a finished capture opened from disk with the network blocked, and the
// report the capture logs before its summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "browser/headless_capture.h"
#include "browser/offline_checker.h"
#include "browser/offline_ledger.h"
#include "event_pump.h"
#include "fetch/page_fetcher.h"
#include "settings/settings_store.h"
#include "support/capture_settings.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::RecordingSink;

class OfflineCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = test::makeCaptureSettings();

    // A picture at an absolute address the server does not have: the capture cannot store
    // it, so the stored page still points at the server for it.
    server_.serveText("/page.html",
                      "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"css/plain.css\">"
                      "</head><body><img src=\"img/static.gif\"><img src=\"img/made-by-script.gif\">"
                      "<img src=\"" + onlineAddress() + "\"></body></html>");
  }

  std::string onlineAddress() const { return server_.baseUrl() + "/elsewhere/missing.gif"; }
  std::string siteFolder() const {
    return job_.captureFolder + "127.0.0.1_" + std::to_string(server_.port()) + "/";
  }
  long requestsFor(const std::string& path) const {
    const std::vector<std::string> paths = server_.requestedPaths();
    return std::count(paths.begin(), paths.end(), path);
  }

  bool capture(OfflineChecker* checker, bool checkOn) {
    Settings options = *settings_->current();
    options.offlineCheckOption = checkOn;
    settings_->useForThisRun(options);
    job_.pageAddress = server_.baseUrl() + "/page.html";
    CaptureServices services{*settings_, sink_, nullptr, nullptr, checker};
    return captureServingEvents(job_, services);
  }

  FixtureServer server_{"browser"};
  std::unique_ptr<SettingsStore> settings_;
  RecordingSink sink_;
  CaptureJob job_;
};

TEST_F(OfflineCheckTest, CountsWhatLoadsFromDiskAndNamesTheMissingAndTheOnline) {
  ASSERT_TRUE(capture(nullptr, false));
  const std::string deleted = siteFolder() + "img/made-by-script.gif";
  ASSERT_TRUE(fs::remove(deleted));
  const long onlineRequestsBefore = requestsFor("/elsewhere/missing.gif");

  PageOfflineChecker checker;
  const std::optional<OfflineReport> report = test::onCaptureThread(
      [&] { return checker.check(job_.tally.savedPagePath); });

  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->loaded, 2);  // the stylesheet and the picture still there
  EXPECT_EQ(report->failed, (std::vector<OfflineFailure>{{"file://" + deleted, kCauseMissing}}));
  EXPECT_EQ(report->online, std::vector<std::string>{onlineAddress()});
  // Blocked: the check itself sent nothing to the server.
  EXPECT_EQ(requestsFor("/elsewhere/missing.gif"), onlineRequestsBefore);
}

TEST_F(OfflineCheckTest, ACheckFromTheGuiThreadServesEventsUntilItHasEnded) {
  ASSERT_TRUE(capture(nullptr, false));
  PageOfflineChecker checker;
  const std::optional<OfflineReport> report = checker.check(job_.tally.savedPagePath);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->loaded, 3);
  EXPECT_TRUE(report->failed.empty());
  EXPECT_EQ(report->online, std::vector<std::string>{onlineAddress()});
}

TEST_F(OfflineCheckTest, TheCaptureLogsTheReportBeforeItsSummaryWhenTheCheckIsOn) {
  PageOfflineChecker checker;
  struct Case {
    const char* name;
    bool checkOn;
    bool reported;
  };
  for (const Case& c : std::vector<Case>{{"on", true, true}, {"off", false, false}}) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    CaptureJob job;
    job.pageAddress = server_.baseUrl() + "/page.html";
    Settings options = *settings_->current();
    options.offlineCheckOption = c.checkOn;
    settings_->useForThisRun(options);
    ASSERT_TRUE(captureServingEvents(job, {*settings_, sink, nullptr, nullptr, &checker}));

    const std::vector<std::string> messages = sink.messagesOnly();
    const auto report = std::find(messages.begin(), messages.end(),
                                  "离线检查: 本地加载 3 个文件, 失败 0 个, 仍指向网络 1 个");
    EXPECT_EQ(report != messages.end(), c.reported);
    if (!c.reported) continue;
    EXPECT_EQ(*(report + 1), "仍指向网络 " + onlineAddress());
    // The same page through the local preview: the server on another port is still the
    // network.
    EXPECT_EQ(*(report + 2), "本地预览检查: 加载 3 个文件, 失败 0 个, 仍指向网络 1 个");
    EXPECT_EQ(*(report + 3), "仍指向网络 " + onlineAddress());
    // The capture report's live load, its snapshot and the snapshot's load run while the check
    // runs, before its lines; the report's path follows them, then the summary.
    ASSERT_GE(report - messages.begin(), 3);
    EXPECT_EQ(*(report - 3), "捕获报告实时加载 (允许联网): " + job.pageAddress);
    EXPECT_TRUE((report - 2)->starts_with("渲染快照保存为 ")) << *(report - 2);
    EXPECT_TRUE((report - 1)->starts_with("捕获报告从副本加载 (网络已阻止): ")) << *(report - 1);
    EXPECT_TRUE((report + 4)->starts_with("捕获报告: ")) << *(report + 4);
    EXPECT_TRUE((report + 5)->starts_with("文件总大小:")) << *(report + 5);
  }
}

// A stored copy with what a desktop browser shows from disk and what it refuses: a module
// script (importing another), a fetch() and a worker are refused to a local page, a script
// named from the site root points at the disk's root, one picture is missing. Through the
// local preview everything that is there loads.
TEST(OfflineCheckCauses, FromDiskByTheBrowsersRulesThroughThePreviewAsOnItsSite) {
  const std::string page = test::fixturePath("offline/site.example/page.html");
  const std::string folder = "file://" + test::fixturePath("offline/site.example/");
  PageOfflineChecker checker;

  const std::optional<OfflineReport> disk = checker.check(page);
  ASSERT_TRUE(disk.has_value());
  // The stylesheet, its font and background, the classic script, the picture, the frame.
  EXPECT_EQ(disk->loaded, 6);
  EXPECT_EQ(disk->failedCount, 4);
  const std::vector<OfflineFailure> expected = {
      {folder + "js/app.js", kCauseLocalRules},
      {"file:///js/rooted.js", kCauseDiskRoot},
      {folder + "img/missing.gif", kCauseMissing},
      {folder + "data/info.json", kCauseLocalRules},
  };
  std::vector<OfflineFailure> failed = disk->failed;
  const auto byAddress = [](const OfflineFailure& a, const OfflineFailure& b) {
    return a.address < b.address;
  };
  std::sort(failed.begin(), failed.end(), byAddress);
  std::vector<OfflineFailure> sortedExpected = expected;
  std::sort(sortedExpected.begin(), sortedExpected.end(), byAddress);
  EXPECT_EQ(failed, sortedExpected);
  EXPECT_EQ(disk->online, std::vector<std::string>{"https://cdn.site.example/remote.gif"});
  EXPECT_EQ(disk->stoppedEarly, "");

  const std::optional<OfflineReport> preview = checker.checkThroughPreview(page);
  ASSERT_TRUE(preview.has_value());
  // Also the module script and its import, the root-relative script, the data and the worker.
  EXPECT_EQ(preview->loaded, 11);
  EXPECT_EQ(preview->failedCount, 1);
  ASSERT_EQ(preview->failed.size(), 1u);
  EXPECT_TRUE(preview->failed[0].address.ends_with("/img/missing.gif"));
  EXPECT_EQ(preview->failed[0].cause, kCauseMissing);
  EXPECT_EQ(preview->online, std::vector<std::string>{"https://cdn.site.example/remote.gif"});
}

// A desktop browser loads the icon a page declares, and no touch icon; for a page that declares
// none the check adds no guessed "/favicon.ico" (through the preview it would be a missing file
// the page never named).
TEST(OfflineCheckIcons, TheDeclaredIconCountsAndNoGuessedOneIsAdded) {
  struct Case {
    const char* page;
    long loaded;  // the picture, and the declared icon
  };
  const Case cases[] = {{"declared.html", 2}, {"undeclared.html", 1}};
  PageOfflineChecker checker;
  for (const Case& c : cases) {
    const std::string page = test::fixturePath(std::string("offline/icons.example/") + c.page);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(std::string(c.page) + (pass == 0 ? " from disk" : " through the preview"));
      const std::optional<OfflineReport> report =
          pass == 0 ? checker.check(page) : checker.checkThroughPreview(page);
      ASSERT_TRUE(report.has_value());
      EXPECT_EQ(report->loaded, c.loaded);
      EXPECT_EQ(report->failedCount, 0);
      EXPECT_EQ(report->failed, std::vector<OfflineFailure>{});
      EXPECT_EQ(report->onlineCount, 0);
    }
  }
}

// A page that asks for more distinct addresses than the check counts: it stops, says so, and
// lists no more than the log shows.
TEST(OfflineCheckBounds, APageOfManyAddressesStopsTheCheckAtItsCap) {
  const std::string folder = test::makeScratchFolder("many-addresses") + "site.example/";
  fs::create_directories(folder);
  std::string html = "<!DOCTYPE html><html><body>";
  for (int i = 0; i < 400; ++i) html += "<img src=\"r/" + std::to_string(i) + ".gif\">";
  html += "</body></html>";
  {
    std::ofstream(folder + "page.html") << html;
  }
  constexpr std::size_t kCap = 50;
  PageOfflineChecker checker(kLoadWaitMs, kCap);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "from disk" : "through the preview");
    const std::optional<OfflineReport> report =
        pass == 0 ? checker.check(folder + "page.html")
                  : checker.checkThroughPreview(folder + "page.html");
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->stoppedEarly, "");
    EXPECT_LE(report->loaded + report->failedCount + report->onlineCount, static_cast<long>(kCap));
    EXPECT_LE(report->failed.size(), kOfflineReportMaxAddresses);
  }
}

// The live load the report makes is bounded the same way: past the cap, the page's requests
// for further addresses are never sent, and the load ends saying so.
TEST(OfflineCheckBounds, APageOfManyAddressesStopsTheLiveLoadAtItsCap) {
  FixtureServer server;
  std::string html = "<!DOCTYPE html><html><body>";
  for (int i = 0; i < 400; ++i) html += "<img src=\"r/" + std::to_string(i) + ".gif\">";
  server.serveText("/page.html", html + "</body></html>");
  constexpr std::size_t kCap = 50;
  PageOfflineChecker checker(kLoadWaitMs, kCap);
  const std::optional<LiveRendering> live = checker.renderLive(server.baseUrl() + "/page.html", false);
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->stoppedEarly, "页面请求的不同地址超过 50 个, 其余未加载");
  // Distinct addresses: a picture the engine asked for again (its load cut off when the pass
  // ended, asked anew when the kept page is drawn for its picture) is no further address.
  const std::vector<std::string> asked = server.requestedPaths();
  std::set<std::string> pictures;
  for (const std::string& path : asked)
    if (path.starts_with("/r/")) pictures.insert(path);
  EXPECT_LE(pictures.size(), kCap);
}

// A pass may end sooner on a page that goes still at once, but never before what the page's
// own script still has scheduled has loaded: the late picture counts on both ways.
TEST(OfflineCheckQuiet, WhatAPagesScriptScheduledStillCounts) {
  const std::string folder = test::makeScratchFolder("late-picture") + "site.example/";
  fs::create_directories(folder);
  fs::copy_file(test::fixturePath("browser/img/static.gif"), folder + "late.gif");
  {
    std::ofstream(folder + "page.html")
        << "<!DOCTYPE html><title>late</title><script>"
           "setTimeout(() => { new Image().src = 'late.gif'; }, 300);</script>";
  }
  PageOfflineChecker checker;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "from disk" : "through the preview");
    const std::optional<OfflineReport> report =
        pass == 0 ? checker.check(folder + "page.html")
                  : checker.checkThroughPreview(folder + "page.html");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->loaded, 1);
    EXPECT_EQ(report->failedCount, 0);
    EXPECT_EQ(report->stoppedEarly, "");
  }
}

TEST(OfflineLedgerTest, CountsEachAddressOnceAndStopsTrackingAtItsCap) {
  using Kind = OfflineLedger::Kind;
  const auto noCause = [](const std::string&, const std::string& error) { return error; };
  OfflineLedger ledger("file:///c/page.html", 4);
  ledger.requested("file:///c/page.html", Kind::Local);  // the page itself: never counted
  for (int i = 0; i < 1000; ++i) {                       // one address asked for many times
    ledger.requested("file:///c/a.gif", Kind::Local);
    ledger.finished("file:///c/a.gif");
  }
  ledger.requested("file:///c/b.js", Kind::Local);
  ledger.finished("file:///c/b.js");
  ledger.failed("file:///c/b.js", "refused");  // a failure outweighs a finish
  ledger.requested("http://net.example/x", Kind::Online);
  ledger.requested("file:///c/never.css", Kind::Local);  // no outcome at all
  EXPECT_FALSE(ledger.full());
  ledger.requested("file:///c/one-too-many.gif", Kind::Local);
  EXPECT_TRUE(ledger.full());

  const OfflineReport report = ledger.report(noCause);
  EXPECT_EQ(report.loaded, 1);
  EXPECT_EQ(report.failedCount, 2);
  EXPECT_EQ(report.onlineCount, 1);
  EXPECT_EQ(report.failed, (std::vector<OfflineFailure>{{"file:///c/b.js", "refused"},
                                                        {"file:///c/never.css", ""}}));
  EXPECT_EQ(report.online, std::vector<std::string>{"http://net.example/x"});
}

TEST(EngineChatterTest, TheEnginesStartUpNoiseAndPageConsolesAreDroppedRealErrorsKept) {
  struct Case {
    QtMsgType type;
    const char* category;
    const char* message;
    bool chatter;
  };
  const std::vector<Case> cases = {
      {QtInfoMsg, "default", "Sandboxing disabled by user.", true},
      {QtWarningMsg, "default", "No suitable graphics backend found\n", true},
      {QtWarningMsg, "default",
       "WebEngineContext used before QtWebEngineCore::initialize() or OpenGL context creation "
       "failed.",
       true},
      {QtWarningMsg, "default", "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/x'",
       true},
      {QtInfoMsg, "qt.webenginecontext", "\nGL Type: disabled\n", true},
      {QtWarningMsg, "js", "Uncaught TypeError: x is not a function", true},
      {QtCriticalMsg, "js", "console.error from a page", true},
      // Real problems stay visible.
      {QtWarningMsg, "qt.webenginecontext", "Could not find QtWebEngineProcess", false},
      {QtCriticalMsg, "default", "No suitable graphics backend found", false},
      {QtWarningMsg, "default", "quenzil: the hidden page's renderer ended abnormally", false},
      {QtWarningMsg, "default", "Release of profile requested but WebEnginePage still not deleted.",
       false},
      {QtWarningMsg, "qt.network.ssl", "Sandboxing disabled by user.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(isEngineChatter(c.type, c.category, QString::fromUtf8(c.message)), c.chatter);
  }
}

}  // namespace
}  // namespace qz

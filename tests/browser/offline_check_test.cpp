// The offline check: a finished capture opened from disk with the network blocked, and the
// report the capture logs before its summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "browser/headless_capture.h"
#include "browser/offline_checker.h"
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
  EXPECT_EQ(report->loadedFromDisk, 2);  // the stylesheet and the picture still there
  EXPECT_EQ(report->failed, std::vector<std::string>{"file://" + deleted});
  EXPECT_EQ(report->online, std::vector<std::string>{onlineAddress()});
  // Blocked: the check itself sent nothing to the server.
  EXPECT_EQ(requestsFor("/elsewhere/missing.gif"), onlineRequestsBefore);
}

TEST_F(OfflineCheckTest, ACheckFromTheGuiThreadServesEventsUntilItHasEnded) {
  ASSERT_TRUE(capture(nullptr, false));
  PageOfflineChecker checker;
  const std::optional<OfflineReport> report = checker.check(job_.tally.savedPagePath);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->loadedFromDisk, 3);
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
    EXPECT_TRUE((report + 2)->starts_with("文件总大小:"));
  }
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

// The capture report with the engine: pictures of the live page, the copy and the rendered
// snapshot, and the snapshot itself beside the stored page.
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <algorithm>
#include <filesystem>

#include "browser/headless_capture.h"
#include "browser/offline_checker.h"
#include "event_pump.h"
#include "capture/report_step.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "report/capture_report.h"
#include "settings/settings_store.h"
#include "support/capture_settings.h"
#include "support/counting_listener.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// A page whose scripts change what it shows: a field's value, a canvas, and a part fetched by
// script (which a page opened from disk may not do). It also carries every way a script could
// survive into a copy: a script element, event attributes, a "javascript:" address, a srcdoc.
std::string scriptedPage(const std::string& base) {
  return "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"" + base +
         "/s.css\"></head><body onload=\"document.title='x'\">"
         "<h1 onclick=\"alert(1)\">Report</h1><p class=\"box\">styled</p>"
         "<input id=\"name\" value=\"start\"><canvas id=\"c\" width=\"40\" height=\"20\"></canvas>"
         "<a href=\" java\tscript:alert(2)\">link</a><img src=\"" + base + "/img/a.svg\" "
         "ONERROR=\"alert(3)\"><iframe srcdoc=\"&lt;script&gt;alert(4)&lt;/script&gt;\"></iframe>"
         "<div id=\"late\"></div><svg><script>alert(5)</script></svg><pre id=\"code\"></pre>"
         "<script>document.getElementById('name').value='typed';"
         "document.getElementById('code').textContent='\\nsecond line';"
         "document.getElementById('c').getContext('2d').fillRect(0,0,40,20);"
         "fetch('part.html').then(r=>r.text()).then(t=>{"
         "document.getElementById('late').innerHTML=t;});</script></body></html>";
}

TEST(CaptureReportWithEngine, PicturesAndARenderedSnapshotWithoutScriptsPointingIntoTheCopy) {
  initialiseFetching();
  test::FixtureServer server;
  server.serveText("/p.html", scriptedPage(server.baseUrl()));
  server.serveText("/s.css", ".box{background:#36c;color:white;padding:40px}", "text/css");
  server.serveText("/img/a.svg",
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" height=\"40\">"
                   "<rect width=\"90\" height=\"40\" fill=\"purple\"/></svg>",
                   "image/svg+xml");
  server.serveText("/part.html", "<p id=\"fetched\" style=\"padding:30px\">fetched part</p>");
  const auto settings = test::makeCaptureSettings();
  test::RecordingSink sink;
  CaptureJob job;
  job.pageAddress = server.baseUrl() + "/p.html";
  PageOfflineChecker checker;
  ASSERT_TRUE(captureServingEvents(job, {*settings, sink, nullptr, nullptr, &checker}));

  const std::string report = readWholeFile(job.captureFolder + kReportFileName);
  ASSERT_FALSE(report.empty());
  for (const char* picture : {kLivePictureName, kCopyPictureName, kCopyMarksName,
                              kSnapshotPictureName, kSnapshotMarksName}) {
    SCOPED_TRACE(picture);
    EXPECT_GT(fs::file_size(job.captureFolder + picture), 1000u);
    EXPECT_NE(report.find("src=\"" + relativeHref(picture) + "\""), std::string::npos);
  }
  EXPECT_EQ(report.find("无法比较"), std::string::npos);
  EXPECT_EQ(report.find("本报告没有截图"), std::string::npos);

  // The snapshot: beside the page, listed, the page itself still as received.
  const std::string snapshotPath = snapshotPathFor(job.tally.savedPagePath);
  const std::string snapshot = readWholeFile(snapshotPath);
  ASSERT_FALSE(snapshot.empty());
  EXPECT_NE(readWholeFile(job.fileListPath).find(snapshotPath + "\r\n"), std::string::npos);
  EXPECT_NE(readWholeFile(job.tally.savedPagePath).find("<script>"), std::string::npos);

  // Nothing in it can run.
  EXPECT_EQ(snapshot.find("<script"), std::string::npos);
  EXPECT_EQ(snapshot.find("alert("), std::string::npos);
  EXPECT_FALSE(boost::regex_search(snapshot, boost::regex("\\son[a-z]+\\s*=", boost::regex::icase)));
  EXPECT_EQ(snapshot.find("srcdoc"), std::string::npos);
  // What the scripts made is kept: the typed value, the canvas's picture, the fetched part.
  EXPECT_NE(snapshot.find("value=\"typed\""), std::string::npos);
  EXPECT_NE(snapshot.find("src=\"data:image/png;base64,"), std::string::npos);
  EXPECT_NE(snapshot.find("fetched part"), std::string::npos);
  // A text that starts with a line break keeps it once the snapshot is read back.
  EXPECT_NE(snapshot.find("<pre id=\"code\">\n\nsecond line</pre>"), std::string::npos);
  // Every captured file is read from the copy, none from the site.
  EXPECT_NE(snapshot.find("href=\"s.css\""), std::string::npos);
  EXPECT_NE(snapshot.find("src=\"img/a.svg\""), std::string::npos);
  EXPECT_EQ(snapshot.find(server.baseUrl()), std::string::npos);
}

std::vector<std::string>::const_iterator lineStarting(const std::vector<std::string>& lines,
                                                     const std::string& start) {
  return std::find_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return line.starts_with(start); });
}

// A page, reached through its server's redirect, that sends the browser to another site once
// it has loaded: the live load, the snapshot and the check stay on the captured page (the
// server's redirect is followed), and each load it ended says so.
TEST(CaptureReportWithEngine, APageThatNavigatesAwayIsRenderedWhereItWas) {
  initialiseFetching();
  test::FixtureServer other;
  other.serveText("/other.html", "<p>OTHER SITE</p>");
  test::FixtureServer server;
  const std::string away = other.baseUrl() + "/other.html";
  server.serveText("/p.html", "<!DOCTYPE html><p>captured page</p><script>addEventListener("
                              "'load', () => { location.href = '" + away + "'; });</script>");
  server.serveRedirect("/r.html", "/p.html");
  const auto settings = test::makeCaptureSettings();
  test::RecordingSink sink;
  CaptureJob job;
  job.pageAddress = server.baseUrl() + "/r.html";
  PageOfflineChecker checker;
  ASSERT_TRUE(captureServingEvents(job, {*settings, sink, nullptr, nullptr, &checker}));

  const std::string snapshot = readWholeFile(snapshotPathFor(job.tally.savedPagePath));
  EXPECT_NE(snapshot.find("captured page"), std::string::npos);
  EXPECT_EQ(snapshot.find("OTHER SITE"), std::string::npos);
  const std::vector<std::string> lines = sink.messagesOnly();
  const std::string left = "页面要跳转到 " + away + ", 已阻止";
  EXPECT_NE(lineStarting(lines, "捕获报告实时加载提前结束: " + left), lines.end());
  EXPECT_NE(lineStarting(lines, "离线检查提前结束: " + left), lines.end());
  // The engine never went there.
  const std::vector<std::string> asked = other.requestedPaths();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/other.html"), 0);
}

// Counts the canary's connections while each load of the report or the check runs.
class CanaryWatch : public OfflineChecker {
 public:
  CanaryWatch(OfflineChecker& checker, const test::CountingListener& canary)
      : checker_(checker), canary_(canary) {}
  std::optional<OfflineReport> check(const std::string& path) override {
    return counted(duringCopy, [&] { return checker_.check(path); });
  }
  using OfflineChecker::checkThroughPreview;
  std::optional<OfflineReport> checkThroughPreview(const std::string& path,
                                                   bool withPicture) override {
    return counted(duringCopy, [&] { return checker_.checkThroughPreview(path, withPicture); });
  }
  PictureOutcome renderStored(const std::string& path) override {
    return counted(duringCopy, [&] { return checker_.renderStored(path); });
  }
  // The live page is loaded when it is awaited, not beside the capture, and the passes run
  // one after another: a connection is told to the one load running when it came.
  void beginLive(const std::string&) override {}
  std::optional<LiveRendering> renderLive(const std::string& address, bool document) override {
    return counted(duringLive, [&] { return checker_.renderLive(address, document); });
  }
  PictureOutcome liveAgain() override {
    return counted(duringLive, [&] { return checker_.liveAgain(); });
  }
  void endLive() override { checker_.endLive(); }
  bool passesRunTogether() const override { return false; }
  int duringCopy = 0;
  int duringLive = 0;
  int copyLoads = 0;

 private:
  template <typename Load>
  auto counted(int& count, Load load) -> decltype(load()) {
    if (&count == &duringCopy) ++copyLoads;
    const int before = canary_.connections();
    auto result = load();
    count += canary_.connections() - before;
    return result;
  }
  OfflineChecker& checker_;
  const test::CountingListener& canary_;
};

// The page names a host of its own (a preconnect, a picture its script makes, a beacon): the
// live loads may reach it, the copy's loads (check from disk, through the preview, the
// snapshot) never, and the log says which load is which.
TEST(CaptureReportWithEngine, TheCopysLoadsNeverReachAHostThePageNames) {
  initialiseFetching();
  test::CountingListener canary;
  test::FixtureServer server;
  const std::string host = canary.baseUrl();
  server.serveText("/p.html",
                   "<!DOCTYPE html><link rel=\"preconnect\" href=\"" + host + "\"><p>page</p>"
                   "<script>new Image().src = '" + host + "/beacon.gif?' + Date.now();"
                   "const i = document.createElement('img'); i.src = '" + host + "/made.gif';"
                   "document.body.appendChild(i);</script>");
  const auto settings = test::makeCaptureSettings();
  test::RecordingSink sink;
  CaptureJob job;
  job.pageAddress = server.baseUrl() + "/p.html";
  PageOfflineChecker engine;
  CanaryWatch watch(engine, canary);
  ASSERT_TRUE(captureServingEvents(job, {*settings, sink, nullptr, nullptr, &watch}));

  EXPECT_GT(watch.duringLive, 0);  // the canary is really named and reachable
  EXPECT_GE(watch.copyLoads, 3);   // from disk, through the preview, the snapshot
  EXPECT_EQ(watch.duringCopy, 0);
  const std::vector<std::string> lines = sink.messagesOnly();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "捕获报告实时加载 (允许联网): " + job.pageAddress), 1);
  EXPECT_NE(lineStarting(lines, "捕获报告从副本加载 (网络已阻止): " +
                                    snapshotPathFor(job.tally.savedPagePath)),
            lines.end());
}

// A page the engine cannot load live: the report says why it has no pictures, and so does the
// log about the snapshot.
TEST(CaptureReportWithEngine, AMissingSnapshotLeavesALine) {
  initialiseFetching();
  test::FixtureServer server;
  server.serveText("/p.html", "<p>help page</p>");
  const auto settings = test::makeCaptureSettings();
  test::RecordingSink sink;
  CaptureJob job;
  job.pageAddress = server.baseUrl() + "/p.html";
  // An engine that loads the copy but cannot make the live load.
  class NoLiveLoad : public PageOfflineChecker {
   public:
    std::optional<LiveRendering> renderLive(const std::string&, bool) override {
      return std::nullopt;
    }
  } checker;
  ASSERT_TRUE(captureServingEvents(job, {*settings, sink, nullptr, nullptr, &checker}));
  const std::vector<std::string> lines = sink.messagesOnly();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "渲染快照没有保存: 浏览器引擎未能加载实时页面"),
            lines.end());
  EXPECT_NE(readWholeFile(job.captureFolder + kReportFileName).find("浏览器引擎未能加载实时页面"),
            std::string::npos);
}

// The report's engine work in one run: the live page, the check's two passes (the copy's
// picture from the preview pass) and the snapshot, four loads in all; none of them again.
TEST(CaptureReportWithEngine, EachPageIsLoadedOnceInTheRun) {
  initialiseFetching();
  test::FixtureServer server;
  server.serveText("/p.html", "<!DOCTYPE html><p style=\"padding:40px;background:#c33\">top</p>");
  const auto settings = test::makeCaptureSettings();
  test::RecordingSink sink;
  CaptureJob job;
  job.pageAddress = server.baseUrl() + "/p.html";
  PageOfflineChecker checker;
  ASSERT_TRUE(captureServingEvents(job, {*settings, sink, nullptr, nullptr, &checker}));
  const EngineTimes times = checker.engineTimes();
  EXPECT_EQ(times.loads, 4);
  // The live page twice (its floor), the copy, the snapshot.
  EXPECT_EQ(times.pictures, 4);
  const std::vector<std::string> paths = server.requestedPaths();
  // The capture's own request and the live page's load.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/p.html"), 2);
}

// Whatever a pass scrolled to, its picture shows the top of the page, also where the page
// asks for smooth scrolling; a second picture of the live page shows the same.
TEST(CaptureReportWithEngine, EveryPictureShowsTheTopOfThePage) {
  const std::string folder = test::makeScratchFolder("top");
  // A red band at the top, blue below it down a page far taller than the picture.
  const std::string page =
      "<!DOCTYPE html><html style=\"scroll-behavior:smooth\"><body style=\"margin:0\">"
      "<div style=\"height:300px;background:rgb(200,0,0)\"></div>"
      "<div style=\"height:20000px;background:rgb(0,0,200)\"></div></body></html>";
  ASSERT_TRUE(writeFileAtomically(folder + "tall.html", page));
  test::FixtureServer server;
  server.serveText("/tall.html", page);
  PageOfflineChecker checker;
  const auto redAtTop = [](const PagePicture& picture) {
    if (!picture.wellFormed() || picture.height < 20) return false;
    const std::uint8_t* pixel = picture.rgba.data() + (10 * picture.width + 10) * 4;
    const bool red = pixel[0] > 150 && pixel[2] < 60;
    if (!red)
      ADD_FAILURE() << picture.width << "x" << picture.height << " top pixel " << int{pixel[0]}
                    << "," << int{pixel[1]} << "," << int{pixel[2]};
    return red;
  };
  const auto stored = test::onCaptureThread([&] { return checker.renderStored(folder + "tall.html"); });
  EXPECT_TRUE(stored.whyNone.empty()) << stored.whyNone;
  EXPECT_TRUE(redAtTop(stored.picture));
  const auto preview = test::onCaptureThread(
      [&] { return checker.checkThroughPreview(folder + "tall.html", true); });
  ASSERT_TRUE(preview);
  EXPECT_TRUE(redAtTop(preview->picture));
  const auto live = test::onCaptureThread(
      [&] { return checker.renderLive(server.baseUrl() + "/tall.html", false); });
  ASSERT_TRUE(live);
  EXPECT_TRUE(redAtTop(live->picture));
  const auto again = test::onCaptureThread([&] { return checker.liveAgain(); });
  EXPECT_TRUE(again.whyNone.empty()) << again.whyNone;
  EXPECT_TRUE(redAtTop(again.picture));
  checker.endLive();
}

}  // namespace
}  // namespace qz

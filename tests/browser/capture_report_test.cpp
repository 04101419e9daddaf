// The capture report with the engine: pictures of the live page, the copy and the rendered
// snapshot, and the snapshot itself beside the stored page.
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <filesystem>

#include "browser/headless_capture.h"
#include "browser/offline_checker.h"
#include "capture/report_step.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "report/capture_report.h"
#include "settings/settings_store.h"
#include "support/capture_settings.h"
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

}  // namespace
}  // namespace qz

// A whole capture of a page that spells one image many ways: one request for it, one file, and
// every reference of the copy pointing at that file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/capture_job.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "support/capture_settings.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"

namespace qz {
namespace {

TEST(CaptureOfSpellings, RequestsOneAddressOnceAndPointsEveryReferenceAtIt) {
  initialiseFetching();
  test::FixtureServer server;
  server.serveText("/d/same.gif", "GIF-same", "image/gif");
  const std::string root = server.baseUrl();
  std::vector<std::string> spellings;
  std::string page;
  std::string expected;
  // Each round adds the eight spellings below, so 1250 rounds give exactly 10000 references;
  // serial n % 50 repeats, so the query and fragment spellings recur as exact duplicates.
  for (int n = 0; spellings.size() < 10000; ++n) {
    const std::string serial = std::to_string(n % 50);
    // Relative to /d/page.html, every spelling resolves to /d/same.gif: dot segments,
    // root-relative, absolute, an upper-case scheme, a query or a fragment.
    for (const std::string& spelling :
         {std::string("same.gif"), std::string("./same.gif"), std::string("x/../same.gif"),
          std::string("/d/same.gif"), root + "/d/same.gif", "same.gif?v=" + serial,
          "same.gif#f" + serial, "HTTP://" + server.hostAndPort() + "/d/./same.gif"}) {
      spellings.push_back(spelling);
      page += "<img src=\"" + spelling + "\">";
      // The copy is expected to point every reference at same.gif, keeping only a fragment:
      // "same.gif#f7" becomes "same.gif#f7", while "same.gif?v=7" becomes "same.gif".
      const std::size_t hash = spelling.find('#');
      expected += "<img src=\"same.gif" +
                  (hash == std::string::npos ? std::string() : spelling.substr(hash)) + "\">";
    }
  }
  server.serveText("/d/page.html", page);

  for (const bool oneAtATime : {true, false}) {
    SCOPED_TRACE(oneAtATime ? "one transfer at a time" : "running ahead");
    // The server keeps its request list across both runs, so only requests after this count belong
    // to this run.
    const std::size_t before = server.requestedPaths().size();
    const auto settings = test::makeCaptureSettings();
    test::RecordingSink sink;
    CaptureJob job;
    job.pageAddress = root + "/d/page.html";
    CaptureServices services{*settings, sink, nullptr, nullptr, nullptr};
    services.oneTransferAtATime = oneAtATime;
    ASSERT_TRUE(runCapture(job, services));

    const std::vector<std::string> all = server.requestedPaths();
    // Despite 10000 references, the page and the image are each requested once, in that order.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{"/d/page.html", "/d/same.gif"}));
    EXPECT_EQ(job.tally.downloadCount, 2);
    EXPECT_EQ(job.tally.errorCount, 0);
    const std::string host = job.captureFolder + "127.0.0.1_" + std::to_string(server.port());
    EXPECT_EQ(readWholeFile(host + "/d/same.gif"), "GIF-same");
    EXPECT_EQ(readWholeFile(host + "/d/page.html"), expected);
  }
}

}  // namespace
}  // namespace qz

// The local view: the stored page rewritten to open from disk with the captured files, for
// every spelling of an address, and for a page that sets its own base.
#include "store/local_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "store/batch_download.h"
#include "store/fetch_ledger.h"
#include "store/local_paths.h"
#include "store/page_save.h"
#include "store_test_kit.h"
#include "support/fixture_server.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::CaptureBench;
using test::fileText;
using test::FixtureServer;

// Stores the page and the materials named (absolute addresses), then rewrites the copy.
void captureWithLocalView(CaptureBench& bench, const std::string& pageAddress,
                          ResourceList materials) {
  const FetchResult page = bench.ledger.body(pageAddress);
  ASSERT_TRUE(page.received);
  savePage(bench.context, pageAddress, page);
  downloadBatch(bench.context, materials, pageAddress);
  rewriteForLocalView(bench.context, pageAddress, page.body);
}

// A reference in the copy may spell the stored address in a way the capture never met (a
// preprocessed page lists addresses as the browser wrote them out): it still finds the file.
TEST(LocalView, EverySpellingOfAStoredAddressPointsAtItsFile) {
  FixtureServer server;
  const std::string root = server.baseUrl();
  server.serveText("/d/same.gif", "GIF", "image/gif");
  const std::string spellings[] = {
      "same.gif", "./same.gif", "x/../same.gif", "/d/same.gif", root + "/d/same.gif",
      "same.gif?v=3", "same.gif#f", "HTTP://" + server.hostAndPort() + "/d/./same.gif",
      "x/%2E%2e/same.gif", "http://" + server.hostAndPort() + "/d/y/%2e./same.gif"};
  std::string page;
  for (const std::string& spelling : spellings) page += "<img src=\"" + spelling + "\">";
  server.serveText("/d/page.html", page);

  CaptureBench bench;
  captureWithLocalView(bench, root + "/d/page.html", {root + "/d/same.gif"});

  std::string expected;
  for (const std::string& spelling : spellings)
    expected += spelling == "same.gif#f" ? "<img src=\"same.gif#f\">" : "<img src=\"same.gif\">";
  EXPECT_EQ(fileText(bench.tally.savedPagePath), expected);
  EXPECT_EQ(server.requestedPaths(), (std::vector<std::string>{"/d/page.html", "/d/same.gif"}));
}

// The folder a browser reads a page's references from when it opens the stored page from
// disk: the page's folder, or the folder its stored <base href> leads to.
std::string diskBaseOf(const std::string& pagePath, const std::string& href) {
  const fs::path folder = fs::path(pagePath).parent_path();
  return (folder / href).lexically_normal().string();
}

// A help page made to be opened from disk sets <base href="../../../">: its references are
// the browser's from that base, and so are the paths the copy gets. The <base> stays.
TEST(LocalView, APageWithABaseKeepsItAndPointsFromItsFolder) {
  FixtureServer server("base-href");
  const std::string root = server.baseUrl();
  CaptureBench bench;
  // The materials as a browser resolves the page's references against its base.
  captureWithLocalView(bench, root + "/docs/help/v1/page.html",
                       {root + "/css/help.css", root + "/img/logo.gif", root + "/img/root.gif",
                        root + "/img/big.gif", root + "/img/bg.gif"});
  ASSERT_FALSE(bench.tally.savedPagePath.empty());

  const std::string stored = fileText(bench.tally.savedPagePath);
  const std::string original = fileText(test::fixturePath("base-href/docs/help/v1/page.html"));
  // Only the root-relative reference changes: from the base, the rest already lead home.
  EXPECT_EQ(stored, replaceText(normaliseLineBreaks(original), "\"/img/root.gif\"",
                                "\"img/root.gif\""));

  const std::string base = diskBaseOf(bench.tally.savedPagePath, "../../../");
  for (const char* reference :
       {"img/logo.gif", "img/root.gif", "img/big.gif", "img/bg.gif", "css/help.css"}) {
    SCOPED_TRACE(reference);
    EXPECT_NE(stored.find(reference), std::string::npos);
    const std::string file = (fs::path(base) / reference).lexically_normal().string();
    EXPECT_EQ(fileText(file), fileText(test::fixturePath(std::string("base-href/") + reference)));
  }
  EXPECT_EQ((fs::path(base) / "docs/help/v1/page.html").lexically_normal().string(),
            bench.tally.savedPagePath);
  // The stylesheet keeps its own address as its base.
  const std::string host = "127.0.0.1_" + std::to_string(server.port()) + "/";
  EXPECT_EQ(fileText(bench.folder + host + "css/help.css"), "body{background:url(../img/bg.gif)}");
  EXPECT_EQ(bench.tally.errorCount, 0);
}

// A base the browser cannot read from the copy on disk (the network, the disk's root, above
// the capture folder) leaves no relative path that reaches the stored files: the page keeps
// its references, which still work online through that base, and the log says so.
TEST(LocalView, ABaseElsewhereLeavesThePageAsItWasAndSaysSo) {
  FixtureServer server;
  const std::string root = server.baseUrl();
  server.serveText("/a/x.gif", "GIF", "image/gif");
  for (const std::string& href : {std::string("http://other.example/a/"), std::string("/a/"),
                                  std::string("//other.example/a/"),
                                  std::string("../../../../../../../../../../../../a/")}) {
    SCOPED_TRACE(href);
    const std::string page =
        "<base href=\"" + href + "\"><img src=\"x.gif\"><img src=\"" + root + "/a/x.gif\">";
    server.serveText("/a/page.html", page);
    CaptureBench bench;
    captureWithLocalView(bench, root + "/a/page.html", {root + "/a/x.gif"});
    EXPECT_EQ(fileText(bench.tally.savedPagePath), page);
    const test::LoggedLine said{
        "本地查看: 网页的 <base href=\"" + href + "\"> 不指向本地副本, 网页中的引用保持原样",
        LogColour::Orange};
    EXPECT_NE(std::find(bench.log.lines.begin(), bench.log.lines.end(), said),
              bench.log.lines.end());
    EXPECT_EQ(bench.tally.errorCount, 0);
  }
}

}  // namespace
}  // namespace qz

/*
 * Checks how locatePreviewSite turns a given path into a PreviewSite (capture folder, host folder
 * and page path), or fails with a non-empty reason. Tests that add files work on a scratch copy of
 * the preview fixture, so the fixture itself never changes.
 */
#include "preview/preview_site.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
  // The ofstream below does not create folders, so the parents are made first.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::path copyOfFixture(const std::string& name) {
  const fs::path capture = fs::path(test::makeScratchFolder(name)) / "SITE_1";
  fs::copy(test::fixturePath("preview/SITE_1"), capture, fs::copy_options::recursive);
  return capture;
}

// The fixture's log names the page at a place the capture folder has since left.
TEST(LocatePreviewSite, AMovedCaptureFolderFindsThePageItsLogNames) {
  const fs::path capture = copyOfFixture("moved");
  // The capture folder and a page inside it must resolve to the same site.
  for (const fs::path& given : {capture, capture / "host.example" / "docs" / "index.htm"}) {
    SCOPED_TRACE(given.string());
    PreviewSite site;
    std::string reason;
    ASSERT_TRUE(locatePreviewSite(given.string(), site, reason)) << reason;
    // Both sides are canonical, so links or relative pieces in the scratch path do not make the
    // strings differ.
    EXPECT_EQ(site.captureFolder, fs::canonical(capture).string());
    EXPECT_EQ(site.hostFolder, "host.example");
    EXPECT_EQ(site.pagePath, "docs/index.htm");
  }
}

TEST(LocatePreviewSite, WithoutALogLineTheFirstHostsIndexOrPageIsTaken) {
  const fs::path capture = copyOfFixture("nolog");
  writeFile(capture / "软件日志.txt", "【2026/12/12 10:00:00】开始下载\r\n");
  // z.html is written before b.htm, yet b.htm is expected, so the order of creation does not
  // decide the page.
  writeFile(capture / "cdn.example" / "z.html", "<p>z</p>");
  writeFile(capture / "cdn.example" / "b.htm", "<p>b</p>");
  PreviewSite site;
  std::string reason;
  ASSERT_TRUE(locatePreviewSite(capture.string(), site, reason)) << reason;
  EXPECT_EQ(site.hostFolder, "cdn.example");
  EXPECT_EQ(site.pagePath, "b.htm");
  // An index.htm under another host now wins over cdn.example's b.htm, though "cdn" sorts before
  // "host".
  writeFile(capture / "host.example" / "index.htm", "<p>index</p>");
  ASSERT_TRUE(locatePreviewSite(capture.string(), site, reason)) << reason;
  EXPECT_EQ(site.hostFolder, "host.example");
  EXPECT_EQ(site.pagePath, "index.htm");
}

TEST(LocatePreviewSite, APageOutsideACaptureMakesItsOwnFolderTheSiteRoot) {
  const fs::path folder = fs::path(test::makeScratchFolder("loose")) / "pages";
  writeFile(folder / "a.html", "<p>a</p>");
  PreviewSite site;
  std::string reason;
  ASSERT_TRUE(locatePreviewSite((folder / "a.html").string(), site, reason)) << reason;
  // The loose page's own folder name becomes the host folder.
  EXPECT_EQ(site.hostFolder, "pages");
  EXPECT_EQ(site.pagePath, "a.html");
}

TEST(LocatePreviewSite, NothingToServeGivesAReason) {
  const fs::path empty = test::makeScratchFolder("empty");
  // An empty folder, a path that does not exist and the empty string must each fail.
  for (const std::string& given : {empty.string(), empty.string() + "/missing", std::string()}) {
    SCOPED_TRACE(given);
    PreviewSite site;
    std::string reason;
    EXPECT_FALSE(locatePreviewSite(given, site, reason));
    EXPECT_FALSE(reason.empty());
  }
}

}  // namespace
}  // namespace qz

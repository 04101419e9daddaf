#include "store/batch_download.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "store/page_save.h"
#include "store_test_kit.h"
#include "support/fixture_server.h"

namespace qz {
namespace {

using test::CaptureBench;
using test::fileText;
using test::FixtureServer;
using test::LoggedLine;

// Every regular file below `folder`, relative to it: the staging folder of a living ledger
// is there, but must hold nothing once the transfers it staged have failed.
std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (!entry.is_directory())
      files.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
  return files;
}

class BatchDownload : public testing::Test {
 protected:
  BatchDownload() {
    server.serveText("/x/img/a.gif", "GIF-a", "image/gif");
    server.serveText("/css/main.CSS", "body{}", "text/css");
    server.serveText("/x/css/s.css", "p{}", "text/css");
    server.serveText("/x/js/app.js", "run();", "application/javascript");
    server.serveText("/x/a.tar.gz", "tgz", "application/gzip");
    server.serveText("/x/a.abcdefg", "seven", "application/octet-stream");
    server.serveText("/up.gif", "GIF-up", "image/gif");
    server.serveText("/x/img/b.gif", "GIF-b", "image/gif");
    server.serveText("/x/missing.gif", "not here", "text/html", 404);
  }

  std::string base() const { return server.baseUrl() + "/x/p.html"; }
  std::string hostFolderOf(const CaptureBench& bench) const {
    return bench.folder + "127.0.0.1_" + std::to_string(server.port()) + "/";
  }
  bool wasRequested(const std::string& path) const {
    for (const std::string& requested : server.requestedPaths())
      if (requested == path) return true;
    return false;
  }

  FixtureServer server;
};

enum class Outcome { Stored, Skipped, TooLong, Failed };

struct EntryCase {
  std::string entry;
  Outcome outcome;
  std::string serverPath;  // the absolute address's path (all but skipped cases)
  std::string cutEntry;    // the list entry afterwards (stored and failed cases)
};

TEST_F(BatchDownload, EachEntryIsStoredSkippedOrRefused) {
  const std::string longName = std::string(194, 'n');   // "d/" + 194 + ".gif" = 200 bytes
  const std::string tooLong = std::string(195, 'n');    // 201 bytes
  std::string chinese;
  for (int i = 0; i < 66; ++i) chinese += "图";          // 198 bytes, 66 characters
  const std::string excluded = std::string("img/") + kExcludedHosts[0] + "/a.gif";
  std::string excludedUpper = std::string("img/") + kExcludedHosts[1] + "/ad.js";
  for (char& c : excludedUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  server.serveText("/x/d/" + longName + ".gif", "GIF-long", "image/gif");

  const std::vector<EntryCase> cases = {
      {"img/a.gif", Outcome::Stored, "/x/img/a.gif", "img/a.gif"},
      {"\"img/a.gif\"", Outcome::Stored, "/x/img/a.gif", "img/a.gif"},
      {"img/a.gif?v=2", Outcome::Stored, "/x/img/a.gif", "img/a.gif"},
      {"/css/main.CSS", Outcome::Stored, "/css/main.CSS", "/css/main.CSS"},
      {"js/app.js#top", Outcome::Stored, "/x/js/app.js", "js/app.js"},
      {"a.tar.gz", Outcome::Stored, "/x/a.tar.gz", "a.tar.gz"},
      {"a.abcdefg", Outcome::Stored, "/x/a.abcdefg", "a.abcdefg"},  // 7-byte suffix
      {"../../../up.gif", Outcome::Stored, "/up.gif", "../../../up.gif"},
      {"d/" + longName + ".gif", Outcome::Stored, "/x/d/" + longName + ".gif",
       "d/" + longName + ".gif"},
      {"about.html", Outcome::Skipped, "", ""},
      {"news.php", Outcome::Skipped, "", ""},
      {"setup.exe", Outcome::Skipped, "", ""},
      {"a.HTML", Outcome::Skipped, "", ""},
      {"x.url", Outcome::Skipped, "", ""},
      {"#main", Outcome::Skipped, "", ""},
      {"index", Outcome::Skipped, "", ""},
      {"", Outcome::Skipped, "", ""},
      {"javascript:show(2.5)", Outcome::Skipped, "", ""},
      {"url(img/bg.png)", Outcome::Skipped, "", ""},
      {"2.0/page", Outcome::Skipped, "", ""},
      {"file.download1", Outcome::Skipped, "", ""},
      {"a.abcdefgh", Outcome::Skipped, "", ""},  // 8-byte suffix
      {"a.图图图", Outcome::Skipped, "", ""},      // 3 characters, 9 bytes
      {"a.gif-", Outcome::Skipped, "", ""},
      {"mailto:me@site.example", Outcome::Skipped, "", ""},
      {"pic/a+b.jpg", Outcome::Skipped, "", ""},
      {"pic/+n+.jpg;", Outcome::Skipped, "", ""},
      {"{x}.gif", Outcome::Skipped, "", ""},
      {excluded, Outcome::Skipped, "", ""},
      {excludedUpper, Outcome::Skipped, "", ""},
      // Control bytes would reach a file name and, through the log, the user's terminal.
      {"img/a\x01.gif", Outcome::Skipped, "", ""},
      {"img/\x1b[2Jclear.gif", Outcome::Skipped, "", ""},
      {"img/tab\tbed.gif", Outcome::Skipped, "", ""},
      {"img/line\nbreak.gif", Outcome::Skipped, "", ""},
      {"img/del\x7f.gif", Outcome::Skipped, "", ""},
      {std::string("img/zero\0.gif", 13), Outcome::Skipped, "", ""},
      // Schemes other than http and https name nothing to fetch.
      {"file:///etc/hosts.gif", Outcome::Skipped, "", ""},
      {"ftp://127.0.0.1/a.gif", Outcome::Skipped, "", ""},
      {"d/" + tooLong + ".gif", Outcome::TooLong, "/x/d/" + tooLong + ".gif", ""},
      {chinese + ".gif", Outcome::TooLong, "/x/" + chinese + ".gif", ""},
      // An error status is a failure: nothing stored, counted or listed.
      {"missing.gif", Outcome::Failed, "/x/missing.gif", "missing.gif"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.entry);
    CaptureBench bench;
    ResourceList list{c.entry};
    downloadBatch(bench.context, list, base());
    const std::string abs = server.baseUrl() + c.serverPath;
    switch (c.outcome) {
      case Outcome::Stored: {
        const std::string path = hostFolderOf(bench) + c.serverPath.substr(1);
        EXPECT_TRUE(pathExists(path));
        EXPECT_EQ(list.front(), c.cutEntry);
        ASSERT_EQ(bench.log.lines.size(), 5u);
        EXPECT_EQ(bench.log.lines[0], (LoggedLine{"正在下载 " + c.cutEntry, LogColour::Red}));
        EXPECT_EQ(bench.log.lines[1], (LoggedLine{"网络地址 " + abs, LogColour::Black}));
        EXPECT_TRUE(startsWith(bench.log.lines[2].message, "创建目录成功 " + hostFolderOf(bench)));
        EXPECT_EQ(bench.log.lines[3], (LoggedLine{"下载 " + abs + " 成功", LogColour::Black}));
        EXPECT_EQ(bench.log.lines[4], (LoggedLine{"保存为 " + path, LogColour::Black}));
        EXPECT_EQ(bench.tally.downloadCount, 1);
        EXPECT_EQ(bench.tally.errorCount, 0);
        EXPECT_EQ(bench.fileList(), abs + "\r\n");
        break;
      }
      case Outcome::Skipped:
        // One grey line with its reason: announced entries are all accounted for.
        ASSERT_EQ(bench.log.lines.size(), 1u);
        EXPECT_TRUE(startsWith(bench.log.lines[0].message, "跳过 "));
        EXPECT_TRUE(containsText(bench.log.lines[0].message, " 原因: "));
        EXPECT_EQ(bench.log.lines[0].colour, LogColour::Grey);
        EXPECT_EQ(bench.tally.skippedCount, 1);
        EXPECT_TRUE(bench.contents().empty());
        EXPECT_EQ(bench.tally.downloadCount + bench.tally.errorCount, 0);
        EXPECT_TRUE(bench.tally.stylesheetList.empty() && bench.tally.scriptList.empty());
        break;
      case Outcome::TooLong:
        EXPECT_EQ(bench.log.lines, (std::vector<LoggedLine>{{"遭遇未知错误 " + abs, LogColour::Red}}));
        EXPECT_EQ(bench.tally.errorCount, 1);
        EXPECT_TRUE(bench.contents().empty());
        break;
      case Outcome::Failed:
        // No folder is made for a file that did not arrive.
        ASSERT_EQ(bench.log.lines.size(), 4u);
        EXPECT_EQ(bench.log.lines[0], (LoggedLine{"正在下载 " + c.cutEntry, LogColour::Red}));
        EXPECT_EQ(bench.log.lines[1], (LoggedLine{"网络地址 " + abs, LogColour::Black}));
        EXPECT_EQ(bench.log.lines[2], (LoggedLine{"下载 " + abs + " 失败", LogColour::Orange}));
        EXPECT_EQ(bench.log.lines[3], (LoggedLine{"原因: HTTP 404", LogColour::Grey}));
        EXPECT_EQ(bench.tally.errorCount, 1);
        EXPECT_EQ(bench.tally.downloadCount, 0);
        EXPECT_FALSE(pathExists(hostFolderOf(bench) + c.serverPath.substr(1)));
        EXPECT_TRUE(filesBelow(bench.folder).empty());  // no file, no temporary, no file list
        break;
    }
  }
}

TEST_F(BatchDownload, StoredMaterialsAreCountedListedAndRecordedForReanalysis) {
  CaptureBench bench;
  ResourceList list{"img/a.gif", "/css/main.CSS", "js/app.js#top", "missing.gif"};
  downloadBatch(bench.context, list, base());

  const std::string root = server.baseUrl();
  const std::string host = hostFolderOf(bench);
  EXPECT_EQ(fileText(host + "x/img/a.gif"), "GIF-a");
  EXPECT_EQ(fileText(host + "css/main.CSS"), "body{}");
  EXPECT_EQ(fileText(host + "x/js/app.js"), "run();");
  // An error page is no material: a failure with its reason, not a stored file.
  EXPECT_FALSE(pathExists(host + "x/missing.gif"));
  const std::vector<LoggedLine> lastTwo(bench.log.lines.end() - 2, bench.log.lines.end());
  EXPECT_EQ(lastTwo, (std::vector<LoggedLine>{{"下载 " + root + "/x/missing.gif 失败", LogColour::Orange},
                                              {"原因: HTTP 404", LogColour::Grey}}));
  EXPECT_EQ(bench.tally.downloadCount, 3);
  EXPECT_EQ(bench.tally.errorCount, 1);
  EXPECT_EQ(bench.tally.totalBytes, 5 + 6 + 6);
  EXPECT_EQ(bench.tally.stylesheetList, (std::vector<std::string>{root + "/css/main.CSS"}));
  EXPECT_EQ(bench.tally.scriptList, (std::vector<std::string>{root + "/x/js/app.js"}));
  EXPECT_EQ(bench.fileList(), root + "/x/img/a.gif\r\n" + root + "/css/main.CSS\r\n" + root +
                                  "/x/js/app.js\r\n");
}

// A stylesheet or script met again is neither fetched nor recorded for re-reading again.
TEST_F(BatchDownload, TheSameAddressTwiceIsStoredOnceAndRecordedOnce) {
  CaptureBench bench;
  ResourceList list{"css/s.css", "js/app.js", "css/s.css", "js/app.js"};
  downloadBatch(bench.context, list, base());
  ResourceList later{"s.css"};  // the same address, met from another base in a later batch
  downloadBatch(bench.context, later, server.baseUrl() + "/x/css/other.css");

  const std::string css = server.baseUrl() + "/x/css/s.css";
  const std::string js = server.baseUrl() + "/x/js/app.js";
  const std::string path = hostFolderOf(bench) + "x/css/s.css";
  EXPECT_EQ(bench.log.lines.back(), (LoggedLine{path + " 已存在", LogColour::Black}));
  EXPECT_EQ(bench.tally.stylesheetList, (std::vector<std::string>{css}));
  EXPECT_EQ(bench.tally.scriptList, (std::vector<std::string>{js}));
  EXPECT_EQ(bench.tally.downloadCount, 2);
  EXPECT_EQ(bench.tally.errorCount, 0);
  EXPECT_EQ(bench.fileList(), css + "\r\n" + js + "\r\n");
  EXPECT_EQ(server.requestedPaths(), (std::vector<std::string>{"/x/css/s.css", "/x/js/app.js"}));
}

// A failed stylesheet is recorded too (the re-analysis reads it as the empty text), once; a
// second mention neither asks the server again nor is counted twice: one request, one failure,
// and a grey line for the mention after it.
TEST_F(BatchDownload, AFailedAddressIsRequestedOnceAndCountedOnce) {
  CaptureBench bench;
  server.serveText("/x/gone.css", "no", "text/html", 404);
  ResourceList list{"gone.css", "gone.css"};
  downloadBatch(bench.context, list, base());

  const std::string abs = server.baseUrl() + "/x/gone.css";
  int failures = 0;
  for (const LoggedLine& line : bench.log.lines) {
    if (line.message == "下载 " + abs + " 失败") ++failures;
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(bench.tally.errorCount, 1);
  EXPECT_EQ(bench.log.lines.back(),
            (LoggedLine{"已失败过, 不再重复计数 " + abs, LogColour::Grey}));
  EXPECT_EQ(bench.tally.stylesheetList, (std::vector<std::string>{abs}));
  EXPECT_EQ(server.requestedPaths(), (std::vector<std::string>{"/x/gone.css"}));
}

// One address spelled many ways is one request, whether the transfers run ahead or not: the
// ledger knows a transfer by the address as a browser requests it. (The query of a material
// is cut before it is resolved, so "?v=N" names the same file; a fragment is never sent.)
TEST_F(BatchDownload, EverySpellingOfOneAddressIsOneRequest) {
  server.serveText("/x/same.gif", "GIF-same", "image/gif");
  const std::string root = server.baseUrl();
  ResourceList list;
  for (int n = 0; list.size() < 10000; ++n) {
    const std::string serial = std::to_string(n);
    for (const std::string& spelling :
         {std::string("same.gif"), std::string("./same.gif"), std::string("q/../same.gif"),
          std::string("/x/same.gif"), root + "/x/same.gif", "same.gif?v=" + serial,
          "same.gif#f" + serial, "HTTP://" + server.hostAndPort() + "/x/./same.gif"})
      list.push_back(spelling);
  }
  list.push_back("gone.gif");
  list.push_back("q/./../gone.gif");
  server.serveText("/x/gone.gif", "no", "text/html", 404);

  for (const bool runAhead : {false, true}) {
    SCOPED_TRACE(runAhead ? "running ahead" : "one at a time");
    CaptureBench bench;
    FetchLedger ledger(bench.pool, bench.folder, runAhead);
    StoreContext context{bench.folder, bench.context.fileListPath, bench.tally, bench.log,
                         ledger,       bench.settings,           &bench.stop};
    const std::size_t requestsBefore = server.requestedPaths().size();
    ResourceList entries = list;
    downloadBatch(context, entries, base());

    const std::vector<std::string> all = server.requestedPaths();
    const std::vector<std::string> requested(all.begin() + static_cast<long>(requestsBefore),
                                             all.end());
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "/x/same.gif"), 1);
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "/x/gone.gif"), 1);
    EXPECT_EQ(requested.size(), 2u);
    EXPECT_EQ(bench.tally.downloadCount, 1);
    EXPECT_EQ(bench.tally.errorCount, 1);  // the failed one is counted once, for its request
    EXPECT_EQ(fileText(hostFolderOf(bench) + "x/same.gif"), "GIF-same");
    EXPECT_EQ(filesBelow(hostFolderOf(bench)), std::vector<std::string>{"x/same.gif"});
  }
}

TEST_F(BatchDownload, WithTheSkipSwitchOffOnlyUrlFilesAreSkipped) {
  for (const char* path : {"/x/about.html", "/x/news.php", "/x/2.0/page"})
    server.serveText(path, "text of a page");
  CaptureBench bench;
  bench.setOption(keys::kSkipSuffixSwitch, false);
  ResourceList list{"about.html", "news.php", "2.0/page", "x.url", "index"};
  downloadBatch(bench.context, list, base());

  const std::string host = hostFolderOf(bench);
  EXPECT_TRUE(pathExists(host + "x/about.html"));
  EXPECT_TRUE(pathExists(host + "x/news.php"));
  EXPECT_TRUE(pathExists(host + "x/2.0/page"));
  EXPECT_EQ(bench.tally.downloadCount, 3);
  EXPECT_FALSE(wasRequested("/x/x.url"));
}

TEST_F(BatchDownload, ThePageItselfIsAlreadyThere) {
  CaptureBench bench;
  bench.setOption(keys::kSkipSuffixSwitch, false);
  savePage(bench.context, base(), {true, "<html></html>", ""});
  ResourceList list{"p.html"};
  downloadBatch(bench.context, list, base());

  EXPECT_EQ(bench.log.lines.back(),
            (LoggedLine{hostFolderOf(bench) + "x/p.html 已存在", LogColour::Black}));
  EXPECT_EQ(bench.tally.downloadCount, 1);
  EXPECT_FALSE(wasRequested("/x/p.html"));
}

TEST_F(BatchDownload, AnExistingFileIsNeverFetchedNorOverwritten) {
  CaptureBench bench;
  const std::string path = hostFolderOf(bench) + "x/img/a.gif";
  std::filesystem::create_directories(hostFolderOf(bench) + "x/img");
  ASSERT_TRUE(appendToFile(path, "earlier"));

  ResourceList list{"img/a.gif"};
  downloadBatch(bench.context, list, base());
  EXPECT_EQ(fileText(path), "earlier");
  EXPECT_EQ(bench.log.lines.back(), (LoggedLine{path + " 已存在", LogColour::Black}));
  EXPECT_EQ(bench.tally.downloadCount + bench.tally.errorCount, 0);
  EXPECT_FALSE(wasRequested("/x/img/a.gif"));
}

TEST_F(BatchDownload, AFetchWithoutResponseWritesNothingAndCountsAnError) {
  int closedPort = 0;
  {
    FixtureServer gone;
    closedPort = gone.port();
  }
  CaptureBench bench;
  const std::string abs = "http://127.0.0.1:" + std::to_string(closedPort) + "/a.gif";
  ResourceList list{abs};
  downloadBatch(bench.context, list, base());

  const std::vector<LoggedLine> lastTwo(bench.log.lines.end() - 2, bench.log.lines.end());
  EXPECT_EQ(lastTwo, (std::vector<LoggedLine>{{"下载 " + abs + " 失败", LogColour::Orange},
                                              {"原因: 连接被拒绝", LogColour::Grey}}));
  EXPECT_EQ(bench.tally.errorCount, 1);
  EXPECT_EQ(bench.tally.downloadCount, 0);
  EXPECT_TRUE(filesBelow(bench.folder).empty());  // no material, no temporary, no file list
}

TEST_F(BatchDownload, DirectoryProblemsAreReportedAndTheWriteFails) {
  struct Case {
    std::string label;
    std::string directoryPiece;  // between the host and the material "a.gif"
    bool fileInPlaceOfHost;      // a plain file where the host directory goes
    std::string expectedLine;
    int moveError;               // why the body cannot be put in place
  };
  const std::vector<Case> cases = {
      {"bad path name", std::string(300, 'd') + "/", false, "创建目录失败 ", ENAMETOOLONG},
      {"other code", "", true,
       "创建目录未知的值 Code:" + std::to_string(kDirectoryErrnoBase + ENOTDIR) + " ", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CaptureBench bench;
    const std::string host = hostFolderOf(bench);
    if (c.fileInPlaceOfHost) {
      ASSERT_TRUE(appendToFile(host.substr(0, host.size() - 1), "x"));
    }
    server.serveText("/" + c.directoryPiece + "a.gif", "GIF", "image/gif");
    const std::string abs = server.baseUrl() + "/" + c.directoryPiece + "a.gif";

    ResourceList list{"a.gif"};
    downloadBatch(bench.context, list, server.baseUrl() + "/" + c.directoryPiece + "p.html");
    const std::vector<LoggedLine> expected = {
        {"正在下载 a.gif", LogColour::Red},
        {"网络地址 " + abs, LogColour::Black},
        {c.expectedLine + host + c.directoryPiece, LogColour::Red},
        {"下载 " + abs + " 失败", LogColour::Orange},
        {std::string("原因: 写入失败: ") + std::strerror(c.moveError), LogColour::Grey},
    };
    EXPECT_EQ(bench.log.lines, expected);
    EXPECT_EQ(bench.tally.errorCount, 1);
    EXPECT_EQ(bench.tally.downloadCount, 0);
    EXPECT_EQ(bench.fileList(), "");
  }
}

TEST_F(BatchDownload, AnExistingDirectoryGivesNoDirectoryLine) {
  CaptureBench bench;
  ResourceList list{"img/a.gif", "img/b.gif"};
  downloadBatch(bench.context, list, base());
  int directoryLines = 0;
  for (const LoggedLine& line : bench.log.lines)
    if (startsWith(line.message, "创建目录成功 ")) ++directoryLines;
  EXPECT_EQ(directoryLines, 1);
  EXPECT_EQ(bench.tally.downloadCount, 2);
}

// Addresses whose pieces step up or in place must never put a file outside the capture
// folder, however they are written. A "." piece names the folder it stands in and a ".."
// piece steps back one folder, never above the host folder, as the browser resolves the same
// address and as the request goes out: each file lies where its address leads.
TEST_F(BatchDownload, NoAddressWritesOutsideTheCaptureFolder) {
  const std::string outer = test::makeScratchFolder("outer");
  const std::string folder = outer + "a/b/capture/";
  std::filesystem::create_directories(folder);
  CaptureBench bench(folder);
  bench.setOption(keys::kSkipSuffixSwitch, false);  // lets a name ".." through the filters

  struct Case {
    std::string entry;
    std::string requested;  // the path on the request line
    std::string stored;     // below the host folder
  };
  const std::string root = server.baseUrl();
  const std::vector<Case> cases = {
      {root + "/../../x/a.gif", "/x/a.gif", "x/a.gif"},
      {root + "/x/../../../y/b.gif", "/y/b.gif", "y/b.gif"},
      {root + "/./c.gif", "/c.gif", "c.gif"},
      {root + "/w/.", "/w/", "w/_"},
      {root + "/z/..", "/", "z/__"},
      {"../../../../../d.gif", "/d.gif", "d.gif"},
      {"./././e.gif", "/x/e.gif", "x/e.gif"},
      {"q/./r/../../s/./t.gif", "/x/s/t.gif", "x/s/t.gif"},
      // Encoded dots are ordinary characters of a local name; the request is the browser's,
      // which reads them as dots.
      {root + "/%2e%2e/%2E%2E/f.gif", "/f.gif", "%2e%2e/%2E%2E/f.gif"},
  };
  ResourceList list;
  for (const Case& c : cases) {
    server.serveText(c.requested, "bytes of " + c.requested, "image/gif");
    list.push_back(c.entry);
  }
  downloadBatch(bench.context, list, base());

  for (const std::string& file : filesBelow(outer)) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(startsWith(file, "a/b/capture/"));
  }
  const std::string host = hostFolderOf(bench);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(fileText(host + c.stored), "bytes of " + c.requested);
    EXPECT_TRUE(wasRequested(c.requested));
    // The address logged is the one resolved, dots and all.
    if (startsWith(c.entry, root)) {
      const LoggedLine logged{"网络地址 " + c.entry, LogColour::Black};
      EXPECT_NE(std::find(bench.log.lines.begin(), bench.log.lines.end(), logged),
                bench.log.lines.end());
    }
  }
  EXPECT_EQ(bench.tally.errorCount, 0);
  EXPECT_EQ(bench.tally.downloadCount, static_cast<int>(cases.size()));
}

// A local process that swaps a folder of the capture for a link to an outside folder while a
// material streams never gets the material carried out: the publication finds the link and
// fails with its reason, counted as an error. The staging folder is reached through its own
// descriptor, so swapping it changes nothing.
TEST_F(BatchDownload, AFolderSwappedForALinkBeforePublishingKeepsTheMaterialInside) {
  struct Case {
    std::string label;
    std::function<std::string(const CaptureBench&)> swapped;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"the material's folder",
       [this](const CaptureBench& bench) { return hostFolderOf(bench) + "x/img"; }, false},
      {"the host folder", [this](const CaptureBench& bench) { return hostFolderOf(bench); },
       false},
      {"the capture folder", [](const CaptureBench& bench) { return bench.folder; }, false},
      {"the staging folder",
       [](const CaptureBench& bench) {
         for (const auto& entry : std::filesystem::directory_iterator(bench.folder))
           if (startsWith(entry.path().filename().string(), kStagingPrefix))
             return entry.path().string();
         return std::string("no staging folder");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string outside = test::makeScratchFolder("outside");
    CaptureBench bench;
    const std::string capture = bench.folder;
    const std::string host = hostFolderOf(bench);
    test::SwapAtPublish swap([&] { return c.swapped(bench); }, outside);
    ResourceList list{"img/a.gif"};
    downloadBatch(bench.context, list, base());

    EXPECT_TRUE(swap.swapped());
    EXPECT_EQ(test::filesAndLinksBelow(outside), std::vector<std::string>{});
    const std::string abs = server.baseUrl() + "/x/img/a.gif";
    if (c.stored) {
      EXPECT_EQ(fileText(host + "x/img/a.gif"), "GIF-a");
      EXPECT_EQ(bench.tally.downloadCount, 1);
      continue;
    }
    const std::vector<LoggedLine> lastTwo(bench.log.lines.end() - 2, bench.log.lines.end());
    EXPECT_EQ(lastTwo, (std::vector<LoggedLine>{{"下载 " + abs + " 失败", LogColour::Orange},
                                                {"原因: 文件夹被替换为链接", LogColour::Grey}}));
    EXPECT_EQ(bench.tally.errorCount, 1);
    EXPECT_EQ(bench.tally.downloadCount, 0);
    EXPECT_EQ(bench.tally.totalBytes, 0);
    EXPECT_TRUE(bench.tally.localFileOf.empty());
  }
}

// A link put where the capture is about to make a folder is never made into, nor written
// through: the material fails with its reason before it is fetched (so no folder is made for
// it), and nothing appears where the link points, even a link that points back inside.
TEST_F(BatchDownload, ALinkWhereAFolderGoesIsNeverFollowed) {
  struct Case {
    std::string label;
    std::string linkAt;  // below the host folder; "" is the host folder itself
    bool pointsInside;
  };
  const std::vector<Case> cases = {
      {"at the host folder", "", false},
      {"at a folder below it", "x", false},
      {"at the material's own folder", "x/img", false},
      {"pointing back inside", "x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string outside = test::makeScratchFolder("outside");
    CaptureBench bench;
    const std::string host = hostFolderOf(bench);
    const std::string target = c.pointsInside ? bench.folder + "elsewhere" : outside;
    std::filesystem::create_directories(target);
    const std::string link = c.linkAt.empty() ? host.substr(0, host.size() - 1) : host + c.linkAt;
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    std::filesystem::create_directory_symlink(target, link);
    ResourceList list{"img/a.gif"};
    downloadBatch(bench.context, list, base());

    const std::string abs = server.baseUrl() + "/x/img/a.gif";
    const std::vector<LoggedLine> expected = {
        {"正在下载 img/a.gif", LogColour::Red},
        {"网络地址 " + abs, LogColour::Black},
        {"下载 " + abs + " 失败", LogColour::Orange},
        {"原因: 文件夹被替换为链接", LogColour::Grey},
    };
    EXPECT_EQ(bench.log.lines, expected);
    EXPECT_EQ(bench.tally.errorCount, 1);
    EXPECT_EQ(bench.tally.downloadCount, 0);
    EXPECT_FALSE(wasRequested("/x/img/a.gif"));
    EXPECT_EQ(test::filesAndLinksBelow(target), std::vector<std::string>{});
    EXPECT_EQ(bench.fileList(), "");
  }
}

TEST_F(BatchDownload, AStopBeforeAnEntryLeavesTheBatch) {
  CaptureBench bench;
  bench.stop = true;
  ResourceList list{"img/a.gif", "css/s.css"};
  downloadBatch(bench.context, list, base());
  EXPECT_TRUE(bench.log.lines.empty());
  EXPECT_TRUE(server.requestedPaths().empty());
}

// The handlers below use the bench, so their server is declared after it and stops first.
TEST_F(BatchDownload, AStoppedTransferLeavesNoPartialFile) {
  CaptureBench bench;
  FixtureServer slow;
  // Sends chunks until the client goes away; the stop is requested once the first is out.
  slow.serveHandler("/x/big.bin", [&bench](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/octet-stream",
        [&bench, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
          const std::string chunk(64 * 1024, 'b');
          if (!sink.write(chunk.data(), chunk.size())) return false;
          if (++sent == 1) bench.stop = true;
          if (sent == 400) sink.done();
          return true;
        });
  });
  ResourceList list{"big.bin", "img/a.gif"};
  downloadBatch(bench.context, list, slow.baseUrl() + "/x/p.html");

  const std::string abs = slow.baseUrl() + "/x/big.bin";
  const std::vector<LoggedLine> lastTwo(bench.log.lines.end() - 2, bench.log.lines.end());
  EXPECT_EQ(lastTwo, (std::vector<LoggedLine>{{"下载 " + abs + " 失败", LogColour::Orange},
                                              {"原因: 已停止", LogColour::Grey}}));
  EXPECT_EQ(bench.tally.downloadCount, 0);
  EXPECT_EQ(bench.tally.errorCount, 1);
  EXPECT_TRUE(filesBelow(bench.folder).empty());  // neither big.bin nor its temporary file
  EXPECT_EQ(slow.requestedPaths(), (std::vector<std::string>{"/x/big.bin"}));
}

TEST_F(BatchDownload, TheSkipListIsReadAnewForEveryEntry) {
  CaptureBench bench;
  FixtureServer site;
  // The settings change while the batch runs, as when the settings window is used meanwhile.
  site.serveHandler("/x/first.gif", [&bench](const httplib::Request&, httplib::Response& response) {
    bench.setOption(keys::kSkipSuffixSwitch, false);
    response.set_content("first", "image/gif");
  });
  site.serveText("/x/about.html", "about");
  ResourceList list{"about.html", "first.gif", "about.html"};
  downloadBatch(bench.context, list, site.baseUrl() + "/x/p.html");
  EXPECT_EQ(bench.tally.downloadCount, 2);
  EXPECT_TRUE(pathExists(bench.folder + "127.0.0.1_" + std::to_string(site.port()) +
                         "/x/about.html"));
}

// A stylesheet of the fixture site names its neighbours through "." and ".." pieces; each file
// lands where the browser would have fetched it from, and ".." never climbs above the host.
TEST(BatchDownloadDots, AStylesheetsDotPiecesLeadWhereTheBrowserGoes) {
  FixtureServer server("dots");
  CaptureBench bench;
  const std::string root = server.baseUrl();
  // The entries as the bracket pattern finds them in theme/x.css, then in theme/fonts/f.css,
  // each resolved against the address its stylesheet was fetched from.
  ResourceList fromTheme{"./fonts/f.css", "img/../../../../up.gif", "./img/./logo.gif"};
  downloadBatch(bench.context, fromTheme, root + "/theme/x.css");
  ResourceList fromFonts{"./face.woff", "../img/c.gif"};
  downloadBatch(bench.context, fromFonts, root + "/theme/./fonts/f.css");

  const std::string host = "127.0.0.1_" + std::to_string(server.port()) + "/";
  for (const char* file : {"theme/fonts/f.css", "up.gif", "theme/img/logo.gif",
                           "theme/fonts/face.woff", "theme/img/c.gif"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(fileText(bench.folder + host + file),
              fileText(test::fixturePath(std::string("dots/") + file)));
  }
  EXPECT_EQ(bench.contents(),
            (std::vector<std::string>{host, host + "theme/", host + "theme/fonts/",
                                      host + "theme/fonts/f.css", host + "theme/fonts/face.woff",
                                      host + "theme/img/", host + "theme/img/c.gif",
                                      host + "theme/img/logo.gif", host + "up.gif",
                                      "下载文件列表.txt"}));
  EXPECT_EQ(server.requestedPaths(),
            (std::vector<std::string>{"/theme/fonts/f.css", "/up.gif", "/theme/img/logo.gif",
                                      "/theme/fonts/face.woff", "/theme/img/c.gif"}));
  EXPECT_EQ(bench.tally.errorCount, 0);
  // The stylesheet is recorded under the address as resolved, dots and all: the re-analysis
  // resolves its references against that address.
  EXPECT_EQ(bench.tally.stylesheetList,
            (std::vector<std::string>{root + "/theme/./fonts/f.css"}));
}

void serveFixtureEncoded(FixtureServer& server, const std::string& path,
                         const std::string& fixture, const std::string& encoding) {
  const std::string bytes = fileText(test::fixturePath(fixture));
  server.serveHandler(path, [bytes, encoding](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", encoding);
    res.set_content(bytes, "application/octet-stream");
  });
}

// A material cut by a limit is a failure naming the limit, and leaves no file behind: neither
// under its name nor a part of it anywhere in the capture folder.
TEST(BatchDownloadLimits, AMaterialOverALimitFailsAndLeavesNoFile) {
  FixtureServer server;
  serveFixtureEncoded(server, "/bomb.bin", "fetch/zeros-20m.gz", "gzip");
  serveFixtureEncoded(server, "/bomb-twice.bin", "fetch/zeros-20m.gz.gz", "gzip, gzip");
  server.serveText("/large.bin", std::string((2 << 20) + 1, 'L'), "application/octet-stream");
  server.serveDribble("/slow.bin");
  PoolOptions options;
  options.limits.maxSeconds = 1;
  options.limits.maxBytes = std::int64_t{2} << 20;
  options.limits.maxDecodedRatio = 100;
  struct Case {
    std::string name;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"bomb.bin", "解压后大小超过传输大小的 100 倍"},
      {"bomb-twice.bin", "解压后大小超过传输大小的 100 倍"},
      {"large.bin", "超过单个文件最大大小 2 MB"},
      {"slow.bin", "超过单个传输最长时间 1 秒"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureBench bench(test::makeScratchFolder("capture"), options);
    ResourceList list{c.name};
    downloadBatch(bench.context, list, server.baseUrl() + "/p.html");
    const std::string abs = server.baseUrl() + "/" + c.name;
    const std::vector<LoggedLine> lastTwo(bench.log.lines.end() - 2, bench.log.lines.end());
    EXPECT_EQ(lastTwo, (std::vector<LoggedLine>{{"下载 " + abs + " 失败", LogColour::Orange},
                                                {"原因: " + c.reason, LogColour::Grey}}));
    EXPECT_EQ(bench.tally.errorCount, 1);
    EXPECT_EQ(bench.tally.downloadCount, 0);
    EXPECT_TRUE(filesBelow(bench.folder).empty());
  }
}

}  // namespace
}  // namespace qz

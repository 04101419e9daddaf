#include "store/page_save.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/stored_file.h"
#include "store_test_kit.h"
#include "support/fixture_server.h"

namespace qz {
namespace {

using test::CaptureBench;
using test::fileText;
using test::LoggedLine;

const FetchResult kSmallPage{true, "<html></html>", ""};

TEST(SavePage, StoresThePageUnderItsMirroredPath) {
  struct Case {
    std::string address;
    std::string stored;  // relative to the capture folder
  };
  const std::vector<Case> cases = {
      {"http://news.example.com", "news.example.com/index.htm"},
      {"http://news.example.com/", "news.example.com/index.htm"},
      {"http://news.example.com/a/b/page.html", "news.example.com/a/b/page.html"},
      {"http://news.example.com/index.php", "news.example.com/index.php"},
      {"http://news.example.com/show.php?id=5", "news.example.com/show.php_id=5.htm"},
      {"http://news.example.com/list?page=2", "news.example.com/list_page=2/index.htm"},
      {"http://news.example.com:8080/a/", "news.example.com_8080/a/index.htm"},
      {"http://news.example.com/2.0/page", "news.example.com/2.0/page/page"},
      {"http://news.example.com//a//b.html", "news.example.com/a/b.html"},
      {"http://news.example.com/a/b.c//", "news.example.com/a/b.c/index.htm"},
      // Never outside the capture folder, and never a directory in place of the page.
      {"http://news.example.com/../../up.html", "news.example.com/up.html"},
      {"http://news.example.com/a/./b/../page.html", "news.example.com/a/page.html"},
      {"http://news.example.com/a/..", "news.example.com/a/__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    CaptureBench bench;
    savePage(bench.context, c.address, kSmallPage);
    EXPECT_EQ(bench.tally.savedPagePath, bench.folder + c.stored);
    EXPECT_EQ(fileText(bench.folder + c.stored), kSmallPage.body);
    EXPECT_EQ(bench.tally.errorCount, 0);
  }
}

TEST(SavePage, ReportsCountsAndListsAStoredPage) {
  CaptureBench bench;
  const std::string address = "http://news.example.com/a/page.html";
  const std::string directory = bench.folder + "news.example.com/a/";
  savePage(bench.context, address, {true, "line one\nline two", ""});

  const std::vector<LoggedLine> expected = {
      {"正在下载 " + address, LogColour::Red},
      {"保存文件名 page.html", LogColour::Black},
      {"创建目录成功 " + directory, LogColour::Black},
      {"下载 " + address + " 成功", LogColour::Black},
      {"保存为 " + directory + "page.html", LogColour::Black},
  };
  EXPECT_EQ(bench.log.lines, expected);
  EXPECT_EQ(fileText(directory + "page.html"), "line one\r\nline two");
  EXPECT_EQ(bench.tally.downloadCount, 1);
  EXPECT_EQ(bench.tally.totalBytes, 18);  // the stored bytes, after normalisation
  EXPECT_EQ(bench.fileList(), address + "\r\n");
}

TEST(SavePage, AddsTheSchemeBeforeNamingThePage) {
  CaptureBench bench;
  savePage(bench.context, "news.example.com/p.html", kSmallPage);
  EXPECT_EQ(bench.log.lines.front().message, "正在下载 news.example.com/p.html");
  EXPECT_EQ(bench.fileList(), "http://news.example.com/p.html\r\n");
}

// The page is written as received, its line breaks normalised, whatever the local-view
// setting: pointing its references at the captured files is a later step of the capture.
TEST(SavePage, WritesThePageAsReceivedWithNormalisedLineBreaks) {
  const std::string page =
      "<img src=\"/img/a.gif\"><a href=\"/\">home</a>\n"
      "<script src=\"//cdn.example/x.js\"></script>\r"
      "<br/><img src='/b.gif'><img src=/c.gif>";
  const std::string stored =
      "<img src=\"/img/a.gif\"><a href=\"/\">home</a>\r\n"
      "<script src=\"//cdn.example/x.js\"></script>\r\n"
      "<br/><img src='/b.gif'><img src=/c.gif>";
  for (bool localView : {true, false}) {
    SCOPED_TRACE(localView);
    CaptureBench bench;
    bench.setOption(keys::kLocalView, localView);
    savePage(bench.context, "http://h.example/p.html", {true, page, ""});
    EXPECT_EQ(fileText(bench.tally.savedPagePath), stored);
  }
}

TEST(SavePage, StoresTheTextUpToItsFirstZeroByte) {
  CaptureBench bench;
  savePage(bench.context, "http://h.example/p.html", {true, std::string("abc\0def", 7), ""});
  EXPECT_EQ(fileText(bench.tally.savedPagePath), "abc");
  EXPECT_EQ(bench.tally.totalBytes, 3);
}

TEST(SavePage, AResponseCountsEvenWhenEmptyAFailedFetchNever) {
  struct Case {
    std::string label;
    FetchResult page;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"empty response", {true, "", ""}, true},
      {"no response", {false, "", "连接被拒绝"}, false},
      {"error status", {false, "", "HTTP 404"}, false},
      {"no reason given", {false, "", ""}, false},
  };
  const std::string address = "http://h.example/p.html";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CaptureBench bench;
    savePage(bench.context, address, c.page);
    const std::string path = bench.folder + "h.example/p.html";
    EXPECT_EQ(pathExists(path), c.stored);
    EXPECT_EQ(bench.tally.downloadCount, c.stored ? 1 : 0);
    EXPECT_EQ(bench.tally.errorCount, c.stored ? 0 : 1);
    EXPECT_EQ(bench.tally.savedPagePath, c.stored ? path : "");
    EXPECT_EQ(bench.fileList(), c.stored ? address + "\r\n" : "");
    if (!c.stored) {
      const std::string reason = c.page.failureReason.empty() ? "未知" : c.page.failureReason;
      const std::vector<LoggedLine> lastTwo(bench.log.lines.end() - 2, bench.log.lines.end());
      EXPECT_EQ(lastTwo, (std::vector<LoggedLine>{{"下载 " + address + " 失败", LogColour::Red},
                                                  {"原因: " + reason, LogColour::Grey}}));
    }
  }
}

// The page of a capture comes through the ledger; an error status there is a failed page, and
// no folder is made for a page that did not arrive.
TEST(SavePage, APageAnsweredWithAnErrorStatusIsAFailureWithItsReason) {
  test::FixtureServer server;
  server.serveText("/p.html", "<h1>Not Found</h1>", "text/html", 404);
  CaptureBench bench;
  const std::string address = server.baseUrl() + "/p.html";
  const FetchResult page = bench.ledger.body(address);
  savePage(bench.context, address, page);

  const std::string directory = bench.folder + "127.0.0.1_" + std::to_string(server.port()) + "/";
  const std::vector<LoggedLine> expected = {
      {"正在下载 " + address, LogColour::Red},
      {"保存文件名 p.html", LogColour::Black},
      {"下载 " + address + " 失败", LogColour::Red},
      {"原因: HTTP 404", LogColour::Grey},
  };
  EXPECT_EQ(bench.log.lines, expected);
  EXPECT_FALSE(pathExists(directory));
  EXPECT_EQ(bench.tally.errorCount, 1);
  EXPECT_EQ(bench.tally.downloadCount, 0);
  EXPECT_EQ(bench.tally.savedPagePath, "");
  EXPECT_EQ(bench.fileList(), "");
}

TEST(SavePage, NeverOverwritesAnExistingFile) {
  CaptureBench bench;
  const std::string path = bench.folder + "h.example/p.html";
  std::filesystem::create_directories(bench.folder + "h.example");
  ASSERT_TRUE(appendToFile(path, "earlier"));

  savePage(bench.context, "http://h.example/p.html", kSmallPage);
  EXPECT_EQ(fileText(path), "earlier");
  EXPECT_EQ(bench.log.lines.back(), (LoggedLine{path + " 已存在", LogColour::Black}));
  EXPECT_EQ(bench.tally.downloadCount + bench.tally.errorCount, 0);
  EXPECT_EQ(bench.tally.savedPagePath, "");
  EXPECT_EQ(bench.fileList(), "");
}

TEST(SavePage, AnUncreatableDirectoryMakesTheWriteFail) {
  CaptureBench bench;
  ASSERT_TRUE(appendToFile(bench.folder + "h.example", "a file where the directory goes"));
  savePage(bench.context, "http://h.example/p.html", kSmallPage);
  const std::vector<LoggedLine> lastTwo(bench.log.lines.end() - 2, bench.log.lines.end());
  EXPECT_EQ(lastTwo, (std::vector<LoggedLine>{{"下载 http://h.example/p.html 失败", LogColour::Red},
                                              {std::string("原因: 写入失败: ") +
                                                   std::strerror(ENOTDIR),
                                               LogColour::Grey}}));
  EXPECT_EQ(bench.tally.errorCount, 1);
  EXPECT_EQ(bench.tally.downloadCount, 0);
}

// The page, written and about to be published when a folder of the capture is swapped for a
// link to an outside folder, or finding a link where its folder goes, is never written
// through the link: a failure with its reason, counted, and nothing outside.
TEST(SavePage, AFolderThatIsALinkIsNeverWrittenThrough) {
  struct Case {
    std::string label;
    std::string folder;  // relative to the capture folder; "" is the capture folder itself
    bool swappedAtPublish;  // else the link is there before the page's folder is made
  };
  const std::vector<Case> cases = {
      {"the page's folder swapped", "news.example.com/a", true},
      {"the host folder swapped", "news.example.com", true},
      {"the capture folder swapped", "", true},
      {"a link where the host folder goes", "news.example.com", false},
      {"a link where the page's folder goes", "news.example.com/a", false},
  };
  const std::string address = "http://news.example.com/a/page.html";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string outside = test::makeScratchFolder("outside");
    CaptureBench bench;
    const std::string folder = bench.folder + c.folder;
    std::optional<test::SwapAtPublish> swap;
    if (c.swappedAtPublish) {
      swap.emplace(folder, outside);
    } else {
      std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
      std::filesystem::create_directory_symlink(outside, folder);
    }
    savePage(bench.context, address, kSmallPage);

    EXPECT_TRUE(!swap || swap->swapped());
    EXPECT_EQ(test::filesAndLinksBelow(outside), std::vector<std::string>{});
    const std::vector<LoggedLine> lastTwo(bench.log.lines.end() - 2, bench.log.lines.end());
    EXPECT_EQ(lastTwo, (std::vector<LoggedLine>{{"下载 " + address + " 失败", LogColour::Red},
                                                {"原因: 文件夹被替换为链接", LogColour::Grey}}));
    EXPECT_EQ(bench.tally.errorCount, 1);
    EXPECT_EQ(bench.tally.downloadCount, 0);
    EXPECT_EQ(bench.tally.savedPagePath, "");
  }
}

// The store's own writes, a new file and the local view's replacement of one, refuse a
// folder swapped for a link between the write and the publication, and leave no temporary
// file behind in the folder written in.
TEST(StoredFile, AFolderSwappedForALinkBeforePublishingIsNeverFollowed) {
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "storing");
    const std::string outside = test::makeScratchFolder("outside");
    const std::string folder = test::makeScratchFolder("capture");
    std::filesystem::create_directories(folder + "h/css");
    if (replacing) {
      ASSERT_TRUE(appendToFile(folder + "h/css/s.css", "old"));
    }
    test::SwapAtPublish swap(folder + "h/css", outside);
    errno = 0;
    const bool written =
        replacing ? replaceOwnFile(folder, folder + "h/css/s.css",
                                   [](int fd) { return writeToDescriptor(fd, "new"); })
                  : storeBytes(folder, folder + "h/css/s.css", "new").outcome ==
                        StoreOutcome::Written;
    EXPECT_FALSE(written);
    EXPECT_EQ(writeFailureReason(), "文件夹被替换为链接");
    EXPECT_TRUE(swap.swapped());
    EXPECT_EQ(test::filesAndLinksBelow(outside), std::vector<std::string>{});
    EXPECT_EQ(test::filesAndLinksBelow(test::movedAside(folder + "h/css")),
              replacing ? std::vector<std::string>{"s.css"} : std::vector<std::string>{});
  }
}

// The last step of every store refuses a name that appeared after the existence check, so a
// racing writer's file is kept, and no temporary file is left beside it.
TEST(StoredFile, APublishedNameIsNeverReplaced) {
  const std::string folder = test::makeScratchFolder("race");
  ASSERT_TRUE(appendToFile(folder + "a.gif", "first"));
  const StoredFile second = storeBytes(folder, folder + "a.gif", "second");
  EXPECT_EQ(second.outcome, StoreOutcome::NameTaken);
  EXPECT_EQ(fileText(folder + "a.gif"), "first");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator{}), 1);
}

}  // namespace
}  // namespace qz

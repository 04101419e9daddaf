// Captures of several pages against a real HTTP server on 127.0.0.1: the order of the pages,
// one request per address across pages, robots.txt, the links between stored pages, and
// start pages that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "capture/capture_job.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::RecordingSink;

constexpr const char* kListPage =
    R"(<html><head><link rel="stylesheet" href="style.css"></head><body>Page 2 of the list.)"
    R"(<a href="/index.html">Home</a></body></html>)";

class MultiPageCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = std::make_unique<SettingsStore>(test::makeScratchFolder("settings") + "s.p");
    settings_->load();
    options_ = *settings_->current();
    options_.saveRoot = test::makeScratchFolder("save-root");
    server_.serveText("/list.php", kListPage);
  }

  void follow(int depth, int maxPages = kDefaultPageCap, bool robots = true) {
    options_.followLinksOption = depth > 0;
    options_.linkDepth = depth;
    options_.maxPages = maxPages;
    options_.robotsOption = robots;
  }

  bool capture(const std::vector<std::string>& paths) {
    settings_->useForThisRun(options_);
    job_ = CaptureJob{};
    job_.pageAddress = url(paths.front());
    for (std::size_t i = 1; i < paths.size(); ++i) job_.morePages.push_back(url(paths[i]));
    sink_ = std::make_unique<RecordingSink>();
    CaptureServices services{*settings_, *sink_, nullptr, nullptr, nullptr};
    return runCapture(job_, services);
  }

  std::string url(const std::string& path) const { return server_.baseUrl() + path; }
  std::string host() const { return "127.0.0.1_" + std::to_string(server_.port()) + "/"; }
  std::string stored(const std::string& relative) const {
    return readWholeFile(job_.captureFolder + host() + relative);
  }

  std::vector<std::string> linesStartingWith(const std::string& start) const {
    std::vector<std::string> found;
    for (const std::string& message : sink_->messagesOnly())
      if (message.starts_with(start)) found.push_back(message);
    return found;
  }
  long timesLogged(const std::string& message) const {
    const auto messages = sink_->messagesOnly();
    return std::count(messages.begin(), messages.end(), message);
  }
  std::map<std::string, int> requestCounts() const {
    std::map<std::string, int> counts;
    for (const std::string& path : server_.requestedPaths()) ++counts[path];
    return counts;
  }

  FixtureServer server_{"multi-page"};
  std::unique_ptr<SettingsStore> settings_;
  Settings options_;
  std::unique_ptr<RecordingSink> sink_;
  CaptureJob job_;
};

TEST_F(MultiPageCaptureTest, FollowsTheSitesLinksBreadthFirstRequestingEachAddressOnce) {
  follow(1);
  ASSERT_TRUE(capture({"/index.html"}));

  // The start page, its links in the order they stand, then its frame (found last); known
  // pages counted as they become known.
  const std::vector<std::string> expected = {
      "开始下载第 1/1 个页面 " + url("/index.html"),
      "开始下载第 2/7 个页面 " + url("/a.html"),
      "开始下载第 3/7 个页面 " + url("/b.html"),
      "开始下载第 4/7 个页面 " + url("/sub/c.html"),
      "开始下载第 5/7 个页面 " + url("/list.php?p=2"),
      "开始下载第 6/7 个页面 " + url("/notes.txt"),
      "开始下载第 7/7 个页面 " + url("/frame.html")};
  EXPECT_EQ(linesStartingWith("开始下载第 "), expected);

  // Every address once across all pages: the shared stylesheet and picture, the text file
  // that is both a material and a link, robots.txt; never what robots.txt refuses, what lies
  // two links away, or a link whose suffix names no page.
  const std::map<std::string, int> expectedRequests = {
      {"/index.html", 1}, {"/style.css", 1}, {"/img/logo.gif", 1}, {"/img/bg.gif", 1},
      {"/notes.txt", 1},  {"/robots.txt", 1}, {"/a.html", 1},      {"/b.html", 1},
      {"/sub/c.html", 1}, {"/list.php?p=2", 1}, {"/frame.html", 1}};
  EXPECT_EQ(requestCounts(), expectedRequests);

  // The shared stylesheet is stored, listed, counted and analysed once.
  EXPECT_EQ(timesLogged("正在分析 " + url("/style.css")), 1);
  const auto listed = splitText(readWholeFile(job_.fileListPath), "\r\n");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), url("/style.css")), 1);
  EXPECT_EQ(listed.size(), 10u);
  EXPECT_EQ(job_.tally.downloadCount, 10);
  EXPECT_EQ(job_.tally.errorCount, 0);
  for (const char* page : {"index.html", "a.html", "b.html", "sub/c.html", "list.php_p=2.htm",
                           "frame.html", "img/bg.gif", "notes.txt"}) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(fs::is_regular_file(job_.captureFolder + host() + page));
  }
  EXPECT_EQ(timesLogged("不是网页, 不作为页面保存 " + url("/notes.txt")), 1);
  EXPECT_EQ(timesLogged("一共保存了 6 个页面 (共 7 个页面地址)"), 1);
  EXPECT_EQ(timesLogged("robots.txt 不允许的页面 1 个, 未下载"), 1);
  EXPECT_EQ(job_.tally.savedPagePath, job_.captureFolder + host() + "index.html");
}

// The report of several pages lists each page taken with its own figures (the materials it
// was the first to need), and the settings that chose the pages.
TEST_F(MultiPageCaptureTest, TheReportListsEachPageWithItsFiguresAndTheLinkSettings) {
  follow(1, 20, true);
  ASSERT_TRUE(capture({"/index.html"}));
  const std::string html = readWholeFile(job_.captureFolder + "捕获报告.html");
  const std::size_t start = html.find("<h2>页面 (6 个)</h2>");
  ASSERT_NE(start, std::string::npos) << html;
  const std::string pages = html.substr(start, html.find("</table>", start) - start);
  // index.html: itself, the stylesheet, its picture, the logo and the text file it names;
  // a.html: itself only (the rest it shares).
  const auto row = [&](int number, const std::string& path, const char* depth,
                       const char* downloads) {
    return "<td class=\"n\">" + std::to_string(number) + "</td><td class=\"addr\"><a href=\"" +
           url(path) + "\" rel=\"noreferrer\">" + url(path) + "</a></td><td>" + depth +
           "</td><td class=\"addr\"><a href=\"" + host() + path.substr(1) + "\">" + host() +
           path.substr(1) + "</a></td><td class=\"n\">" + downloads + "</td>";
  };
  EXPECT_NE(pages.find(row(1, "/index.html", "起始网页", "5")), std::string::npos) << pages;
  EXPECT_NE(pages.find(row(2, "/a.html", "1", "1")), std::string::npos) << pages;
  EXPECT_NE(pages.find(url("/frame.html")), std::string::npos);
  // notes.txt is no page: it is a material of the start page, not a row here.
  EXPECT_EQ(pages.find(url("/notes.txt")), std::string::npos);

  const std::string settings = html.substr(html.find("<h2>设置</h2>"));
  for (const char* shown : {"<tr><th>同时下载本站链接页面</th><td class=\"addr\">是</td></tr>",
                            "<tr><th>深度</th><td class=\"addr\">1</td></tr>",
                            "<tr><th>最多页面</th><td class=\"addr\">20</td></tr>",
                            "<tr><th>遵守robots.txt</th><td class=\"addr\">是</td></tr>"}) {
    SCOPED_TRACE(shown);
    EXPECT_NE(settings.find(shown), std::string::npos);
  }
}

// One page: no list of pages.
TEST_F(MultiPageCaptureTest, TheReportOfOnePageHasNoListOfPages) {
  ASSERT_TRUE(capture({"/a.html"}));
  const std::string html = readWholeFile(job_.captureFolder + "捕获报告.html");
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(html.find("<h2>页面 ("), std::string::npos);
}

TEST_F(MultiPageCaptureTest, LinksBetweenStoredPagesLeadToTheStoredPages) {
  follow(1);
  ASSERT_TRUE(capture({"/index.html"}));
  const std::string index = stored("index.html");
  // b.html is captured after index.html and still linked; a query page by its stored name;
  // a fragment kept; links to pages not captured lead to them online; links that name no
  // page of the site stay as they were.
  for (const std::string& kept :
       {std::string(R"(href="b.html")"), std::string(R"(href="list.php_p=2.htm")"),
        std::string(R"(href="a.html#part")"), std::string(R"(src="frame.html")"),
        "href=\"" + url("/private/secret.html") + "\"",
        "href=\"" + url("/files/archive.zip") + "\"",
        std::string(R"(href="http://127.0.0.1:1/elsewhere.html")"),
        std::string(R"(href="#top")"), std::string(R"(href="mailto:someone@example.com")"),
        std::string(R"x(href="javascript:void(0)")x")}) {
    SCOPED_TRACE(kept);
    EXPECT_NE(index.find(kept), std::string::npos);
  }
  EXPECT_NE(stored("b.html").find(R"(href="a.html#part")"), std::string::npos);
  EXPECT_NE(stored("sub/c.html").find(R"(href="../index.html")"), std::string::npos);
  EXPECT_NE(stored("a.html").find("href=\"" + url("/d.html") + "\""), std::string::npos);
  EXPECT_NE(stored("list.php_p=2.htm").find(R"(href="index.html")"), std::string::npos);
}

TEST_F(MultiPageCaptureTest, RobotsTxtBindsFollowedLinksUnlessTurnedOff) {
  follow(1, kDefaultPageCap, /*robots=*/false);
  ASSERT_TRUE(capture({"/index.html"}));
  EXPECT_EQ(requestCounts().count("/robots.txt"), 0u);
  EXPECT_TRUE(fs::is_regular_file(job_.captureFolder + host() + "private/secret.html"));

  // A start page is captured whatever robots.txt says.
  follow(1, kDefaultPageCap, true);
  ASSERT_TRUE(capture({"/private/secret.html"}));
  EXPECT_TRUE(fs::is_regular_file(job_.captureFolder + host() + "private/secret.html"));
}

TEST_F(MultiPageCaptureTest, TheCapAndDepthZero) {
  follow(1, 3);
  ASSERT_TRUE(capture({"/index.html"}));
  EXPECT_EQ(linesStartingWith("开始下载第 ").back(), "开始下载第 3/3 个页面 " + url("/b.html"));
  EXPECT_EQ(requestCounts().count("/sub/c.html"), 0u);

  // Depth 0: the start page and its frame, which is part of it; no link followed, so no
  // robots.txt either.
  const int robotsBefore = requestCounts()["/robots.txt"];
  follow(0);
  ASSERT_TRUE(capture({"/index.html"}));
  const std::vector<std::string> expected = {"开始下载第 2/2 个页面 " + url("/frame.html")};
  EXPECT_EQ(linesStartingWith("开始下载第 "), expected);
  EXPECT_EQ(requestCounts()["/robots.txt"], robotsBefore);

  // Start pages count against the cap too, and one given twice is one page.
  follow(0, 2);
  ASSERT_TRUE(capture({"/b.html", "/./b.html", "/a.html", "/sub/c.html"}));
  EXPECT_EQ(timesLogged("2 个起始页面重复或超出页面上限, 未下载"), 1);
  EXPECT_EQ(linesStartingWith("开始下载第 ").back(), "开始下载第 2/2 个页面 " + url("/a.html"));
}

TEST_F(MultiPageCaptureTest, AFailingStartPageIsReportedAndTheOthersAreCaptured) {
  ASSERT_TRUE(capture({"/missing.html", "/b.html", "/a.html"}));
  EXPECT_EQ(timesLogged("下载 " + url("/missing.html") + " 失败"), 1);
  EXPECT_EQ(timesLogged("原因: HTTP 404"), 1);
  EXPECT_EQ(job_.tally.errorCount, 1);
  EXPECT_EQ(job_.tally.savedPagePath, job_.captureFolder + host() + "b.html");
  EXPECT_TRUE(fs::is_regular_file(job_.captureFolder + host() + "a.html"));
  // Start pages link to each other from disk as well.
  EXPECT_NE(stored("b.html").find(R"(href="a.html#part")"), std::string::npos);

  // When every start page fails, no page is named as stored (the command line's status 3).
  ASSERT_TRUE(capture({"/missing.html", "/gone.html"}));
  EXPECT_EQ(job_.tally.savedPagePath, "");
  EXPECT_EQ(job_.tally.errorCount, 2);
}

}  // namespace
}  // namespace qz

// A crawl of pages that each link hundreds of distinct pages, far more than the page cap lets
// in: the rewrite of the stored pages for the local view, after the last page arrived, says
// what it does and how far it got, and leads every link where it belongs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "capture/capture_job.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "store/local_view.h"
#include "support/capture_settings.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"

namespace qz {
namespace {

using test::FixtureServer;
using test::RecordingSink;

constexpr int kLinksPerPage = 400;

// Page n links pages n*kLinksPerPage+1 ... n*kLinksPerPage+kLinksPerPage, by root-relative
// address: no two pages link the same page.
std::string widePage(int number) {
  std::string page = "<html><body><h1>Page " + std::to_string(number) + "</h1>\n";
  for (int i = 1; i <= kLinksPerPage; ++i) {
    const std::string target = std::to_string(number * kLinksPerPage + i);
    page += "<a href=\"/p/" + target + ".html\">" + target + "</a>\n";
  }
  return page + "</body></html>\n";
}

class WideCrawl : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = test::makeCaptureSettings();
  }

  bool capture(int maxPages) {
    Settings options = *settings_->current();
    options.followLinksOption = true;
    options.linkDepth = 3;
    options.maxPages = maxPages;
    settings_->useForThisRun(options);
    job_ = CaptureJob{};
    job_.pageAddress = server_.baseUrl() + "/p/0.html";
    sink_ = std::make_unique<RecordingSink>();
    CaptureServices services{*settings_, *sink_};
    return runCapture(job_, services);
  }

  std::vector<std::string> linesStartingWith(const std::string& start) const {
    std::vector<std::string> found;
    for (const std::string& message : sink_->messagesOnly())
      if (message.starts_with(start)) found.push_back(message);
    return found;
  }

  std::string stored(int page) const {
    return readWholeFile(job_.captureFolder + "127.0.0.1_" + std::to_string(server_.port()) +
                         "/p/" + std::to_string(page) + ".html");
  }

  FixtureServer server_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<RecordingSink> sink_;
  CaptureJob job_;
};

// The first page fills the cap with its own links; every page stored then links hundreds of
// pages that were not. Before, nothing was logged between the last page and the summary
// however long the rewrite of the pages took.
TEST_F(WideCrawl, TheRewriteOfManyPagesSaysWhatItDoesAndHowFarItGot) {
  // Pages 0 ... 249 exist; the cap lets in 0 and the first 249 it links.
  constexpr int kPages = 250;
  for (int n = 0; n < kPages; ++n) server_.serveText("/p/" + std::to_string(n) + ".html", widePage(n));
  ASSERT_TRUE(capture(kPages));

  ASSERT_EQ(linesStartingWith("开始下载第 ").size(), static_cast<std::size_t>(kPages));
  const std::string total = std::to_string(kPages);
  EXPECT_EQ(linesStartingWith("本地查看: "),
            (std::vector<std::string>{
                "本地查看: 改写 " + total + " 个网页中的引用",
                "本地查看: 已改写 " + std::to_string(kPagesPerRewriteLine) + "/" + total + " 个网页",
                "本地查看: 已改写 " + std::to_string(2 * kPagesPerRewriteLine) + "/" + total +
                    " 个网页",
                "本地查看: " + total + " 个网页改写完毕"}));

  // A link to a stored page leads to its file, one to a page left out to its address online.
  const std::string first = stored(0);
  EXPECT_TRUE(containsText(first, "<a href=\"1.html\">1</a>"));
  EXPECT_TRUE(containsText(first, "<a href=\"" + server_.baseUrl() + "/p/" +
                                      std::to_string(kPages) + ".html\">"));
  const std::string last = stored(kPages - 1);
  const std::string leftOut = std::to_string((kPages - 1) * kLinksPerPage + 1);
  EXPECT_TRUE(containsText(last, "<a href=\"" + server_.baseUrl() + "/p/" + leftOut + ".html\">"));
}

// A capture of one page keeps its log as it was: no lines about the rewrite.
TEST_F(WideCrawl, OnePageWritesNoRewriteLines) {
  server_.serveText("/p/0.html", widePage(0));
  ASSERT_TRUE(capture(1));
  EXPECT_TRUE(linesStartingWith("本地查看: ").empty());
}

}  // namespace
}  // namespace qz

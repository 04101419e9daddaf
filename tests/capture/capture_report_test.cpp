// The capture report of a whole capture against a server on 127.0.0.1, and the report's page
// for content a hostile site could shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "capture/capture_job.h"
#include "capture/progress_log.h"
#include "capture/report_step.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "report/capture_report.h"
#include "settings/settings_store.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Each test gets its own settings file and save root, so every capture lands in a fresh folder.
// The settings are loaded before current() is read, and the changed copy is applied with
// useForThisRun for this run only.
class ReportCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = std::make_unique<SettingsStore>(test::makeScratchFolder("settings") + "s.p");
    settings_->load();
    Settings options = *settings_->current();
    options.saveRoot = test::makeScratchFolder("save-root");
    settings_->useForThisRun(options);
  }

  // The job is kept as a member so a test can read captureFolder and the tally once the capture
  // returns. An ASSERT here leaves only this helper, and the calling test goes on to its own
  // checks.
  void capture(const std::string& address) {
    job_.pageAddress = address;
    // The three nulls are, in the order the concurrent test's runner fills them, no stop flag, no
    // document collector and no offline checker.
    CaptureServices services{*settings_, sink_, nullptr, nullptr, nullptr};
    ASSERT_TRUE(runCapture(job_, services));
  }

  std::unique_ptr<SettingsStore> settings_;
  test::RecordingSink sink_;
  CaptureJob job_;
};

// Only the part between two marks of the page, so a check cannot match elsewhere.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  // Returns the text from the start of `from` up to, but not including, the first `to` after it.
  // For example, text "x<h2>A</h2>b<h2>c" with from "<h2>A</h2>" and to "<h2>" gives
  // "<h2>A</h2>b". If `from` is missing it returns an empty string; if `to` is missing it returns
  // the rest of the text.
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return {};
  // The search starts after `from`, so a `to` such as "<h2>" cannot match the opening mark itself.
  const std::size_t end = text.find(to, start + from.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST_F(ReportCaptureTest, TablesTheFilesByKindTheLargestAndTheFailuresByReason) {
  test::FixtureServer server;
  server.serveText("/p.html",
                   "<link rel=stylesheet href=\"s.css\"><script src=\"a.js\"></script>"
                   "<img src=\"small.png\"><img src=\"big.jpg\"><img src=\"gone1.gif\">"
                   "<img src=\"gone2.gif\"><img src=\"bad.gif\">");
  // The font is named only by the stylesheet, so the font row's count of 1 and its 300 B come from
  // analysing s.css.
  server.serveText("/s.css", "@font-face{src:url(f.woff2)}");
  server.serveText("/a.js", "var a=1;", "text/javascript");
  server.serveText("/small.png", std::string(100, 'p'), "image/png");
  server.serveText("/big.jpg", std::string(5000, 'j'), "image/jpeg");
  server.serveText("/f.woff2", std::string(300, 'f'), "font/woff2");
  // Two 404s and one 500 make groups of unequal size, so the order of the groups by size can be
  // checked.
  server.serveText("/gone1.gif", "x", "text/html", 404);
  server.serveText("/gone2.gif", "x", "text/html", 404);
  server.serveText("/bad.gif", "x", "text/html", 500);
  capture("http://" + server.hostAndPort() + "/p.html");

  const std::string path = job_.captureFolder + kReportFileName;
  const std::string html = readWholeFile(path);
  ASSERT_FALSE(html.empty());
  // Its path is logged before the summary, and offered to the front end.
  const auto lines = sink_.messagesOnly();
  const auto reportLine = std::find(lines.begin(), lines.end(), "捕获报告: " + path);
  const auto summary = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.starts_with("文件总大小"); });
  ASSERT_NE(reportLine, lines.end());
  // The report's path must be logged before the summary line that begins with "文件总大小".
  EXPECT_LT(reportLine, summary);

  const std::string kinds = between(html, "<h2>文件</h2>", "</table>");
  // The audio and video kind has no files here and still gets a row, with count 0.
  for (const char* row : {"<td>网页</td><td class=\"n\">1</td>", "<td>样式表</td><td class=\"n\">1</td>",
                          "<td>脚本</td><td class=\"n\">1</td>", "<td>图片</td><td class=\"n\">2</td>",
                          "<td>字体</td><td class=\"n\">1</td><td class=\"n\">300 B</td>",
                          "<td>音视频</td><td class=\"n\">0</td>"}) {
    SCOPED_TRACE(row);
    EXPECT_NE(kinds.find(row), std::string::npos);
  }
  // Largest first: the 5000-byte picture, then the page; the smallest last of the six.
  const std::string largest = between(html, "<h3>最大的 6 个文件</h3>", "</table>");
  ASSERT_FALSE(largest.empty());
  EXPECT_LT(largest.find("big.jpg"), largest.find("p.html"));
  // f.woff2 is 300 bytes and a.js, "var a=1;", is 8, the smallest of the six stored files; the
  // three failed images are not stored.
  EXPECT_LT(largest.find("f.woff2"), largest.find("a.js"));

  // Grouped by reason, the larger group first, each address under its own.
  const std::string failures = between(html, "<h2>失败的文件</h2>", "<h2>");
  const std::size_t notFound = failures.find("<h3>原因: HTTP 404 (2 个)</h3>");
  const std::size_t serverError = failures.find("<h3>原因: HTTP 500 (1 个)</h3>");
  ASSERT_NE(notFound, std::string::npos);
  ASSERT_NE(serverError, std::string::npos);
  // The 404 group holds two addresses and the 500 group one, so the 404 group must come first.
  EXPECT_LT(notFound, serverError);
  EXPECT_LT(failures.find("gone2.gif"), serverError);
  EXPECT_GT(failures.find("bad.gif"), serverError);

  // No engine in this capture: the report says why it has no pictures.
  EXPECT_NE(html.find("本报告没有截图: 没有浏览器引擎"), std::string::npos);
  // No markup for pictures or scripts may appear anywhere in the report.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

// The report leads on: to the stored page, the log and the file list (links relative to the
// report, so the folder can move), to each failed address, and to every file with its kind,
// size, address and place.
TEST_F(ReportCaptureTest, LinksTheCopyTheLogTheFileListEveryFileAndEachFailure) {
  test::FixtureServer server;
  server.serveText("/p.html", "<link rel=stylesheet href=\"s.css\"><img src=\"i.png\">"
                              "<img src=\"gone.gif\">");
  server.serveText("/s.css", "b{}");
  server.serveText("/i.png", std::string(2048, 'p'), "image/png");
  server.serveText("/gone.gif", "x", "text/html", 404);
  const std::string site = "http://" + server.hostAndPort();
  capture(site + "/p.html");
  const std::string html = readWholeFile(job_.captureFolder + kReportFileName);
  const std::string host = "127.0.0.1_" + std::to_string(server.port());

  const std::string links = between(html, "<p class=\"links\">", "</p>");
  // The stored page is linked by its path inside the capture folder, while the log and the file
  // list go through relativeHref.
  for (const std::string& link :
       {"<a href=\"" + host + "/p.html\">打开保存的网页</a>",
        "<a href=\"" + relativeHref(kLogFileName) + "\">软件日志</a>",
        "<a href=\"" + relativeHref(kFileListName) + "\">下载文件列表</a>",
        std::string("<a href=\"#files\">"), std::string("<a href=\"#failures\">")}) {
    SCOPED_TRACE(link);
    EXPECT_NE(links.find(link), std::string::npos) << links;
  }
  // The report prints a preview command that names the capture folder.
  EXPECT_NE(html.find("quenzil-capture --preview " + job_.captureFolder), std::string::npos);

  // The end mark is "<h2" without ">", because the next heading carries an id attribute.
  const std::string failures = between(html, "<h2>失败的文件</h2>", "<h2");
  // A failed address becomes an outside link with rel="noreferrer" and is also shown as its own
  // text.
  EXPECT_NE(failures.find("<a href=\"" + site + "/gone.gif\" rel=\"noreferrer\">" + site +
                          "/gone.gif</a>"),
            std::string::npos)
      << failures;

  // One row per stored file: kind, size, the address it came from, the link to it.
  const std::string files = between(html, "<h2 id=\"files\">每个文件 (3 个)</h2>", "</table>");
  // Three files are stored (the page, s.css and i.png); gone.gif failed and has no row.
  ASSERT_FALSE(files.empty()) << html;
  // A row holds the kind, the size, the original address linked with noreferrer, and the stored
  // path as a link relative to the report.
  const auto row = [&](const char* kind, const char* size, const std::string& name) {
    return std::string("<tr><td>") + kind + "</td><td class=\"n\">" + size +
           "</td><td class=\"addr\"><a href=\"" + site + "/" + name + "\" rel=\"noreferrer\">" +
           site + "/" + name + "</a></td><td class=\"addr\"><a href=\"" + host + "/" + name +
           "\">" + host + "/" + name + "</a></td></tr>";
  };
  // 2048 bytes are shown as "2.0 KB", while s.css, "b{}", is 3 bytes and shown as "3 B".
  EXPECT_NE(files.find(row("图片", "2.0 KB", "i.png")), std::string::npos) << files;
  EXPECT_NE(files.find(row("样式表", "3 B", "s.css")), std::string::npos) << files;
  // The page's size is not fixed here, so only its two links are checked.
  const std::string pageRow = between(files, "<tr><td>网页</td>", "</tr>");
  EXPECT_NE(pageRow.find(">" + site + "/p.html</a>"), std::string::npos) << files;
  EXPECT_NE(pageRow.find("<a href=\"" + host + "/p.html\">"), std::string::npos) << files;
}

TEST_F(ReportCaptureTest, NoReportWhenTheSettingIsOff) {
  Settings options = *settings_->current();
  // The option must be applied before capture, because the capture reads the current settings.
  options.reportOption = false;
  settings_->useForThisRun(options);
  test::FixtureServer server;
  server.serveText("/p.html", "<p>plain</p>");
  capture("http://" + server.hostAndPort() + "/p.html");
  EXPECT_FALSE(fs::exists(job_.captureFolder + kReportFileName));
}

// Addresses, reasons and settings come from pages, servers and the user: none may become
// markup of the report, and an address never leaves the report's folder as a link.
TEST(CaptureReportPage, EscapesEveryTextAndBoundsTheFailureList) {
  ReportContent content;
  content.captureFolder = "/c/";
  // The address tries to close the href attribute and open a script element.
  content.pageAddress = "http://h/\"><script>alert(1)</script>";
  content.files = {{"/c/h/<img src=x onerror=alert(2)>.png", 10}};
  content.failures.push_back({"http://h/'onmouseover='alert(3)", "<b>reason</b>"});
  // The reason "HTTP 404" gets five more entries than the per-reason bound, so its list is cut and
  // the rest are counted.
  for (std::size_t i = 0; i < kReportFailuresPerReason + 5; ++i)
    content.failures.push_back({"http://h/" + std::to_string(i), "HTTP 404"});
  // Failures not kept at all are counted separately and reported as a number.
  content.failuresNotKept = 7;
  content.settings = {{"不下载的后缀", "|<i>|"}};
  content.checks.push_back({"从磁盘打开", 1, 1, 0, {{"file:///<x>", "文件缺失"}}, {}, "<late>"});
  content.noPicturesReason = "<none>";
  const std::string html = captureReportHtml(content);

  // None of these raw pieces of markup may appear anywhere in the page.
  for (const char* markup : {"<script", "<img", "<b>", "<i>", "<x>", "<late>", "<none>",
                             "'onmouseover"}) {
    SCOPED_TRACE(markup);
    EXPECT_EQ(html.find(markup), std::string::npos);
  }
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // A single quote must become &#39;, so it cannot end an attribute.
  EXPECT_NE(html.find("&#39;onmouseover=&#39;"), std::string::npos);
  EXPECT_NE(html.find("… 另有 5 个"), std::string::npos);
  EXPECT_NE(html.find("另有 7 个失败未记录"), std::string::npos);

  // Space, double quote, "<" and ">" are percent-encoded.
  EXPECT_EQ(relativeHref("h/a b\"<>.png"), "h/a%20b%22%3C%3E.png");
  // The colon and the parentheses are encoded, so the link cannot start with a scheme.
  EXPECT_EQ(relativeHref("javascript:alert(1)"), "javascript%3Aalert%281%29");
  // A leading "//" gets "./" in front, so the link stays a path inside the folder rather than
  // naming a host.
  EXPECT_EQ(relativeHref("//evil/x"), ".//evil/x");
}

// Only web addresses become links; one a page made up stays text, and so does a stored path
// outside the capture folder.
TEST(CaptureReportPage, LinksOnlyWebAddressesAndFilesOfTheFolder) {
  struct Case {
    const char* address;
    bool linked;
  };
  const Case cases[] = {
      {"http://h/a.png", true},
      {"HTTPS://h/a.png", true},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"file:///etc/passwd", false},
      {"http://", false},
      {"//h/a.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(isWebAddress(c.address), c.linked);
    ReportContent content;
    content.captureFolder = "/c/";
    content.failures.push_back({c.address, "HTTP 404"});
    const std::string failures =
        between(captureReportHtml(content), "<h2>失败的文件</h2>", "<h2");
    // When the address is linked, the first link in the failure section must be the one to that
    // address; otherwise the section must hold no link at all.
    EXPECT_EQ(failures.find("<a href="), c.linked ? failures.find("<a href=\"" + std::string(c.address))
                                                  : std::string::npos)
        << failures;
  }
  ReportContent content;
  content.captureFolder = "/c/";
  // A path outside "/c/" is shown as plain text, while one inside it is linked relative to the
  // folder, so "/c/h/y.png" becomes "h/y.png".
  content.files = {{"/elsewhere/x.png", 1}, {"/c/h/y.png", 2}};
  const std::string files = between(captureReportHtml(content), "<h2 id=\"files\">", "</table>");
  EXPECT_NE(files.find("<td class=\"addr\">/elsewhere/x.png</td>"), std::string::npos) << files;
  EXPECT_NE(files.find("<a href=\"h/y.png\">h/y.png</a>"), std::string::npos) << files;
}

TEST(SnapshotPath, SitsBesideThePageBeforeItsSuffix) {
  // ".快照" goes before the last suffix of the file's name. "page" has no suffix (the dot is in its
  // folder's name), and a leading dot as in ".hidden" is not taken as a suffix, so in both cases
  // ".快照" is appended.
  EXPECT_EQ(snapshotPathFor("/c/h/index.html"), "/c/h/index.快照.html");
  EXPECT_EQ(snapshotPathFor("/c/h.d/page"), "/c/h.d/page.快照");
  EXPECT_EQ(snapshotPathFor("/c/h/.hidden"), "/c/h/.hidden.快照");
}

}  // namespace
}  // namespace qz

// Whole captures against a real HTTP server on 127.0.0.1, and the numbered capture folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "capture/capture_job.h"
#include "capture/offline_check.h"
#include "capture/pattern_collection.h"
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

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    saveRoot_ = test::makeScratchFolder("save-root");
    settingsFile_ = test::makeScratchFolder("settings") + "Pirnexsoft.p";
    settings_ = std::make_unique<SettingsStore>(settingsFile_);
    settings_->load();
    useSaveRoot(saveRoot_);
  }

  void useSaveRoot(const std::string& root) {
    Settings options = *settings_->current();
    options.saveRoot = root;
    settings_->useForThisRun(options);
  }

  bool capture(const std::string& address, bool oneTransferAtATime = false,
               const std::atomic<bool>* stop = nullptr) {
    job_ = CaptureJob{};
    job_.pageAddress = address;
    sink_ = std::make_unique<RecordingSink>();
    CaptureServices services{*settings_, *sink_, stop, nullptr, nullptr};
    services.oneTransferAtATime = oneTransferAtATime;
    return runCapture(job_, services);
  }

  long timesLogged(const std::string& message) const {
    const auto messages = sink_->messagesOnly();
    return std::count(messages.begin(), messages.end(), message);
  }

  bool logged(const std::string& message) const {
    auto messages = sink_->messagesOnly();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  std::string stored(const std::string& relative) const {
    return readWholeFile(job_.captureFolder + relative);
  }

  std::string saveRoot_;
  std::string settingsFile_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<RecordingSink> sink_;
  CaptureJob job_;
};

TEST_F(CaptureTest, CapturesEveryKindOfReferenceOfAFixtureSite) {
  FixtureServer server("site");
  const std::string host = "127.0.0.1_" + std::to_string(server.port()) + "/";
  ASSERT_TRUE(capture(server.hostAndPort() + "/index.html"));  // typed without a scheme

  EXPECT_EQ(job_.pageAddress, server.hostAndPort() + "/index.html");
  EXPECT_EQ(job_.captureFolder, saveRoot_ + "1_" + std::to_string(server.port()) + "_1/");
  EXPECT_EQ(sink_->openFolder(), job_.captureFolder);
  EXPECT_FALSE(sink_->downloadEnabled());

  // Page, attribute materials, nested stylesheets three levels deep, a script's image.
  for (const char* file :
       {"index.html", "css/main.css", "js/app.js", "img/paper.gif", "img/logo.gif", "img/root.gif",
        "files/guide.pdf", "media/movie.swf", "img/bg.png", "css/nested/level1.css", "img/l1.png",
        "css/nested/level2.css", "css/nested/level3.css", "css/nested/deep.png",
        "css/nested/level4.css", "img/script.gif"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::is_regular_file(job_.captureFolder + host + file));
  }
  EXPECT_EQ(stored(host + "img/logo.gif"), readWholeFile(test::fixturePath("site/img/logo.gif")));
  // The fourth level is stored but never analysed; a page link in the skip list is not stored.
  EXPECT_FALSE(fs::exists(job_.captureFolder + host + "css/nested/never.png"));
  EXPECT_FALSE(fs::exists(job_.captureFolder + host + "about.html"));

  for (const char* line : {"一共有 9 个文件需要被下载", "正在重分析CSS文件",
                           "发现了CSS中嵌套的CSS文件,重分析中", "第二次发现了CSS中嵌套的CSS文件,重分析中",
                           "第三次发现了CSS中嵌套的CSS文件,重分析中", "CSS文件分析完成",
                           "一共有 1 个JS文件需要被分析", "JS文件分析完成", "所有任务完成!"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(logged(line));
  }
  EXPECT_EQ(job_.tally.downloadCount, 16);
  EXPECT_EQ(job_.tally.errorCount, 0);
  const auto lines = sink_->lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3].message,
            "文件总大小:" + formatSize(job_.tally.totalBytes) + ",下载数:16,错误数:0");
  EXPECT_EQ(lines[lines.size() - 2].message,
            "您要求下载的网页已被保存在 " + job_.captureFolder + host + "index.html");
  for (std::size_t i = lines.size() - 3; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].colour, LogColour::Red);

  // The file list starts with the page, one CR LF line per stored file.
  const auto listed = splitText(stored("下载文件列表.txt"), "\r\n");
  ASSERT_EQ(listed.size(), 16u);
  EXPECT_EQ(listed.front(), "http://" + server.hostAndPort() + "/index.html");

  // The log file holds every line from the folder's creation on, stamped, with CR LF.
  const auto logLines = splitText(stored("软件日志.txt"), "\r\n");
  ASSERT_EQ(logLines.size(), lines.size());
  EXPECT_EQ(logLines.front(), lines.front().stamp + "创建了本地保存目录  " + job_.captureFolder);
  EXPECT_EQ(logLines.back(), lines.back().stamp + "所有任务完成!");
}

TEST_F(CaptureTest, SecondCaptureOfTheSameSiteLandsInFolderTwo) {
  FixtureServer server("site");
  ASSERT_TRUE(capture("http://" + server.hostAndPort() + "/index.html"));
  const std::string first = job_.captureFolder;
  ASSERT_TRUE(capture("http://" + server.hostAndPort() + "/index.html"));
  EXPECT_EQ(first.substr(0, first.size() - 2) + "2/", job_.captureFolder);
  EXPECT_EQ(job_.tally.downloadCount, 16);  // nothing of the first folder is reused
}

// An error page is no material: the failure is logged with its reason and counted, and
// nothing is stored or listed under the material's name.
TEST_F(CaptureTest, AnErrorStatusIsAFailureWithItsReason) {
  FixtureServer server;
  server.serveText("/p.html", "<img src=\"gone.gif\" ><img src=\"here.gif\" >");
  server.serveText("/gone.gif", "no such picture", "text/html", 404);
  server.serveText("/here.gif", "GIF", "image/gif");
  ASSERT_TRUE(capture("http://" + server.hostAndPort() + "/p.html"));

  const std::string gone = "http://" + server.hostAndPort() + "/gone.gif";
  const auto lines = sink_->lines();
  const auto failure = std::find_if(lines.begin(), lines.end(), [&](const test::RecordedLine& l) {
    return l.message == "下载 " + gone + " 失败";
  });
  ASSERT_NE(failure, lines.end());
  EXPECT_EQ(failure->colour, LogColour::Orange);
  ASSERT_NE(failure + 1, lines.end());
  EXPECT_EQ(failure[1].message, "原因: HTTP 404");
  EXPECT_EQ(failure[1].colour, LogColour::Grey);
  EXPECT_FALSE(fs::exists(job_.captureFolder + "127.0.0.1_" + std::to_string(server.port()) +
                          "/gone.gif"));
  EXPECT_EQ(job_.tally.errorCount, 1);
  EXPECT_EQ(job_.tally.downloadCount, 2);  // the page and here.gif
  // The report's record holds what the log told, and the files with their final sizes.
  EXPECT_EQ(job_.tally.failures, (std::vector<CaptureFailure>{{gone, "HTTP 404"}}));
  ASSERT_EQ(job_.tally.storedFiles.size(), 2u);
  std::int64_t recordedBytes = 0;
  for (const StoredEntry& file : job_.tally.storedFiles) {
    EXPECT_EQ(file.bytes, static_cast<std::int64_t>(fs::file_size(file.path))) << file.path;
    recordedBytes += file.bytes;
  }
  EXPECT_EQ(recordedBytes, job_.tally.totalBytes);
  EXPECT_TRUE(logged("文件总大小:" + formatSize(job_.tally.totalBytes) + ",下载数:2,错误数:1"));
  EXPECT_EQ(stored("下载文件列表.txt"), "http://" + server.hostAndPort() + "/p.html\r\nhttp://" +
                                          server.hostAndPort() + "/here.gif\r\n");
}

TEST_F(CaptureTest, APageAnsweredWithAnErrorStatusIsNotStored) {
  FixtureServer server;
  server.serveText("/p.html", "<img src=\"a.gif\" >", "text/html", 404);
  server.serveText("/a.gif", "GIF", "image/gif");
  const std::string address = "http://" + server.hostAndPort() + "/p.html";
  ASSERT_TRUE(capture(address));

  const auto messages = sink_->messagesOnly();
  const auto failure = std::find(messages.begin(), messages.end(), "下载 " + address + " 失败");
  ASSERT_NE(failure, messages.end());
  ASSERT_NE(failure + 1, messages.end());
  EXPECT_EQ(failure[1], "原因: HTTP 404");
  EXPECT_TRUE(logged("一共有 0 个文件需要被下载"));  // an error page's text is not read
  EXPECT_TRUE(logged("文件总大小:0 字节,下载数:0,错误数:1"));
  EXPECT_FALSE(fs::exists(job_.captureFolder + "127.0.0.1_" + std::to_string(server.port()) +
                          "/p.html"));
  EXPECT_TRUE(job_.tally.savedPagePath.empty());
  EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/p.html"});
}

TEST_F(CaptureTest, UnreachableHostStillEndsWithTheSummary) {
  int closedPort = 0;
  {
    FixtureServer server;
    closedPort = server.port();
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(closedPort) + "/index.html";
  ASSERT_TRUE(capture(address));
  EXPECT_TRUE(logged("下载 " + address + " 失败"));
  EXPECT_TRUE(logged("原因: 连接被拒绝"));
  EXPECT_TRUE(logged("文件总大小:0 字节,下载数:0,错误数:1"));
  EXPECT_TRUE(logged("一共有 0 个文件需要被下载"));
  EXPECT_TRUE(logged("所有任务完成!"));
  EXPECT_TRUE(job_.tally.savedPagePath.empty());
}

// A stylesheet importing itself is fetched and analysed once: the second mention finds its
// file stored and is not recorded for another pass, which ends the cycle at once.
TEST_F(CaptureTest, SelfImportingStylesheetIsFetchedAndAnalysedOnce) {
  FixtureServer server;
  server.serveText("/p.html", "<link href=\"self.css\" >");
  server.serveText("/self.css", "@import url(self.css);", "text/css");
  for (bool oneAtATime : {true, false}) {
    SCOPED_TRACE(oneAtATime);
    const std::size_t before = server.requestedPaths().size();
    ASSERT_TRUE(capture("http://" + server.hostAndPort() + "/p.html", oneAtATime));
    const std::string self = "http://" + server.hostAndPort() + "/self.css";
    EXPECT_EQ(timesLogged("正在分析 " + self), 1);
    EXPECT_FALSE(logged("发现了CSS中嵌套的CSS文件,重分析中"));
    const auto all = server.requestedPaths();
    const std::vector<std::string> paths(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/p.html", "/self.css"}));
    EXPECT_EQ(job_.tally.stylesheetList, std::vector<std::string>{self});
    EXPECT_EQ(job_.tally.errorCount, 0);
  }
}

TEST_F(CaptureTest, ScriptMaterialsResolveAgainstThePageDirectory) {
  FixtureServer server;
  server.serveText("/sub/page.html", "<script src=\"js/s.js\" ></script>");
  server.serveText("/sub/js/s.js", "pic.src = \"img\\/p.gif\"\n", "application/javascript");
  server.serveText("/sub/img/p.gif", "GIF");
  ASSERT_TRUE(capture("http://" + server.hostAndPort() + "/sub/page.html"));
  EXPECT_EQ(stored("127.0.0.1_" + std::to_string(server.port()) + "/sub/img/p.gif"), "GIF");
  EXPECT_TRUE(logged("网络地址 http://" + server.hostAndPort() + "/sub/img/p.gif"));
}

// A stylesheet reached through a "." piece ("./x/s.css" from /lib/) lies at /lib/x/s.css, as
// the browser fetches it; its "../../img/e.gif" is /img/e.gif there. Resolving the up-steps
// against the address text as written ("http://h/lib/./x/") counts the "." piece as a folder
// and asks for /lib/img/e.gif instead, which the site does not have.
TEST_F(CaptureTest, UpStepsResolveAgainstAStylesheetReachedThroughADotPiece) {
  FixtureServer server;
  server.serveText("/lib/index.html", "<link rel=\"stylesheet\" href=\"./x/s.css\" >");
  server.serveText("/lib/x/s.css", ".e { background: url(../../img/e.gif); }", "text/css");
  server.serveText("/img/e.gif", "GIF-e", "image/gif");
  ASSERT_TRUE(capture("http://" + server.hostAndPort() + "/lib/index.html"));
  EXPECT_EQ(stored("127.0.0.1_" + std::to_string(server.port()) + "/img/e.gif"), "GIF-e");
  EXPECT_EQ(job_.tally.errorCount, 0);
  const auto paths = server.requestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/lib/img/e.gif"), 0);
}

// A module app: the page loads one module and an inline one, whose imports, re-exports,
// dynamic import, workers and service worker are followed through the nested passes. Import
// specifiers and importScripts resolve against the script that names them; a plain worker or
// service worker address against the page; bare names ("react") and text outside scripts are
// no files.
TEST_F(CaptureTest, ModulesAndWorkersAreFollowedFromThePageAndItsScripts) {
  FixtureServer server("modules");
  const std::string host = "127.0.0.1_" + std::to_string(server.port()) + "/";
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));

  EXPECT_TRUE(fs::is_regular_file(job_.captureFolder + host + "index.html"));
  const std::vector<std::string> files = {
      "js/app.mjs",  "js/inline.js", "sw.js",        "js/lib/a.js",
      "vendor/v.js", "js/worker.js", "shared.js",   "chunks/lazy.js", "js/lib/b.js",
      "js/helper.js", "img/b.gif"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(stored(host + file), readWholeFile(test::fixturePath("modules/" + file)));
  }
  EXPECT_EQ(job_.tally.downloadCount, static_cast<std::int64_t>(files.size()) + 1);
  EXPECT_EQ(job_.tally.errorCount, 0);
  for (const std::string& path : server.requestedPaths()) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path.find("react"), std::string::npos);
    EXPECT_EQ(path.find("lodash"), std::string::npos);
    EXPECT_EQ(path.find("never"), std::string::npos);
  }
  // The page's batch (the inline module's import and the service worker), then the entry
  // module's five, then one each from the re-exporting module and the worker.
  EXPECT_EQ(timesLogged("一共有 2 个模块和工作线程脚本需要被下载"), 1);
  EXPECT_EQ(timesLogged("一共有 5 个模块和工作线程脚本需要被下载"), 1);
  EXPECT_EQ(timesLogged("一共有 1 个模块和工作线程脚本需要被下载"), 2);
  EXPECT_TRUE(logged("正在分析 " + server.baseUrl() + "/js/app.mjs"));
}

// A script that names no module or worker gets no module count line.
TEST_F(CaptureTest, AScriptWithoutModulesLogsNoModuleCount) {
  FixtureServer server("site");
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));
  for (const auto& message : sink_->messagesOnly())
    EXPECT_EQ(message.find("个模块和工作线程脚本需要被下载"), std::string::npos) << message;
}

// A help page made to be opened from disk: its references are written relative to the
// folder its <base href> names. The page's entries resolve from there; a stylesheet's from
// the stylesheet; only the first <base> with an href counts.
TEST_F(CaptureTest, ThePagesBaseHrefResolvesItsEntries) {
  FixtureServer server;
  server.serveText("/help/en/text/guide/page.html",
                   "<html><head><base target=\"_top\"><base href=\"../../../\">"
                   "<base href=\"/elsewhere/\">\n"
                   "<link rel=\"stylesheet\" href=\"media/help.css\" >\n"
                   "<script type=\"module\">import \"./media/app.js\"</script></head>\n"
                   "<body><img src=\"media/logo.gif\" ><img srcset=\"media/big.gif 2x\" >"
                   "<div style=\"background: url(media/bg.gif)\"></div></body></html>\n");
  server.serveText("/help/media/help.css", ".x { background: url(icons/i.gif); }", "text/css");
  server.serveText("/help/media/app.js", "export {};", "application/javascript");
  for (const char* name : {"logo", "big", "bg", "icons/i"})
    server.serveText(std::string("/help/media/") + name + ".gif", name, "image/gif");
  ASSERT_TRUE(capture(server.baseUrl() + "/help/en/text/guide/page.html"));

  const std::string host = "127.0.0.1_" + std::to_string(server.port()) + "/";
  for (const char* file : {"media/help.css", "media/app.js", "media/logo.gif", "media/big.gif",
                           "media/bg.gif", "media/icons/i.gif"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::is_regular_file(job_.captureFolder + host + "help/" + file));
  }
  EXPECT_EQ(job_.tally.errorCount, 0);
  for (const std::string& path : server.requestedPaths()) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(startsWith(path, "/help/en/text/guide/media/"));
    EXPECT_FALSE(startsWith(path, "/elsewhere/"));
  }
}

// Code that the patterns mistake for addresses, as real bundles and stylesheets hold it, is
// skipped without a request; the real materials beside it are stored.
TEST_F(CaptureTest, CodeShapedEntriesAreNotRequested) {
  FixtureServer server;
  server.serveText("/p.html", "<link href=\"s.css\" ><script src=\"b.js\"></script>");
  server.serveText("/s.css",
                   ".nav { height: calc(100vh - 3.5rem); transform: scale(1.02) }\n"
                   ".collapse:not(.show) { display: none }\n"
                   ".logo { background: url(logo.gif) }\n",
                   "text/css");
  server.serveText("/b.js",
                   "out+='<img src=\"'+relPath+'search/mag.svg\" alt=\"\"/>';\n"
                   "n.src=a==b.js?x:y\n"
                   "pic.src = \"img/real.gif\"\n",
                   "application/javascript");
  server.serveText("/logo.gif", "GIF-logo", "image/gif");
  server.serveText("/img/real.gif", "GIF-real", "image/gif");
  ASSERT_TRUE(capture(server.baseUrl() + "/p.html"));
  EXPECT_EQ(job_.tally.errorCount, 0);
  EXPECT_EQ(job_.tally.downloadCount, 5);
  const auto paths = server.requestedPaths();
  EXPECT_EQ(paths.size(), 5u);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path.find("rem"), std::string::npos);
    EXPECT_EQ(path.find("show"), std::string::npos);
    EXPECT_EQ(path.find("1.02"), std::string::npos);
    EXPECT_EQ(path.find("relPath"), std::string::npos);
    EXPECT_EQ(path.find("=="), std::string::npos);
  }
}

TEST(PageBaseAddress, TheFirstBaseHrefResolvedAgainstThePage) {
  const std::string page = "http://h.example/help/en/text/page.html";
  struct Case {
    std::string html;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"<p>no base</p>", page},
      {"<base href=\"../../\">", "http://h.example/help/"},
      {"<base href=\"../../../../../../\">", "http://h.example/"},
      {"<base href=\"/docs\">", "http://h.example/"},
      {"<base href=\"/docs/x.html?q=1#top\">", "http://h.example/docs/"},
      {"<base href=\"https://cdn.example/a/b/\">", "https://cdn.example/a/b/"},
      {"<base href=\"https://cdn.example\">", "https://cdn.example/"},
      {"<base href=\"//cdn.example/a/\">", "http://cdn.example/a/"},
      {"<base href=\"sub/\">", "http://h.example/help/en/text/sub/"},
      {"<base href=\"\">", page},
      {"<base href=\"javascript:void(0)\">", page},
      {"<base href=\"data:text/html,x\">", page},
      {"<base target=\"_top\">", page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(pageBaseAddress(c.html, page), c.expected);
  }
}

TEST_F(CaptureTest, EmptyListsLogOnlyHeadingCountAndClosing) {
  FixtureServer server;
  server.serveText("/plain.html", "<p>no materials</p>");
  ASSERT_TRUE(capture("http://" + server.hostAndPort() + "/plain.html"));
  auto messages = sink_->messagesOnly();
  auto heading = std::find(messages.begin(), messages.end(), "正在重分析CSS文件");
  ASSERT_NE(heading, messages.end());
  ASSERT_GE(messages.end() - heading, 3);
  EXPECT_EQ(heading[1], "一共有 0 个CSS文件需要被分析");
  EXPECT_EQ(heading[2], "CSS文件分析完成");
}

TEST_F(CaptureTest, FolderNumbersRunFromOneToAHundred) {
  fs::create_directories(saveRoot_ + "example_1");
  fs::create_directories(saveRoot_ + "example_2");
  CaptureJob job;
  ASSERT_TRUE(createCaptureFolder(job, *settings_, "example"));
  EXPECT_EQ(job.captureFolder, saveRoot_ + "example_3/");
  EXPECT_EQ(job.logFilePath, job.captureFolder + "软件日志.txt");
  EXPECT_EQ(job.fileListPath, job.captureFolder + "下载文件列表.txt");
  EXPECT_FALSE(fs::exists(job.logFilePath));

  for (int n = 4; n <= 99; ++n) fs::create_directories(saveRoot_ + "example_" + std::to_string(n));
  ASSERT_TRUE(createCaptureFolder(job, *settings_, "example"));
  EXPECT_EQ(job.captureFolder, saveRoot_ + "example_100/");
  std::string whyNot;
  EXPECT_FALSE(createCaptureFolder(job, *settings_, "example", &whyNot));
  EXPECT_EQ(whyNot, saveRoot_ + "example_100: " + std::strerror(EEXIST));
}

TEST_F(CaptureTest, SaveRootGetsItsTrailingSeparatorForTheRestOfTheRun) {
  useSaveRoot(saveRoot_.substr(0, saveRoot_.size() - 1));
  CaptureJob job;
  ASSERT_TRUE(createCaptureFolder(job, *settings_, "example"));
  EXPECT_EQ(settings_->current()->saveRoot, saveRoot_);
  EXPECT_EQ(job.captureFolder, saveRoot_ + "example_1/");
}

TEST_F(CaptureTest, NoFolderShowsTheMessageAndStopsBeforeAnyStage) {
  useSaveRoot(saveRoot_ + "missing/deeper/");
  EXPECT_FALSE(capture("site.example/x"));
  EXPECT_EQ(sink_->messageBoxes(), std::vector<std::string>{"信息：|无法创建保存目录!"});
  const auto lines = sink_->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "无法创建保存目录!原因:目录编号超过了100、或磁盘操作权限不够!");
  EXPECT_EQ(lines[0].colour, LogColour::Black);
  // The folder and the system's own reason follow: here the save root does not exist.
  EXPECT_EQ(lines[1].message, "原因: " + saveRoot_ + "missing/deeper/example_100: " +
                                  std::strerror(ENOENT));
  EXPECT_EQ(lines[1].colour, LogColour::Grey);
  EXPECT_TRUE(job_.logFilePath.empty());
}

// An offline check during which the stop is asked for, as when the window closes then.
class StoppingChecker : public OfflineChecker {
 public:
  explicit StoppingChecker(std::atomic<bool>& stop) : stop_(stop) {}
  std::optional<OfflineReport> check(const std::string&) override {
    stop_ = true;
    return OfflineReport{};
  }

 private:
  std::atomic<bool>& stop_;
};

TEST_F(CaptureTest, AStopDuringTheOfflineCheckEndsWithoutTheSummary) {
  FixtureServer server;
  server.serveText("/", "<p>home</p>");
  std::atomic<bool> stop{false};
  StoppingChecker checker(stop);
  Settings options = *settings_->current();
  options.offlineCheckOption = true;
  settings_->useForThisRun(options);
  job_.pageAddress = server.hostAndPort() + "/";
  sink_ = std::make_unique<RecordingSink>();
  EXPECT_FALSE(runCapture(job_, CaptureServices{*settings_, *sink_, &stop, nullptr, &checker}));
  EXPECT_TRUE(stop);  // the check ran
  EXPECT_FALSE(logged("所有任务完成!"));
}

TEST_F(CaptureTest, PortColonBecomesUnderscoreInTheFolderName) {
  FixtureServer server;
  server.serveText("/", "<p>home</p>");
  ASSERT_TRUE(capture("localhost:" + std::to_string(server.port()) + "/"));
  EXPECT_EQ(job_.captureFolder, saveRoot_ + "localhost_" + std::to_string(server.port()) + "_1/");
}

}  // namespace
}  // namespace qz

// What a capture tells about every address it met: each entry of a batch ends in exactly one
// line (stored, already there, failed, skipped with its reason), a request that failed is
// counted once, pages that redirect to a page already known are not stored again, robots.txt
// says how it was read, a chain of imports says where its analysis stopped, and a capture whose
// page failed says so last and leaves no empty folder.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_job.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "support/capture_settings.h"
#include "support/fixture_server.h"
#include "support/recording_sink.h"
#include "support/scripted_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::RecordingSink;

class HonestOutcomes : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = test::makeCaptureSettings();
  }

  void change(const std::function<void(Settings&)>& edit) {
    Settings options = *settings_->current();
    edit(options);
    settings_->useForThisRun(options);
  }

  void followLinks(int depth) {
    change([&](Settings& options) {
      options.followLinksOption = depth > 0;
      options.linkDepth = depth;
    });
  }

  bool capture(const std::string& address, bool oneAtATime = false) {
    job_ = CaptureJob{};
    job_.pageAddress = address;
    sink_ = std::make_unique<RecordingSink>();
    CaptureServices services{*settings_, *sink_};
    services.oneTransferAtATime = oneAtATime;
    return runCapture(job_, services);
  }

  std::vector<std::string> messages() const { return sink_->messagesOnly(); }
  long countWhere(const std::function<bool(const std::string&)>& test) const {
    const auto all = messages();
    return std::count_if(all.begin(), all.end(), test);
  }
  long startingWith(const std::string& start) const {
    return countWhere([&](const std::string& m) { return m.starts_with(start); });
  }
  long containing(const std::string& part) const {
    return countWhere([&](const std::string& m) { return m.find(part) != std::string::npos; });
  }
  bool logged(const std::string& message) const { return containing(message) > 0; }

  // The lines after `announced` (the count line of a batch) that end an entry: one per entry.
  long outcomeLinesAfter(const std::string& announced) const {
    const auto all = messages();
    const auto start = std::find(all.begin(), all.end(), announced);
    return std::count_if(start, all.end(), [](const std::string& m) {
      return m.starts_with("跳过 ") || m.starts_with("遭遇未知错误 ") ||
             m.starts_with("已失败过, 不再重复计数 ") || m.ends_with(" 已存在") ||
             (m.starts_with("下载 ") && (m.ends_with(" 成功") || m.ends_with(" 失败")));
    });
  }

  // Folders below the capture folder that hold nothing.
  std::vector<std::string> emptyFolders() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(job_.captureFolder))
      if (entry.is_directory() && fs::is_empty(entry.path())) found.push_back(entry.path());
    return found;
  }

  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<RecordingSink> sink_;
  CaptureJob job_;
};

// 18 entries announced: every one ends in one line. Base64 pieces ("==") and ampersands are
// addresses and are stored; a long suffix, a skipped page suffix, a fragment and a script
// call are skipped with a line each; a protocol-relative IPv6 address is requested (and
// fails: nothing listens there).
TEST_F(HonestOutcomes, EveryEntryOfABatchEndsInOneLine) {
  FixtureServer server;
  const std::vector<std::string> stored = {"a==b.gif", "Zm9v/YmFy==.png", "x&&y.png",
                                           "ok.gif"};
  for (const std::string& name : stored) server.serveText("/" + name, "GIF89a", "image/gif");
  server.serveText("/site.webmanifest", "{}", "application/manifest+json");
  server.serveText(
      "/index.html",
      R"h(<img src="a==b.gif"><img src="Zm9v/YmFy==.png"><img src="x&&y.png"><img src="ok.gif">)h"
      R"h(<img src="ok.gif"><link rel="manifest" href="site.webmanifest">)h"
      R"h(<link href="locale.properties"><a href="about.html">a</a><a href="#top">t</a>)h"
      R"h(<a href="javascript:show(2.5)">s</a><img src="//[::1]:1/a.png"><a href="index">i</a>)h"
      R"h(<img src=""><img src="missing.gif"><img src="missing.gif"><a href="x.php">p</a>)h"
      R"h(<img src="ftp://h/f.gif"><a href="mailto:me@site.example">m</a>)h");
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));

  ASSERT_TRUE(logged("一共有 18 个文件需要被下载"));
  EXPECT_EQ(outcomeLinesAfter("一共有 18 个文件需要被下载"), 18);
  EXPECT_FALSE(logged("内部错误"));
  const std::string folder =
      job_.captureFolder + "127.0.0.1_" + std::to_string(server.port()) + "/";
  for (const std::string& name : stored) EXPECT_TRUE(fs::is_regular_file(folder + name)) << name;
  EXPECT_TRUE(logged("跳过 site.webmanifest 原因: 后缀超过 7 个字节"));
  EXPECT_TRUE(logged("跳过 locale.properties 原因: 后缀超过 7 个字节"));
  EXPECT_TRUE(logged("跳过 about.html 原因: 后缀在不下载列表中"));
  EXPECT_TRUE(logged("网络地址 http://[::1]:1/a.png"));
  EXPECT_EQ(job_.tally.skippedCount, startingWith("跳过 "));
}

// One request, one outcome: a missing picture named by an attribute, a srcset and a style
// is logged and counted as failed once; a signed length in a stylesheet is no address at all.
TEST_F(HonestOutcomes, AFailedAddressIsCountedOnceAndASignedLengthIsNoRequest) {
  FixtureServer server;
  server.serveText("/index.html",
                   R"h(<link rel="stylesheet" href="css/site.css"><img src="gone.gif">)h"
                   R"h(<img srcset="gone.gif 2x"><div style="background:url(gone.gif)"></div>)h");
  server.serveText("/css/site.css",
                   ".a{transform:translateY(-0.5rem)} .b{margin:calc(-.25em)} "
                   ".c{transform:translate(-50%)}",
                   "text/css");
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));

  EXPECT_EQ(startingWith("下载 " + server.baseUrl() + "/gone.gif 失败"), 1);
  EXPECT_EQ(startingWith("已失败过, 不再重复计数 " + server.baseUrl() + "/gone.gif"), 2);
  EXPECT_EQ(job_.tally.errorCount, 1);
  auto paths = server.requestedPaths();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/css/site.css", "/gone.gif", "/index.html"}));
}

// Modules importing each other ten deep: the analysis stops after its passes with a line
// naming the first file it did not read, and no address gathers "./" pieces on the way.
TEST_F(HonestOutcomes, ADeepImportChainSaysWhereItsAnalysisStopped) {
  FixtureServer server;
  server.serveText("/index.html", R"h(<script type="module" src="m1.js"></script>)h");
  for (int i = 1; i <= 10; ++i)
    server.serveText("/m" + std::to_string(i) + ".js",
                     "import \"./m" + std::to_string(i + 1) + ".js\";", "text/javascript");
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));

  EXPECT_TRUE(logged("嵌套超过 3 层, 停止分析: 1 个已下载的文件未被分析, 第一个 " +
                     server.baseUrl() + "/./m5.js"));
  EXPECT_EQ(containing("/././"), 0);
  EXPECT_FALSE(logged("m6.js"));
}

// Pages that redirect back to the start page, or to a page reached before by a redirect, are
// that page: one file, one check, and a line each.
TEST_F(HonestOutcomes, PagesRedirectingToAKnownPageAreNotStoredAgain) {
  FixtureServer server;
  std::string links;
  for (int i = 0; i < 6; ++i) {
    links += "<a href=\"r" + std::to_string(i) + ".htm\">r</a>";
    server.serveRedirect("/r" + std::to_string(i) + ".htm", i < 4 ? "/index.html" : "/y.html");
  }
  server.serveText("/index.html", links + "<a href=\"x.html\">x</a>");
  server.serveText("/x.html", "<p>x</p>");
  server.serveText("/y.html", "<p>y</p>");
  followLinks(1);
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));

  // r4 is the first to reach y.html and stands for it; r5 then redirects to a known page.
  std::vector<std::string> storedNames;
  const std::string host = job_.captureFolder + "127.0.0.1_" + std::to_string(server.port());
  for (const auto& entry : fs::recursive_directory_iterator(host))
    if (entry.path().extension() == ".htm" || entry.path().extension() == ".html")
      storedNames.push_back(entry.path().filename());
  std::sort(storedNames.begin(), storedNames.end());
  EXPECT_EQ(storedNames, (std::vector<std::string>{"index.html", "r4.htm", "x.html"}));
  EXPECT_EQ(startingWith("重定向到已有的页面, 不再保存 "), 5);
  EXPECT_TRUE(logged("5 个页面重定向到已有的页面, 未重复保存"));
}

// robots.txt is read within its own bounds, and one line says how it was taken.
TEST_F(HonestOutcomes, RobotsTxtFailuresAreToldAndTakenByConvention) {
  struct Case {
    const char* name;
    std::function<void(FixtureServer&)> serve;
    const char* line;    // the start of the one robots line
    bool linkFollowed;   // the page's link to /p.html
  };
  const std::vector<Case> cases = {
      {"read", [](FixtureServer& s) { s.serveText("/robots.txt", "User-agent: *\nDisallow: /p", "text/plain"); },
       "robots.txt 已读取, 按其规则跟随链接 ", false},
      {"missing", [](FixtureServer&) {}, "robots.txt 无法读取 (HTTP 404), 允许所有链接 ", true},
      {"server error", [](FixtureServer& s) { s.serveText("/robots.txt", "down", "text/plain", 503); },
       "robots.txt 服务器错误 (HTTP 503), 不跟随此站点的链接 ", false},
      {"redirect loop", [](FixtureServer& s) { s.serveRedirect("/robots.txt", "/robots.txt"); },
       "robots.txt 无法读取 (", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    c.serve(server);
    server.serveText("/index.html", "<a href=\"p.html\">p</a>");
    server.serveText("/p.html", "<p>p</p>");
    followLinks(1);
    ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));
    EXPECT_EQ(startingWith(c.line), 1);
    EXPECT_EQ(countWhere([](const std::string& m) {
                return m.starts_with("robots.txt ") && m.ends_with("/robots.txt");
              }),
              1);
    const auto paths = server.requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), std::string("/p.html")),
              c.linkFollowed ? 1 : 0);
  }
}

// A robots.txt that trickles is given up after its own short time, not the material's.
TEST_F(HonestOutcomes, ATricklingRobotsTxtDoesNotHoldTheCapture) {
  FixtureServer server;
  server.serveDribble("/robots.txt");
  server.serveText("/index.html", "<a href=\"p.html\">p</a>");
  server.serveText("/p.html", "<p>p</p>");
  followLinks(1);
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));
  EXPECT_EQ(startingWith("robots.txt 无法读取 (超过单个传输最长时间 10 秒), 允许所有链接 "), 1);
}

// A page that could not be fetched: the summary still ends with "所有任务完成!", one plain
// line follows it with the reason, and no folder is left empty.
TEST_F(HonestOutcomes, AFailedPageSaysSoLastAndLeavesNoEmptyFolder) {
  FixtureServer server;
  const int refused = test::closedLoopbackPort();
  struct Case {
    std::string address;
    std::string lastLine;
  };
  const std::vector<Case> cases = {
      {"htp://127.0.0.1:" + std::to_string(server.port()) + "/index.html",
       "网页未能下载: 原因 不支持的协议 htp://, 只能下载 http:// 和 https:// 的网页"},
      {"http://127.0.0.1:" + std::to_string(refused) + "/index.html", "网页未能下载: 原因 "},
      {server.baseUrl() + "/absent/page.html", "网页未能下载: 原因 HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    capture(c.address);
    const auto all = messages();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "所有任务完成!");
    EXPECT_TRUE(all.back().starts_with(c.lastLine)) << all.back();
    EXPECT_EQ(containing("http://htp"), 0);
    EXPECT_EQ(emptyFolders(), std::vector<std::string>{});
  }
}

// Materials that fail leave no folder made for them; a page that was stored says nothing last.
TEST_F(HonestOutcomes, FailedMaterialsLeaveNoFolders) {
  FixtureServer server;
  server.serveText("/index.html", R"h(<img src="deep/er/gone.gif"><img src="kept/a.gif">)h");
  server.serveText("/kept/a.gif", "GIF89a", "image/gif");
  ASSERT_TRUE(capture(server.baseUrl() + "/index.html"));
  EXPECT_EQ(emptyFolders(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(job_.captureFolder + "127.0.0.1_" + std::to_string(server.port()) +
                          "/deep"));
  EXPECT_EQ(messages().back(), "所有任务完成!");
}

// A save root given relative is made absolute once, so every later step finds the copy
// whatever folder it works in.
TEST_F(HonestOutcomes, ARelativeSaveRootBecomesAbsolute) {
  FixtureServer server;
  server.serveText("/index.html", "<p>hello</p>");
  const std::string scratch = test::makeScratchFolder("working");
  const fs::path before = fs::current_path();
  fs::current_path(scratch);
  change([](Settings& options) { options.saveRoot = "out"; });
  createDirectoryTree(scratch + "out");
  const bool captured = capture(server.baseUrl() + "/index.html");
  fs::current_path(before);
  ASSERT_TRUE(captured);
  // Read from another working folder: only an absolute path still names the copy.
  EXPECT_TRUE(job_.captureFolder.starts_with("/")) << job_.captureFolder;
  EXPECT_TRUE(fs::is_regular_file(job_.tally.savedPagePath)) << job_.tally.savedPagePath;
  EXPECT_TRUE(fs::is_regular_file(job_.logFilePath)) << job_.logFilePath;
  EXPECT_TRUE(fs::equivalent(fs::path(job_.captureFolder).parent_path().parent_path(),
                             scratch + "out"));
}

// A small file system of its own, mounted for one test; needs the right to mount (root in a
// container that allows it), and the test is skipped without it.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder, const char* size) : folder_(folder) {
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0,
                       (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// On a full disk the capture stops with one line instead of fetching what it cannot store,
// and the loss of the log file is said where the lines are shown.
TEST_F(HonestOutcomes, AFullDiskStopsTheCaptureWithOneLine) {
  const std::string root = test::makeScratchFolder("small-disk");
  SmallDisk disk(root, "96k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  FixtureServer server;
  std::string page;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "big" + std::to_string(i) + ".bin";
    page += "<img src=\"" + name + ".png\">";
    server.serveText("/" + name + ".png", std::string(40 * 1024, 'x'), "image/png");
  }
  server.serveText("/index.html", page);
  change([&](Settings& options) { options.saveRoot = root; });
  capture(server.baseUrl() + "/index.html", /*oneAtATime=*/true);

  EXPECT_EQ(startingWith("磁盘空间不足, 停止下载: "), 1);
  // The log file's last block may still take the lines after it, or may not: said once if not.
  EXPECT_LE(startingWith("日志文件不完整, 此后的行未能写入 "), 1);
  EXPECT_LE(startingWith("正在下载 big"), 3);
  const auto paths = server.requestedPaths();
  EXPECT_LE(std::count_if(paths.begin(), paths.end(),
                          [](const std::string& p) { return p.starts_with("/big"); }),
            3);
}

}  // namespace
}  // namespace qz

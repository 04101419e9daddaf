// Whole captures with transfers running side by side, held against the capture that runs one
// transfer at a time: the log, the file list, the stored files and the counters must be the
// same, each address must be fetched once, and a stop must leave nothing half done behind.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_job.h"
#include "capture/document_collection.h"
#include "report/capture_report.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "store/fetch_ledger.h"
#include "support/fixture_server.h"
#include "support/gate.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::RecordingSink;

// Everything a capture leaves that a user could see, with the capture folder's own path
// (which differs between two captures) replaced by "<capture>/".
struct CaptureRecord {
  bool finished = false;
  std::string captureFolder;
  std::vector<std::string> lines;  // colour and message, no time stamp
  std::vector<std::string> logFileLines;  // the log file without its time stamps
  std::string fileList;
  std::map<std::string, std::string> tree;  // relative name -> bytes; folders end in "/"
  std::int64_t downloadCount = 0;
  std::int64_t errorCount = 0;
  std::int64_t totalBytes = 0;
};

std::string normalised(const std::string& text, const std::string& captureFolder) {
  return replaceText(text, captureFolder, "<capture>/");
}

std::map<std::string, std::string> treeOf(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    if (name == kLogFileName) continue;  // stamped; compared line by line instead
    if (entry.is_directory())
      tree[name + "/"] = "";
    else
      tree[name] = readWholeFile(entry.path().string());
  }
  return tree;
}

class CaptureRunner {
 public:
  CaptureRunner() : settings_(test::makeScratchFolder("settings") + "Pirnexsoft.p") {
    initialiseFetching();
    settings_.load();
  }

  SettingsStore& settings() { return settings_; }

  // One capture into a save root of its own.
  // With a `documentCollector`, the capture runs in preprocessing mode and collects from it.
  CaptureRecord run(const std::string& address, bool oneTransferAtATime,
                    const std::atomic<bool>* stop = nullptr,
                    MaterialCollector* documentCollector = nullptr) {
    Settings options = *settings_.current();
    options.saveRoot = test::makeScratchFolder("save-root");
    options.preprocessOption = documentCollector != nullptr;
    settings_.useForThisRun(options);
    CaptureJob job;
    job.pageAddress = address;
    RecordingSink sink;
    CaptureServices services{settings_, sink, stop, documentCollector, nullptr};
    services.oneTransferAtATime = oneTransferAtATime;

    CaptureRecord record;
    record.finished = runCapture(job, services);
    record.captureFolder = job.captureFolder;
    const auto lines = sink.lines();
    const std::vector<std::string> logFile =
        splitText(readWholeFile(job.logFilePath), "\r\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      record.lines.push_back(std::to_string(static_cast<int>(lines[i].colour)) + " " +
                             normalised(lines[i].message, job.captureFolder));
      if (i < logFile.size() && startsWith(logFile[i], lines[i].stamp))
        record.logFileLines.push_back(
            normalised(logFile[i].substr(lines[i].stamp.size()), job.captureFolder));
    }
    EXPECT_EQ(logFile.size(), lines.size());
    record.fileList = readWholeFile(job.fileListPath);
    record.tree = treeOf(job.captureFolder);
    record.downloadCount = job.tally.downloadCount;
    record.errorCount = job.tally.errorCount;
    record.totalBytes = job.tally.totalBytes;
    return record;
  }

 private:
  SettingsStore settings_;
};

void expectSameCapture(const CaptureRecord& reference, const CaptureRecord& concurrent) {
  EXPECT_EQ(concurrent.finished, reference.finished);
  EXPECT_EQ(concurrent.lines, reference.lines);
  EXPECT_EQ(concurrent.logFileLines, reference.logFileLines);
  EXPECT_EQ(concurrent.fileList, reference.fileList);
  std::vector<std::string> referenceNames, concurrentNames;
  for (const auto& [name, bytes] : reference.tree) referenceNames.push_back(name);
  for (const auto& [name, bytes] : concurrent.tree) concurrentNames.push_back(name);
  EXPECT_EQ(concurrentNames, referenceNames);
  for (const auto& [name, bytes] : reference.tree) {
    // The report tells the time taken and the folder, which differ from run to run.
    if (name == kReportFileName) continue;
    const auto found = concurrent.tree.find(name);
    if (found != concurrent.tree.end()) {
      EXPECT_TRUE(found->second == bytes) << name;
    }
  }
  EXPECT_EQ(concurrent.downloadCount, reference.downloadCount);
  EXPECT_EQ(concurrent.errorCount, reference.errorCount);
  EXPECT_EQ(concurrent.totalBytes, reference.totalBytes);
}

// Stylesheets s0 … s(count-1), each importing every other one and naming an image of its own
// and one they share; the page links the first and shows the shared image.
void serveTangle(FixtureServer& server, int count) {
  server.serveText("/tangle/index.html",
                   "<link rel=\"stylesheet\" href=\"s0.css\" >\n<img src=\"img/shared.gif\" >\n");
  server.serveText("/tangle/img/shared.gif", "GIF-shared", "image/gif");
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (int j = 0; j < count; ++j)
      if (j != i) text += "@import url(s" + std::to_string(j) + ".css);\n";
    text += ".own" + std::to_string(i) + " { background: url(img/own" + std::to_string(i) +
            ".gif); }\n.shared { background: url(img/shared.gif); }\n";
    server.serveText("/tangle/s" + std::to_string(i) + ".css", text, "text/css");
    server.serveText("/tangle/img/own" + std::to_string(i) + ".gif", "GIF-" + std::to_string(i),
                     "image/gif");
  }
}

// A body sent in pieces with pauses between them, so transfers overlap.
void serveInPieces(FixtureServer& server, const std::string& path, const std::string& body,
                   std::size_t pieces, int pauseMilliseconds) {
  server.serveHandler(path, [body, pieces, pauseMilliseconds](const httplib::Request&,
                                                              httplib::Response& res) {
    res.set_chunked_content_provider(
        "image/gif", [body, pieces, pauseMilliseconds, sent = std::size_t{0}](std::size_t,
                                                                 httplib::DataSink& sink) mutable {
          if (sent == pieces) {
            sink.done();
            return true;
          }
          const std::size_t size = body.size() / pieces;
          const std::size_t from = size * sent;
          const std::size_t length = ++sent == pieces ? body.size() - from : size;
          std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
          return sink.write(body.data() + from, length);
        });
  });
}

// A body whose head is sent at once and whose tail waits until `gate` opens (or its bound
// passes); `beforeTail` runs just before the tail is sent, to note what had been asked for.
// Not a text type: the test server would compress it and hold the pieces together.
void serveWithHeldTail(FixtureServer& server, const std::string& path, const std::string& head,
                       const std::string& tail, std::shared_ptr<test::Gate> gate,
                       std::function<void()> beforeTail) {
  server.serveHandler(path, [=](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [=, piece = 0](std::size_t, httplib::DataSink& sink) mutable {
          if (piece == 0) {
            ++piece;
            return sink.write(head.data(), head.size());
          }
          if (piece == 1) {
            ++piece;
            gate->wait();
            beforeTail();
            return sink.write(tail.data(), tail.size());
          }
          sink.done();
          return true;
        });
  });
}

// A page meeting most kinds of trouble: error statuses, a redirect, a refused host, a body
// that expands too far, a missing stylesheet, repeats, stylesheets importing each other, a
// script naming images, srcset candidates and a style attribute's url().
void serveTroubledSite(FixtureServer& server, int closedPort) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/x.gif";
  server.serveText("/t/index.html",
                   "<link rel=\"stylesheet\" href=\"css/a.css\" >\n"
                   "<link rel=\"stylesheet\" href=\"css/missing.css\" >\n"
                   "<script src=\"js/s.js\"></script>\n"
                   "<img src=\"img/ok1.gif\" ><img src=\"img/404.gif\" ><img src=\"img/500.gif\" >\n"
                   "<img src=\"img/moved.gif\" ><img src=\"" + refused + "\" >\n"
                   "<img src=\"img/ok1.gif\" ><img src=\"img/slow.gif\" >\n"
                   "<img srcset=\"img/s1.gif 1x, img/s2.gif 2x\" >\n"
                   "<div style=\"background:url(img/bg.gif)\"></div>\n"
                   "<embed src=\"img/bomb.swf\" ><img src=\"img/ok3.gif?v=1\" >\n");
  server.serveText("/t/css/a.css",
                   "@import url(b.css);\n.a{background:url(../img/ok1.gif)}\n"
                   ".b{background:url(../img/fromcss.gif)}\n.c{background:url(../img/404.gif)}\n",
                   "text/css");
  server.serveText("/t/css/b.css", ".d{background:url(../img/ok3.gif)}\n@import url(a.css);\n",
                   "text/css");
  server.serveText("/t/js/s.js", "pic.src = \"img\\/fromjs.gif\"\nother.src = 'img/404b.gif'\n",
                   "application/javascript");
  for (const char* name : {"ok1", "ok2", "ok3", "s1", "s2", "bg", "fromcss", "fromjs"})
    server.serveText(std::string("/t/img/") + name + ".gif", std::string("GIF-") + name,
                     "image/gif");
  server.serveText("/t/img/404.gif", "not found", "text/html", 404);
  server.serveText("/t/img/404b.gif", "not found", "text/html", 404);
  server.serveText("/t/img/500.gif", "trouble", "text/html", 500);
  server.serveRedirect("/t/img/moved.gif", "/t/img/ok2.gif");
  serveInPieces(server, "/t/img/slow.gif", std::string(64 * 1024, 's'), 8, 20);
  const std::string bomb = readWholeFile(test::fixturePath("fetch/zeros-20m.gz"));
  server.serveHandler("/t/img/bomb.swf", [bomb](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/octet-stream");
  });
}

int closedLoopbackPort() {
  FixtureServer gone;
  return gone.port();
}

class ConcurrentCapture : public testing::Test {
 protected:
  CaptureRunner runner;
};

// The concurrent capture is held against the one-at-a-time capture of the same sites. It runs
// a few times, since a fault of ordering need not show every time.
TEST_F(ConcurrentCapture, EqualsTheOneAtATimeCapture) {
  FixtureServer site("site");
  FixtureServer dots("dots");
  FixtureServer modules("modules");
  FixtureServer routes;
  serveTangle(routes, 21);
  serveTroubledSite(routes, closedLoopbackPort());
  auto hostOf = [](const FixtureServer& server) {
    return "127.0.0.1_" + std::to_string(server.port()) + "/";
  };
  struct Case {
    std::string page;
    std::string deepestFile;  // shows the reference capture went all the way
    std::int64_t errors;
  };
  const std::vector<Case> cases = {
      {site.baseUrl() + "/index.html", hostOf(site) + "css/nested/deep.png", 0},
      {dots.baseUrl() + "/index.html", hostOf(dots) + "theme/img/c.gif", 0},
      {modules.baseUrl() + "/index.html", hostOf(modules) + "img/b.gif", 0},
      {routes.baseUrl() + "/tangle/index.html", hostOf(routes) + "tangle/img/own20.gif", 0},
      // 404.gif is named by the page and by a.css: one request, one error.
      {routes.baseUrl() + "/t/index.html", hostOf(routes) + "t/img/fromjs.gif", 6},
  };
  for (const Case& c : cases) {
    const std::string& page = c.page;
    SCOPED_TRACE(page);
    const CaptureRecord reference = runner.run(page, true);
    ASSERT_TRUE(reference.finished);
    EXPECT_EQ(reference.tree.count(c.deepestFile), 1u);
    EXPECT_EQ(reference.errorCount, c.errors);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      expectSameCapture(reference, runner.run(page, false));
    }
  }
}

// 21 stylesheets that all import each other: each is fetched once and analysed once, however
// often it is named, and nothing is fetched twice.
TEST_F(ConcurrentCapture, EachAddressIsFetchedOnce) {
  constexpr int kSheets = 21;
  for (bool oneAtATime : {true, false}) {
    SCOPED_TRACE(oneAtATime);
    FixtureServer server;
    serveTangle(server, kSheets);
    const CaptureRecord record = runner.run(server.baseUrl() + "/tangle/index.html", oneAtATime);
    ASSERT_TRUE(record.finished);

    std::map<std::string, int> requests;
    for (const std::string& path : server.requestedPaths()) ++requests[path];
    for (const auto& [path, times] : requests) EXPECT_EQ(times, 1) << path;
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(1 + 1 + 2 * kSheets));

    const std::string base = server.baseUrl() + "/tangle/";
    for (int i = 0; i < kSheets; ++i) {
      const std::string sheet = base + "s" + std::to_string(i) + ".css";
      SCOPED_TRACE(sheet);
      EXPECT_EQ(std::count(record.lines.begin(), record.lines.end(),
                           std::to_string(static_cast<int>(LogColour::Grey)) + " 正在分析 " + sheet),
                1);
      EXPECT_EQ(std::count(record.lines.begin(), record.lines.end(),
                           std::to_string(static_cast<int>(LogColour::Black)) + " 下载 " + sheet +
                               " 成功"),
                1);
    }
    EXPECT_EQ(record.errorCount, 0);
    EXPECT_EQ(record.downloadCount, 1 + 1 + 2 * kSheets);
  }
}

// A stop in the middle of a capture, with transfers running and waiting: the capture ends
// without its summary, no staging folder is left, and every file there is whole.
TEST_F(ConcurrentCapture, AStopLeavesNoStagingFolderAndNoPartialFile) {
  constexpr int kImages = 20;
  for (bool oneAtATime : {true, false}) {
    SCOPED_TRACE(oneAtATime);
    std::atomic<bool> stop{false};
    FixtureServer server;
    std::map<std::string, std::string> served;  // path -> body
    std::string page;
    for (int i = 0; i < kImages; ++i) {
      const std::string path = "/img/i" + std::to_string(i) + ".gif";
      served[path] = std::string(32 * 1024, static_cast<char>('a' + i));
      serveInPieces(server, path, served[path], 4, 10);
      page += "<img src=\"img/i" + std::to_string(i) + ".gif\" >";  // one line: stored as is
      if (i == 5) page += "<embed src=\"big.bin\" >";
    }
    served["/index.html"] = page;
    server.serveText("/index.html", page);
    // Asks for the stop once its first piece is out, then keeps sending until the client goes.
    server.serveHandler("/big.bin", [&stop](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [&stop, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
            const std::string piece(16 * 1024, 'b');
            if (!sink.write(piece.data(), piece.size())) return false;
            if (++sent == 1) stop = true;
            if (sent == 2000) sink.done();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
          });
    });

    const CaptureRecord record = runner.run(server.baseUrl() + "/index.html", oneAtATime, &stop);
    EXPECT_FALSE(record.finished);
    EXPECT_TRUE(stop.load());
    const std::string host = "127.0.0.1_" + std::to_string(server.port()) + "/";
    for (const auto& [name, bytes] : record.tree) {
      SCOPED_TRACE(name);
      EXPECT_EQ(name.find(kStagingPrefix), std::string::npos);
      EXPECT_EQ(name.find("big.bin"), std::string::npos);
      if (startsWith(name, host) && name.back() != '/') {
        const auto found = served.find("/" + name.substr(host.size()));
        ASSERT_NE(found, served.end());
        EXPECT_TRUE(bytes == found->second);
      }
    }
    EXPECT_FALSE(std::any_of(record.lines.begin(), record.lines.end(), [](const std::string& l) {
      return l.find("所有任务完成!") != std::string::npos;
    }));
  }
}

// Running ahead requests only what the capture will use. A stylesheet first named by a
// script is stored but never read (the stylesheet phase is over when scripts are read), so
// the image it names is never requested, ahead or otherwise. The page's slow image keeps
// the page's batches busy while the script and the stylesheet arrive.
TEST_F(ConcurrentCapture, AStylesheetFirstNamedByAScriptIsNeverReadAhead) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    FixtureServer server;
    server.serveText("/p.html", "<script src=\"s.js\"></script><img src=\"slow.gif\" >");
    server.serveText("/s.js", "link.href = \"x.css\"\n", "application/javascript");
    server.serveText("/x.css", ".y { background: url(y.gif); }", "text/css");
    server.serveText("/y.gif", "GIF-y", "image/gif");
    serveInPieces(server, "/slow.gif", std::string(64 * 1024, 's'), 8, 25);
    const CaptureRecord record = runner.run(server.baseUrl() + "/p.html", false);
    ASSERT_TRUE(record.finished);
    const std::string host = "127.0.0.1_" + std::to_string(server.port()) + "/";
    EXPECT_EQ(record.tree.count(host + "x.css"), 1u);
    EXPECT_EQ(record.tree.count(host + "y.gif"), 0u);
    const auto paths = server.requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/y.gif"), 0);
    EXPECT_EQ(record.errorCount, 0);
  }
}

// Modules and workers are looked into ahead as the re-analysis will read them: every file
// of the module app is requested once, and nothing else is.
TEST_F(ConcurrentCapture, ModulesAreRequestedAheadOnceEach) {
  FixtureServer server("modules");
  const CaptureRecord record = runner.run(server.baseUrl() + "/index.html", false);
  ASSERT_TRUE(record.finished);
  std::map<std::string, int> requests;
  for (const std::string& path : server.requestedPaths()) ++requests[path];
  for (const auto& [path, times] : requests) EXPECT_EQ(times, 1) << path;
  EXPECT_EQ(requests.size(), 12u);
  EXPECT_EQ(record.downloadCount, 12);
}

// A module's imports are requested as soon as the module has arrived, while the page's own
// batch still waits for a slow image: the image is answered only once the chunk that only
// the module names has been asked for (or, without running ahead, after a few seconds).
TEST_F(ConcurrentCapture, AModulesImportsAreRequestedWhileThePageIsStillBusy) {
  FixtureServer server;
  auto gate = std::make_shared<test::Gate>(std::chrono::seconds(5));
  auto chunkAsked = std::make_shared<std::atomic<bool>>(false);
  auto imageWaitedForChunk = std::make_shared<std::atomic<bool>>(false);
  server.serveText("/p.html",
                   "<script type=\"module\" src=\"js/app.mjs\"></script><img src=\"slow.gif\" >");
  server.serveText("/js/app.mjs", "const m = await import(\"./chunk.js\")\n", "text/javascript");
  server.serveHandler("/js/chunk.js", [gate, chunkAsked](const httplib::Request&,
                                                         httplib::Response& res) {
    *chunkAsked = true;
    gate->open();
    res.set_content("export {}", "text/javascript");
  });
  server.serveHandler("/slow.gif", [gate, chunkAsked, imageWaitedForChunk](
                                       const httplib::Request&, httplib::Response& res) {
    gate->wait();
    *imageWaitedForChunk = chunkAsked->load();
    res.set_content("GIF-slow", "image/gif");
  });
  const CaptureRecord record = runner.run(server.baseUrl() + "/p.html", false);
  ASSERT_TRUE(record.finished);
  EXPECT_TRUE(imageWaitedForChunk->load());
  EXPECT_EQ(record.tree.count("127.0.0.1_" + std::to_string(server.port()) + "/js/chunk.js"), 1u);
  EXPECT_EQ(record.errorCount, 0);
}

// A page whose head arrives long before its end: the stylesheet and the script named in the
// head are requested while the page is still on its way (its tail is held until the stylesheet
// has been asked for), and the capture is still the one of a capture that waits for the page.
TEST_F(ConcurrentCapture, ThePagesFirstMaterialsAreRequestedBeforeThePageEnds) {
  FixtureServer server;
  auto gate = std::make_shared<test::Gate>(std::chrono::seconds(5));
  auto cssAsked = std::make_shared<std::atomic<bool>>(false);
  auto askedBeforeTheEnd = std::make_shared<std::atomic<bool>>(false);
  const std::string head =
      "<html><head><link rel=\"stylesheet\" href=\"css/first.css\" >\n"
      "<script src=\"js/first.js\"></script>\n<title>t</title></head>\n<body><p>";
  const std::string tail = std::string(20000, 'x') + "</p><img src=\"img/late.gif\" ></body></html>\n";
  serveWithHeldTail(server, "/p.html", head, tail, gate,
                    [=] { *askedBeforeTheEnd = cssAsked->load(); });
  server.serveHandler("/css/first.css", [=](const httplib::Request&, httplib::Response& res) {
    *cssAsked = true;
    gate->open();
    res.set_content(".a{background:url(../img/fromcss.gif)}", "text/css");
  });
  server.serveText("/js/first.js", "var a = 1;\n", "text/javascript");
  for (const char* name : {"late", "fromcss"})
    server.serveText(std::string("/img/") + name + ".gif", std::string("GIF-") + name, "image/gif");

  const CaptureRecord concurrent = runner.run(server.baseUrl() + "/p.html", false);
  EXPECT_TRUE(askedBeforeTheEnd->load());
  const CaptureRecord reference = runner.run(server.baseUrl() + "/p.html", true);
  ASSERT_TRUE(reference.finished);
  EXPECT_EQ(reference.errorCount, 0);
  EXPECT_EQ(reference.downloadCount, 5);  // the page, two in its head, one image, one by css
  expectSameCapture(reference, concurrent);
}

// A stylesheet whose first lines arrive long before its end: the stylesheet it imports and
// the picture it names are requested while it is still on its way (its tail is held until
// both have been asked for), and the capture is still the one of a capture that waits for it.
TEST_F(ConcurrentCapture, AStylesheetsFirstMaterialsAreRequestedBeforeItEnds) {
  FixtureServer server;
  auto gate = std::make_shared<test::Gate>(std::chrono::seconds(5));
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto askedBeforeTheEnd = std::make_shared<std::atomic<bool>>(false);
  const std::string head = "@import url(second.css);\n.a{background:url(../img/early.gif)}\n";
  const std::string tail =
      "/*" + std::string(20000, 'x') + "*/\n.b{background:url(../img/late.gif)}\n";
  server.serveText("/p.html", "<link rel=\"stylesheet\" href=\"css/first.css\" >\n");
  serveWithHeldTail(server, "/css/first.css", head, tail, gate,
                    [=] { *askedBeforeTheEnd = asked->load() == 2; });
  const auto counted = [=](std::string body, std::string type) {
    return [=](const httplib::Request&, httplib::Response& res) {
      if (++*asked == 2) gate->open();
      res.set_content(body, type);
    };
  };
  server.serveHandler("/css/second.css", counted(".c{background:url(../img/deep.gif)}", "text/css"));
  server.serveHandler("/img/early.gif", counted("GIF-early", "image/gif"));
  for (const char* name : {"late", "deep"})
    server.serveText(std::string("/img/") + name + ".gif", std::string("GIF-") + name, "image/gif");

  const CaptureRecord concurrent = runner.run(server.baseUrl() + "/p.html", false);
  EXPECT_TRUE(askedBeforeTheEnd->load());
  const CaptureRecord reference = runner.run(server.baseUrl() + "/p.html", true);
  ASSERT_TRUE(reference.finished);
  EXPECT_EQ(reference.errorCount, 0);
  EXPECT_EQ(reference.downloadCount, 6);  // page, two stylesheets, three pictures
  expectSameCapture(reference, concurrent);
}

// A document whose elements are fixed lists, as the browser's document would return them.
class FixedDocument : public ElementSource {
 public:
  explicit FixedDocument(std::map<std::string, std::vector<std::string>> addresses)
      : addresses_(std::move(addresses)) {}
  std::vector<ElementProperties> elementsByTagName(const std::string& tagName) override {
    std::vector<ElementProperties> elements;
    const char* property = tagName == "a" || tagName == "link" ? "href" : "src";
    for (const std::string& address : addresses_[tagName]) elements.push_back({{property, address}});
    return elements;
  }

 private:
  std::map<std::string, std::vector<std::string>> addresses_;
};

// In preprocessing mode, the stylesheets of the document (its fourth kind of element) are
// requested while its images are still on their way, and the capture is that of one transfer
// at a time.
TEST_F(ConcurrentCapture, TheDocumentsLaterKindsAreRequestedWhileItsImagesArrive) {
  FixtureServer server;
  auto gate = std::make_shared<test::Gate>(std::chrono::seconds(5));
  auto cssAsked = std::make_shared<std::atomic<bool>>(false);
  auto imageWaitedForCss = std::make_shared<std::atomic<bool>>(false);
  server.serveText("/p.html", "<p>a page</p>");
  server.serveHandler("/slow.gif", [=](const httplib::Request&, httplib::Response& res) {
    gate->wait();
    *imageWaitedForCss = cssAsked->load();
    res.set_content("GIF-slow", "image/gif");
  });
  server.serveHandler("/style.css", [=](const httplib::Request&, httplib::Response& res) {
    *cssAsked = true;
    gate->open();
    res.set_content("p{color:red}", "text/css");
  });
  FixedDocument document({{"img", {server.baseUrl() + "/slow.gif"}},
                          {"link", {server.baseUrl() + "/style.css"}}});
  DocumentCollector collector(&document);

  const CaptureRecord concurrent = runner.run(server.baseUrl() + "/p.html", false, nullptr, &collector);
  EXPECT_TRUE(imageWaitedForCss->load());
  const CaptureRecord reference = runner.run(server.baseUrl() + "/p.html", true, nullptr, &collector);
  ASSERT_TRUE(reference.finished);
  EXPECT_EQ(reference.errorCount, 0);
  EXPECT_EQ(reference.downloadCount, 3);
  expectSameCapture(reference, concurrent);
}

// A capture of the fixture site whose page and stylesheets name their neighbours through "."
// and ".." pieces: each file lies where the browser would have fetched it from.
TEST_F(ConcurrentCapture, DotPiecesOfAWholeSiteLeadWhereTheBrowserGoes) {
  FixtureServer server("dots");
  const CaptureRecord record = runner.run(server.baseUrl() + "/index.html", false);
  ASSERT_TRUE(record.finished);
  const std::string host = "127.0.0.1_" + std::to_string(server.port()) + "/";
  for (const char* file : {"index.html", "theme/x.css", "theme/fonts/f.css", "theme/fonts/face.woff",
                           "up.gif", "theme/img/logo.gif", "theme/img/c.gif", "img/a.gif"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(record.tree.count(host + file), 1u);
  }
  for (const char* image : {"up.gif", "theme/img/logo.gif", "theme/img/c.gif", "img/a.gif",
                            "theme/fonts/face.woff"}) {
    SCOPED_TRACE(image);
    EXPECT_EQ(record.tree.at(host + image),
              readWholeFile(test::fixturePath(std::string("dots/") + image)));
  }
  for (const auto& [name, bytes] : record.tree) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(startsWith(name, host) || name == host.substr(0, host.size() - 1) + "/" ||
                name == "下载文件列表.txt" || name == kReportFileName);
    EXPECT_EQ(name.find("/_/"), std::string::npos);   // no "." piece became a folder
    EXPECT_EQ(name.find("/__/"), std::string::npos);  // nor a ".." piece
  }
  EXPECT_EQ(record.errorCount, 0);
}

}  // namespace
}  // namespace qz

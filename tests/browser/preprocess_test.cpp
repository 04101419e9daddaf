// Preprocessing mode: the load wait and its state on the GUI thread, and whole captures that
// collect the materials from the hidden page's document and its requests. The tests of the
// timer wait 200 ms, not 5000; those of the quiet rule give the timer ten minutes, so only the
// page going quiet can start their capture.
#include <gtest/gtest.h>

#include <QWebEnginePage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "browser/browser_document.h"
#include "browser/headless_capture.h"
#include "browser/held_sink.h"
#include "capture/document_collection.h"
#include "event_pump.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "support/capture_settings.h"
#include "support/engine_hold_back.h"
#include "support/gate.h"
#include "support/fixture_server.h"
#include "support/real_web_site.h"
#include "support/recording_sink.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::RecordedLine;
using test::RecordingSink;
using test::serveEventsUntil;

constexpr int kShortWaitMs = 200;
constexpr int kTimerNeverMs = 10 * 60 * 1000;
// What the test waits at most before it gives a capture that never started up.
constexpr int kGiveUpMs = 45000;

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// --- The timer's period rule -------------------------------------------------------------

TEST(LoadWaitTimerTest, WritingThePeriodFollowsTheTimersRule) {
  struct Case {
    const char* name;
    int runningPeriod;  // 0: stopped
    int written;
    bool runsAfter;
    bool countdownGoesOn;  // when it runs after: the earlier countdown, not a fresh one
  };
  const std::vector<Case> cases = {
      {"stopped, a period starts it", 0, 5000, true, false},
      {"the same period leaves the countdown alone", 5000, 5000, true, true},
      {"a different period starts anew", 5000, 9000, true, false},
      {"0 stops it", 5000, 0, false, false},
      {"0 on a stopped timer changes nothing", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    // A stopped timer keeps the interval it last had; it must not count as its period.
    timer.setInterval(5000);
    if (c.runningPeriod > 0) timer.start(c.runningPeriod);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int remainingBefore = timer.remainingTime();

    setTimerPeriod(timer, c.written);

    EXPECT_EQ(timer.isActive(), c.runsAfter);
    if (!c.runsAfter) continue;
    EXPECT_EQ(timer.interval(), c.written);
    if (c.countdownGoesOn)
      EXPECT_LE(timer.remainingTime(), remainingBefore);
    else
      EXPECT_GT(timer.remainingTime(), c.runningPeriod - 50);
  }
}

// --- The hand-off and the load wait ------------------------------------------------------


class PreprocessControllerTest : public ::testing::Test {
 protected:
  void TearDown() override { gate_.open(); }

  std::vector<RecordedLine> lines() const { return sink_.lines(); }
  bool requested(const std::string& path) const {
    return contains(server_.requestedPaths(), path);
  }

  test::Gate gate_{std::chrono::seconds(60)};
  FixtureServer server_{"browser"};
  RecordingSink sink_;
  ProgressLog log_{&sink_};
  int starts_ = 0;
  PreprocessController controller_{[this] { ++starts_; }, kShortWaitMs};
};

TEST_F(PreprocessControllerTest, StartsTheCaptureOnceAfterTheFirstCompletedDocument) {
  controller_.handOff(server_.baseUrl() + "/scripted.html", log_);
  EXPECT_EQ(controller_.state(), PreprocessState::Waiting);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].message, "预处理模式启动,等待目标网页载入...");
  EXPECT_EQ(lines()[0].colour, LogColour::Pink);
  EXPECT_EQ(starts_, 0);

  ASSERT_TRUE(serveEventsUntil([&] { return starts_ == 1; }));
  EXPECT_EQ(controller_.state(), PreprocessState::Started);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[1].message, "目标网页载入完成,开始分析");
  EXPECT_EQ(lines()[1].colour, LogColour::Pink);

  // A document completed after the start sets the countdown going again; when it ends it
  // finds the capture started and does nothing.
  int loads = 0;
  QObject::connect(controller_.page(), &QWebEnginePage::loadFinished, [&](bool) { ++loads; });
  controller_.page()->triggerAction(QWebEnginePage::Reload);
  ASSERT_TRUE(serveEventsUntil([&] { return loads == 1; }));
  EXPECT_TRUE(controller_.loadWaitTimer().isActive());
  ASSERT_TRUE(serveEventsUntil([&] { return !controller_.loadWaitTimer().isActive(); }));
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(controller_.state(), PreprocessState::Started);
  EXPECT_EQ(lines().size(), 2u);
}

TEST(PreprocessQuietTest, APageThatSettlesStartsTheCaptureWithoutTheTimer) {
  FixtureServer server("browser");
  RecordingSink sink;
  ProgressLog log(&sink);
  int starts = 0;
  PreprocessController controller([&] { ++starts; }, kTimerNeverMs);
  controller.handOff(server.baseUrl() + "/scripted.html", log);
  ASSERT_TRUE(serveEventsUntil([&] { return starts == 1; }));
  EXPECT_EQ(controller.state(), PreprocessState::Started);
  EXPECT_FALSE(controller.loadWaitTimer().isActive());
  EXPECT_EQ(sink.messagesOnly().back(), "目标网页载入完成,开始分析");
}

TEST_F(PreprocessControllerTest, APageThatNeverCompletesKeepsWaiting) {
  server_.serveHandler("/never.html", [this](const auto&, auto&) { gate_.wait(); });
  controller_.handOff(server_.baseUrl() + "/never.html", log_);
  ASSERT_TRUE(serveEventsUntil([&] { return requested("/never.html"); }));

  test::serveEventsFor(10 * kShortWaitMs);
  EXPECT_EQ(controller_.state(), PreprocessState::Waiting);
  EXPECT_FALSE(controller_.loadWaitTimer().isActive());
  EXPECT_EQ(starts_, 0);
}

// The engine shows its error page for an address it cannot load, and that page completes
// like any other: the capture starts, and its own fetch then reports the failure.
TEST_F(PreprocessControllerTest, AnAddressThatCannotBeLoadedStillCompletesADocument) {
  int closedPort = 0;
  {
    FixtureServer gone;
    closedPort = gone.port();
  }
  controller_.handOff("http://127.0.0.1:" + std::to_string(closedPort) + "/page.html", log_);
  EXPECT_TRUE(serveEventsUntil([&] { return starts_ == 1; }));
}

TEST_F(PreprocessControllerTest, AnAddressTypedWithoutASchemeIsLoadedOverHttp) {
  controller_.handOff(server_.hostAndPort() + "/scripted.html", log_);
  ASSERT_TRUE(serveEventsUntil([&] { return starts_ == 1; }));
  EXPECT_TRUE(requested("/scripted.html"));
  EXPECT_EQ(controller_.page()->url().toString().toStdString(),
            server_.baseUrl() + "/scripted.html");
}

// --- Later pages of a capture -----------------------------------------------------------

// A later page is awaited by the first page's rule, with its own record of requests and
// without the hand-off's lines; a page that cannot be loaded is reported as such.
TEST_F(PreprocessControllerTest, OpensALaterPageWithAFreshRecordAndTellsTheOutcome) {
  int closedPort = 0;
  {
    FixtureServer gone;
    closedPort = gone.port();
  }
  struct Case {
    const char* name;
    std::string address;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"a page that loads", server_.baseUrl() + "/later.html", true},
      {"an address that cannot be loaded",
       "http://127.0.0.1:" + std::to_string(closedPort) + "/page.html", false},
  };
  controller_.handOff(server_.baseUrl() + "/scripted.html", log_);
  ASSERT_TRUE(serveEventsUntil([&] { return starts_ == 1; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<bool> outcome;
    int calls = 0;
    controller_.openAnother(c.address, [&](bool opened) {
      outcome = opened;
      ++calls;
    });
    EXPECT_EQ(controller_.state(), PreprocessState::Opening);
    ASSERT_TRUE(serveEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, c.opened);
    EXPECT_EQ(controller_.state(), PreprocessState::Started);
    if (c.opened) {
      EXPECT_EQ(controller_.requests().requestedAddresses(),
                std::vector<std::string>{server_.baseUrl() + "/img/later-by-script.gif"});
    }
    test::serveEventsFor(3 * kShortWaitMs);
    EXPECT_EQ(calls, 1);
  }
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(lines().size(), 2u);
}

// A later page never takes over the wait of the handed-off page: that wait is what starts (or
// releases) the capture.
TEST_F(PreprocessControllerTest, ALaterPageIsRefusedWhileTheFirstIsAwaited) {
  server_.serveHandler("/never.html", [this](const auto&, auto&) { gate_.wait(); });
  controller_.handOff(server_.baseUrl() + "/never.html", log_);
  std::optional<bool> outcome;
  controller_.openAnother(server_.baseUrl() + "/later.html",
                          [&](bool opened) { outcome = opened; });
  EXPECT_EQ(outcome, std::optional<bool>(false));
  EXPECT_EQ(controller_.state(), PreprocessState::Waiting);
  test::serveEventsFor(3 * kShortWaitMs);
  EXPECT_FALSE(requested("/later.html"));
}

// The window hands its captures off to one controller: each records its own page's requests.
TEST_F(PreprocessControllerTest, AnotherHandOffRecordsItsOwnRequests) {
  controller_.handOff(server_.baseUrl() + "/scripted.html", log_);
  ASSERT_TRUE(serveEventsUntil([&] { return starts_ == 1; }));
  controller_.handOff(server_.baseUrl() + "/later.html", log_);
  ASSERT_TRUE(serveEventsUntil([&] { return starts_ == 2; }));
  EXPECT_EQ(controller_.requests().requestedAddresses(),
            std::vector<std::string>{server_.baseUrl() + "/img/later-by-script.gif"});
}

TEST_F(PreprocessControllerTest, AnAbandonedLaterPageIsNeverReported) {
  server_.serveHandler("/never.html", [this](const auto&, auto&) { gate_.wait(); });
  controller_.handOff(server_.baseUrl() + "/scripted.html", log_);
  ASSERT_TRUE(serveEventsUntil([&] { return starts_ == 1; }));
  int calls = 0;
  controller_.openAnother(server_.baseUrl() + "/never.html", [&](bool) { ++calls; });
  ASSERT_TRUE(serveEventsUntil([&] { return requested("/never.html"); }));
  controller_.abandonOpening();
  EXPECT_EQ(controller_.state(), PreprocessState::Started);
  test::serveEventsFor(3 * kShortWaitMs);
  EXPECT_EQ(calls, 0);
}

// --- What a capture shows before the page settles ---------------------------------------

TEST(HeldSinkTest, KeepsEverythingInOrderUntilReleasedThenPassesStraightOn) {
  RecordingSink target;
  HeldSink held(target);
  held.showLogLine("1", "first", LogColour::Black);
  held.setDownloadEnabled(false);
  held.showMessage("box", "caption");
  held.showLogLine("2", "second", LogColour::Red);
  EXPECT_TRUE(target.lines().empty());
  EXPECT_TRUE(target.messageBoxes().empty());
  EXPECT_TRUE(target.downloadEnabled());

  held.release();
  EXPECT_EQ(target.messagesOnly(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(target.messageBoxes(), std::vector<std::string>{"caption|box"});
  EXPECT_FALSE(target.downloadEnabled());

  held.showLogLine("3", "third", LogColour::Grey);
  held.release();
  EXPECT_EQ(target.messagesOnly(), (std::vector<std::string>{"first", "second", "third"}));
}

// --- Whole captures ----------------------------------------------------------------------

class PreprocessCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseFetching();
    settings_ = test::makeCaptureSettings();
  }

  void usePreprocessing(bool on) {
    Settings options = *settings_->current();
    options.preprocessOption = on;
    settings_->useForThisRun(options);
  }

  CaptureServices services(MaterialCollector* documentCollector = nullptr) {
    return CaptureServices{*settings_, sink_, nullptr, documentCollector};
  }

  // A preprocessing capture of `path` that only the page going quiet can start; a stop after
  // kGiveUpMs ends a wait that never would (and goes with this capture).
  bool captureWhenQuiet(const std::string& path) {
    usePreprocessing(true);
    std::atomic<bool> stop{false};
    CaptureServices stoppable{*settings_, sink_, &stop, nullptr};
    QObject thisCapture;
    QTimer::singleShot(kGiveUpMs, &thisCapture, [&] { stop = true; });
    job_.pageAddress = server_.baseUrl() + path;
    return captureInPreprocessingMode(job_, stoppable, kTimerNeverMs);
  }

  std::string pageAddress() const { return server_.baseUrl() + "/scripted.html"; }
  bool stored(const std::string& relative) const {
    return fs::is_regular_file(job_.captureFolder + "127.0.0.1_" +
                               std::to_string(server_.port()) + "/" + relative);
  }
  std::vector<std::string> countLines() const {
    std::vector<std::string> counts;
    for (const std::string& message : sink_.messagesOnly())
      if (message.starts_with("一共有 ") && message.ends_with("需要被下载"))
        counts.push_back(message);
    return counts;
  }
  std::string lastLine() const { return sink_.messagesOnly().back(); }

  void TearDown() override { gate_.open(); }

  test::Gate gate_{std::chrono::seconds(60)};
  FixtureServer server_{"browser"};
  std::unique_ptr<SettingsStore> settings_;
  RecordingSink sink_;
  CaptureJob job_;
};

TEST_F(PreprocessCaptureTest, TakesTheMaterialsOfTheLoadedDocument) {
  usePreprocessing(true);
  job_.pageAddress = pageAddress();
  ASSERT_TRUE(captureInPreprocessingMode(job_, services(), kShortWaitMs));

  // No hyperlink: the count 0, and the images follow. The inline scripts count as empty
  // entries; only the param named "Movie" is a movie.
  EXPECT_EQ(countLines(), (std::vector<std::string>{
                              "一共有 0 个超链接素材需要被下载",
                              "一共有 2 个图片素材需要被下载",
                              "一共有 2 个JS文件需要被下载",
                              "一共有 1 个CSS文件需要被下载",
                              "一共有 1 个SWF文件需要被下载",
                          }));
  struct Expectation {
    const char* file;
    bool stored;
  };
  for (const Expectation& e : std::vector<Expectation>{{"img/static.gif", true},
                                                       {"img/made-by-script.gif", true},
                                                       {"js/plain.js", true},
                                                       {"css/plain.css", true},
                                                       {"media/intro.swf", true},
                                                       {"media/other.swf", false}}) {
    SCOPED_TRACE(e.file);
    EXPECT_EQ(stored(e.file), e.stored);
  }

  const std::vector<std::string> messages = sink_.messagesOnly();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "预处理模式启动,等待目标网页载入...");
  EXPECT_EQ(messages[1], "目标网页载入完成,开始分析");
  EXPECT_TRUE(messages[2].starts_with("创建了本地保存目录  "));
  EXPECT_EQ(lastLine(), "所有任务完成!");
  EXPECT_TRUE(contains(messages, "文件总大小:" + formatSize(job_.tally.totalBytes) +
                                     ",下载数:6,错误数:0"));
  // The saved page is the fetched source, not the browser's version of it.
  EXPECT_NE(readWholeFile(job_.tally.savedPagePath).find("'img/made-by-' + 'script.gif'"),
            std::string::npos);
}

TEST_F(PreprocessCaptureTest, PatternModeDoesNotSeeWhatAScriptAdds) {
  job_.pageAddress = pageAddress();
  ASSERT_TRUE(runCapture(job_, services()));
  EXPECT_TRUE(stored("img/static.gif"));
  EXPECT_FALSE(stored("img/made-by-script.gif"));
}

// The font of a rule made at run time, the data a script fetched, the picture named in that
// data, the worker and the manifest exist only as requests of the browser: preprocessing
// stores them from its record of the page's requests, a batch after the five element kinds.
TEST_F(PreprocessCaptureTest, StoresWhatOnlyTheBrowsersRequestsName) {
  ASSERT_TRUE(captureWhenQuiet("/requests.html"));

  const std::vector<std::string> counts = countLines();
  ASSERT_EQ(counts.size(), 6u);
  EXPECT_EQ(counts[4], "一共有 0 个SWF文件需要被下载");
  EXPECT_EQ(counts[5], "一共有 5 个浏览器请求的文件需要被下载");
  for (const char* file : {"fonts/quiet.woff2", "data/feed.json", "img/named-in-feed.gif",
                           "js/counter-worker.js", "app/site.webmanifest"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(stored(file));
  }
  EXPECT_TRUE(contains(sink_.messagesOnly(), "文件总大小:" + formatSize(job_.tally.totalBytes) +
                                                 ",下载数:6,错误数:0"));
}

TEST_F(PreprocessCaptureTest, PatternModeStoresNoneOfWhatOnlyRequestsName) {
  job_.pageAddress = server_.baseUrl() + "/requests.html";
  ASSERT_TRUE(runCapture(job_, services()));
  for (const char* file : {"fonts/quiet.woff2", "data/feed.json", "img/named-in-feed.gif",
                           "js/counter-worker.js", "app/site.webmanifest"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(stored(file));
  }
}

// Requested files that an element batch already stored are not taken again, nor is the page;
// so the scripted page, whose every request the document names, has no batch of requests.
TEST_F(PreprocessCaptureTest, NothingAnEarlierBatchStoredIsRequestedAgain) {
  usePreprocessing(true);
  job_.pageAddress = pageAddress();
  ASSERT_TRUE(captureInPreprocessingMode(job_, services(), kShortWaitMs));
  EXPECT_EQ(countLines().size(), 5u);
  for (const std::string& message : sink_.messagesOnly())
    EXPECT_FALSE(message.ends_with(" 已存在")) << message;
  const std::vector<std::string> paths = server_.requestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/img/made-by-script.gif"), 2)
      << "once by the browser, once by the capture";
}

// A site that checks who is asking (tests/fixtures/real-web), in preprocessing mode: the
// materials come from the hidden page's documents, and the capture's own transfers carry the
// cookies, the Referer and the Accept a browser sends, so every one of them is stored. The
// engine does not tell which file named a request it made, so the stylesheet's picture, taken
// from the engine's requests before the stylesheet is analysed, goes out with the page as its
// Referer: a hotlink check of the site accepts it, a check for the stylesheet's own address
// would not.
TEST_F(PreprocessCaptureTest, EveryMaterialOfASiteThatChecksWhoIsAskingIsStored) {
  test::RealWebSite site(test::RealWebSite::StylesheetPicture::RefersToTheSite);
  Settings options = *settings_->current();
  options.preprocessOption = true;
  options.followLinksOption = true;
  options.linkDepth = 1;
  settings_->useForThisRun(options);
  job_.pageAddress = site.url("/index.html");
  job_.morePages = {site.url("/quiet.html"), site.url("/login.html")};
  ASSERT_TRUE(captureInPreprocessingMode(job_, services(), kShortWaitMs));

  std::vector<std::string> refusedToTheCapture;
  for (const std::string& refusal : site.refusals())
    if (refusal.starts_with("capture ")) refusedToTheCapture.push_back(refusal);
  EXPECT_EQ(refusedToTheCapture, std::vector<std::string>{});
  const std::string folder = job_.captureFolder + "127.0.0.1_" + std::to_string(site.sitePort()) + "/";
  for (const char* file : {"index.html", "style.css", "pics/bg.png", "pics/hot.png", "quiet.html",
                           "pics/quiet.png", "login.html", "members.html", "pics/member.png"})
    EXPECT_TRUE(fs::is_regular_file(folder + file)) << file;
  EXPECT_TRUE(fs::is_regular_file(job_.captureFolder + "127.0.0.1_" +
                                  std::to_string(site.otherPort()) + "/cross.png"));
  EXPECT_EQ(job_.tally.errorCount, 0);
}

// The later page's picture exists only in its loaded document, so only a capture that opens
// that page in the browser stores it.
TEST_F(PreprocessCaptureTest, ALaterPageIsOpenedInTheBrowserToo) {
  Settings options = *settings_->current();
  options.preprocessOption = true;
  options.followLinksOption = true;
  options.linkDepth = 1;
  settings_->useForThisRun(options);
  job_.pageAddress = server_.baseUrl() + "/linked.html";
  ASSERT_TRUE(captureInPreprocessingMode(job_, services(), kShortWaitMs));

  EXPECT_TRUE(stored("later.html"));
  EXPECT_TRUE(stored("img/static.gif"));
  EXPECT_TRUE(stored("img/later-by-script.gif"));
  EXPECT_FALSE(contains(sink_.messagesOnly(), "预处理: 此页面未在浏览器中打开, 按源代码分析"));
  EXPECT_EQ(lastLine(), "所有任务完成!");
}

// A first start page that is not stored leaves its collection out; the next start page is
// still opened in the browser, after the first page's wait.
TEST_F(PreprocessCaptureTest, AFurtherStartPageWaitsForTheFirstOneToSettle) {
  usePreprocessing(true);
  std::atomic<bool> stop{false};
  CaptureServices stoppable{*settings_, sink_, &stop, nullptr};
  QTimer::singleShot(kGiveUpMs, [&] { stop = true; });
  job_.pageAddress = server_.baseUrl() + "/missing.html";
  job_.morePages = {server_.baseUrl() + "/later.html"};
  ASSERT_TRUE(captureInPreprocessingMode(job_, stoppable, kTimerNeverMs));

  EXPECT_TRUE(stored("img/later-by-script.gif"));
  const std::vector<std::string> messages = sink_.messagesOnly();
  EXPECT_FALSE(contains(messages, "预处理: 此页面未在浏览器中打开, 按源代码分析"));
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[1], "目标网页载入完成,开始分析");
  EXPECT_EQ(lastLine(), "所有任务完成!");
}

// The capture starts at the hand-off, so the page's own transfer runs while the page loads and
// goes quiet; what it shows still comes after the page's "loaded" line.
TEST_F(PreprocessCaptureTest, ThePagesTransferRunsWhileThePageSettles) {
  struct SnapshotAtSettle : RecordingSink {
    std::function<void()> atSettle;
    void showLogLine(const std::string& stamp, const std::string& message,
                     LogColour colour) override {
      if (message == "目标网页载入完成,开始分析" && atSettle) atSettle();
      RecordingSink::showLogLine(stamp, message, colour);
    }
  } sink;
  std::vector<std::string> pathsAtSettle;
  sink.atSettle = [&] { pathsAtSettle = server_.requestedPaths(); };
  usePreprocessing(true);
  std::atomic<bool> stop{false};
  CaptureServices stoppable{*settings_, sink, &stop, nullptr};
  QTimer::singleShot(kGiveUpMs, [&] { stop = true; });
  job_.pageAddress = server_.baseUrl() + "/requests.html";
  ASSERT_TRUE(captureInPreprocessingMode(job_, stoppable, kTimerNeverMs));

  EXPECT_EQ(std::count(pathsAtSettle.begin(), pathsAtSettle.end(), "/requests.html"), 2)
      << "once by the browser, once by the capture before the page settled";
  const std::vector<std::string> messages = sink.messagesOnly();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "预处理模式启动,等待目标网页载入...");
  EXPECT_EQ(messages[1], "目标网页载入完成,开始分析");
  EXPECT_TRUE(messages[2].starts_with("创建了本地保存目录  "));
  EXPECT_EQ(messages.back(), "所有任务完成!");
}

// The engine gets the page only once the capture has requested a picture the page's text
// names: the capture fetches the page and starts what its text names before the engine has
// the page at all. Its lines still come after the page's "loaded" line, its files are those
// of the live document.
TEST_F(PreprocessCaptureTest, TheTransfersTheTextNamesRunBeforeTheEngineHasThePage) {
  test::EngineHoldBack holdBack(server_, "/held.html",
                                readWholeFile(test::fixturePath("browser/scripted.html")),
                                "/img/static.gif", std::chrono::seconds(5));
  usePreprocessing(true);
  job_.pageAddress = server_.baseUrl() + "/held.html";
  ASSERT_TRUE(captureInPreprocessingMode(job_, services(), kShortWaitMs));

  EXPECT_TRUE(holdBack.engineWaitedForTheCapture());
  EXPECT_TRUE(stored("img/static.gif"));
  EXPECT_TRUE(stored("img/made-by-script.gif"));
  const std::vector<std::string> messages = sink_.messagesOnly();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "预处理模式启动,等待目标网页载入...");
  EXPECT_EQ(messages[1], "目标网页载入完成,开始分析");
  EXPECT_TRUE(messages[2].starts_with("创建了本地保存目录  "));
  EXPECT_EQ(lastLine(), "所有任务完成!");
}

// A page the capture cannot fetch ends the capture before the engine's page has settled; its
// lines still follow the page's "loaded" line.
TEST_F(PreprocessCaptureTest, ACaptureEndedBeforeThePageSettledShowsItsLinesAfterIt) {
  usePreprocessing(true);
  job_.pageAddress = server_.baseUrl() + "/missing.html";
  ASSERT_TRUE(captureInPreprocessingMode(job_, services(), kShortWaitMs));

  const std::vector<std::string> messages = sink_.messagesOnly();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "预处理模式启动,等待目标网页载入...");
  EXPECT_EQ(messages[1], "目标网页载入完成,开始分析");
  EXPECT_TRUE(contains(messages, "原因: HTTP 404"));
  EXPECT_TRUE(contains(messages, "所有任务完成!"));
  EXPECT_EQ(lastLine(), "网页未能下载: 原因 HTTP 404");
}

// A page that goes still at once may start its capture sooner, but never before what its own
// scripts still have scheduled has asked for its picture: each way of asking later is caught.
TEST_F(PreprocessCaptureTest, WhatAPagesScriptsScheduledIsStillCaught) {
  struct Case {
    const char* name;
    const char* script;
  };
  const std::vector<Case> cases = {
      {"a timer", "setTimeout(() => { new Image().src = 'img/named-in-feed.gif'; }, 300);"},
      {"a timer given as text", "setTimeout(\"new Image().src = 'img/named-in-feed.gif'\", 300);"},
      {"an interval",
       "const id = setInterval(() => { new Image().src = 'img/named-in-feed.gif';"
       " clearInterval(id); }, 300);"},
      {"animation frames, then a timer",
       "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {"
       " new Image().src = 'img/named-in-feed.gif'; }, 250)));"},
      {"the answer of a request, then a timer",
       "fetch('data/feed.json').then(r => r.text()).then(() => setTimeout(() => {"
       " new Image().src = 'img/named-in-feed.gif'; }, 200));"},
  };
  usePreprocessing(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.serveText("/late.html", std::string("<!DOCTYPE html><title>late</title><script>") +
                                        c.script + "</script>");
    RecordingSink sink;
    std::atomic<bool> stop{false};
    CaptureServices stoppable{*settings_, sink, &stop, nullptr};
    // Only the page going quiet can start this capture; the stop ends a wait that never would
    // (and goes with this case).
    QObject thisCase;
    QTimer::singleShot(kGiveUpMs, &thisCase, [&] { stop = true; });
    CaptureJob job;
    job.pageAddress = server_.baseUrl() + "/late.html";
    ASSERT_TRUE(captureInPreprocessingMode(job, stoppable, kTimerNeverMs));
    EXPECT_TRUE(fs::is_regular_file(job.captureFolder + "127.0.0.1_" +
                                    std::to_string(server_.port()) + "/img/named-in-feed.gif"));
  }
}

// What a worker fetches has no end the page reports; the capture fetches it itself and takes
// its own answer for the worker's. What the worker's answer then leads the page to is still
// caught, and the worker's data is stored.
TEST_F(PreprocessCaptureTest, WhatAWorkersAnswerLeadsToIsStillCaught) {
  server_.serveText("/js/feed-worker.js",
                    "fetch('../data/feed.json').then(r => r.json())"
                    ".then(feed => self.postMessage(feed.picture));",
                    "text/javascript");
  server_.serveText("/worker-feed.html",
                    "<!DOCTYPE html><title>worker</title><script>"
                    "new Worker('js/feed-' + 'worker.js').onmessage = message => setTimeout(() => {"
                    " new Image().src = 'img/' + message.data; }, 200);</script>");
  ASSERT_TRUE(captureWhenQuiet("/worker-feed.html"));

  for (const char* file : {"js/feed-worker.js", "data/feed.json", "img/named-in-feed.gif"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(stored(file));
  }
  const std::vector<std::string> paths = server_.requestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/data/feed.json"), 2)
      << "once by the worker, once by the capture";
}

TEST_F(PreprocessCaptureTest, WithoutADocumentEveryKindCountsZeroAndTheCaptureEnds) {
  usePreprocessing(true);
  BrowserDocument unattached;
  DocumentCollector collector(&unattached);
  job_.pageAddress = pageAddress();
  ASSERT_TRUE(runCapture(job_, services(&collector)));

  EXPECT_EQ(countLines(), (std::vector<std::string>{
                              "一共有 0 个超链接素材需要被下载",
                              "一共有 0 个图片素材需要被下载",
                              "一共有 0 个JS文件需要被下载",
                              "一共有 0 个CSS文件需要被下载",
                              "一共有 0 个SWF文件需要被下载",
                          }));
  EXPECT_TRUE(fs::is_regular_file(job_.tally.savedPagePath));
  EXPECT_EQ(lastLine(), "所有任务完成!");
}

TEST_F(PreprocessCaptureTest, AStopRequestWhileThePageIsAwaitedEndsWithoutACapture) {
  server_.serveHandler("/never.html", [this](const auto&, auto&) { gate_.wait(); });
  usePreprocessing(true);
  std::atomic<bool> stop{false};
  CaptureServices stoppable{*settings_, sink_, &stop, nullptr};
  QTimer::singleShot(kShortWaitMs, [&] { stop = true; });
  job_.pageAddress = server_.baseUrl() + "/never.html";

  EXPECT_FALSE(captureInPreprocessingMode(job_, stoppable, kShortWaitMs));
  EXPECT_TRUE(job_.captureFolder.empty());
  EXPECT_EQ(sink_.messagesOnly(),
            std::vector<std::string>{"预处理模式启动,等待目标网页载入..."});
}

}  // namespace
}  // namespace qz

// The browser engine from the window: with the option ticked, download opens the page in the
// hidden browser, waits for it to settle and captures what its live document and its requests
// hold; with the offline check on, the stored page is then opened from disk and the report
// logged before the summary.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "app/browser_hand_off.h"
#include "browser/offline_checker.h"
#include "app/log_box.h"
#include "platform/files.h"
#include "support/engine_hold_back.h"
#include "support/fixture_server.h"
#include "window_fixture.h"

namespace qz::test {
namespace {

constexpr int kShortLoadWaitMs = 200;  // the program waits 5000 ms

class PreprocessFromWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    storeSaveRoot(saveRoot_);
    store(keys::kPreprocess, kTrueText);
  }
  void TearDown() override {
    window_.reset();  // the capture thread ends before the browser it queries
    handOff_.reset();
  }

  std::unique_ptr<BrowserHandOff> handOff_ = std::make_unique<BrowserHandOff>(kShortLoadWaitMs);
};

TEST_F(PreprocessFromWindow, CapturesTheImagesAScriptMadeWithPinkNotices) {
  FixtureServer server("browser");
  MainWindow& window = openWindow();
  window.setPreprocessHandOff(handOff_.get());
  typeAddress(QString::fromStdString(server.hostAndPort() + "/scripted.html"));
  window.downloadButton()->click();

  const QString text = window.logBox()->document()->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("预处理模式启动,等待目标网页载入...")));
  EXPECT_FALSE(window.downloadButton()->isEnabled());
  ASSERT_TRUE(serveEventsUntil([&] { return window.captureStarted(); }));
  waitForCaptureEnd();

  const QString log = window.logBox()->document()->toPlainText();
  for (const char* line : {"目标网页载入完成,开始分析", "一共有 0 个超链接素材需要被下载",
                           "一共有 2 个图片素材需要被下载", "一共有 1 个SWF文件需要被下载",
                           "所有任务完成!"})
    EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
  const std::string folder = window.lastCaptureFolder() + "127.0.0.1_" +
                             std::to_string(server.port()) + "/img/made-by-script.gif";
  EXPECT_TRUE(pathExists(folder)) << folder;
}

// The window starts its capture at the hand-off, as the command line does: the engine gets
// the page only once the capture has requested a picture the page's text names. The log box
// still shows the capture's lines after the page's "loaded" line, in the order of a capture
// started then.
TEST_F(PreprocessFromWindow, StartsTheCaptureAtTheHandOffAndHoldsItsLines) {
  FixtureServer server("browser");
  EngineHoldBack holdBack(server, "/held.html",
                          readWholeFile(fixturePath("browser/scripted.html")), "/img/static.gif",
                          std::chrono::seconds(5));
  MainWindow& window = openWindow();
  window.setPreprocessHandOff(handOff_.get());
  typeAddress(QString::fromStdString(server.hostAndPort() + "/held.html"));
  window.downloadButton()->click();

  const auto shownLines = [&] {
    return window.logBox()->document()->toPlainText().split(QLatin1Char('\n'),
                                                            Qt::SkipEmptyParts);
  };
  EXPECT_TRUE(window.captureStarted());
  EXPECT_EQ(shownLines().size(), 1) << "only the hand-off line until the page has loaded";
  waitForCaptureEnd();

  EXPECT_TRUE(holdBack.engineWaitedForTheCapture());
  const QStringList lines = shownLines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("预处理模式启动,等待目标网页载入...")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("目标网页载入完成,开始分析"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains(QStringLiteral("创建了本地保存目录"))) << lines[2].toStdString();
  EXPECT_TRUE(lines.back().contains(QStringLiteral("所有任务完成!")));
  EXPECT_TRUE(pathExists(window.lastCaptureFolder() + "127.0.0.1_" +
                         std::to_string(server.port()) + "/img/made-by-script.gif"));
}

class OfflineCheckFromWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    storeSaveRoot(saveRoot_);
  }
  void TearDown() override { window_.reset(); }  // the capture thread ends before the checker

  QString captureLog(FixtureServer& server) {
    MainWindow& window = openWindow();
    window.setOfflineChecker(&checker_);
    typeAddress(QString::fromStdString(server.hostAndPort() + "/scripted.html"));
    window.downloadButton()->click();
    waitForCaptureEnd();
    return window.logBox()->document()->toPlainText();
  }

  PageOfflineChecker checker_;
};

TEST_F(OfflineCheckFromWindow, TheCheckBoxDecidesWhetherTheStoredPageIsChecked) {
  FixtureServer server("browser");
  // The script's picture is not in a pattern-mode capture: the check finds it missing.
  const QString report = QStringLiteral("离线检查: 本地加载 3 个文件, 失败 1 个, 仍指向网络 0 个");
  const QString log = captureLog(server);
  EXPECT_TRUE(log.contains(report)) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("/img/made-by-script.gif (文件缺失)\n")));
  EXPECT_LT(log.indexOf(report), log.indexOf(QStringLiteral("文件总大小:")));
}

TEST_F(OfflineCheckFromWindow, WithTheCheckOffNoReportIsLogged) {
  FixtureServer server("browser");
  store(keys::kOfflineCheck, kFalseText);
  const QString log = captureLog(server);
  EXPECT_TRUE(log.contains(QStringLiteral("所有任务完成!")));
  EXPECT_FALSE(log.contains(QStringLiteral("离线检查")));
}

}  // namespace
}  // namespace qz::test

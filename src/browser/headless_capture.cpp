#include "browser/headless_capture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "browser/engine_cookies.h"
#include "browser/engine_places.h"
#include "browser/held_sink.h"
#include "browser/hidden_browser.h"
#include "browser/offline_checker.h"
#include "browser/page_layout.h"
#include "settings/settings_store.h"

namespace qz {
namespace {

// How often the wait for the page looks at the stop flag (Ctrl-C on the command line).
constexpr int kStopCheckMs = 100;

// How long a run waits for the login window's stored cookies to be read.
constexpr int kStoredCookiesWaitMs = 2000;

constexpr const char* kEngineFlags = "--disable-gpu --log-level=3";

// Messages of Qt's default category that the engine prints as a whole, and the start of one
// whose end names a path.
constexpr const char* kChatterTexts[] = {
    "Sandboxing disabled by user.",
    "No suitable graphics backend found",
    "WebEngineContext used before QtWebEngineCore::initialize() or OpenGL context creation "
    "failed.",
};
constexpr const char* kChatterStarts[] = {
    "QStandardPaths: XDG_RUNTIME_DIR not set",
};

QtMessageHandler previousHandler = nullptr;

void dropEngineChatter(QtMsgType type, const QMessageLogContext& context,
                       const QString& message) {
  if (isEngineChatter(type, context.category, message)) return;
  if (previousHandler) return previousHandler(type, context, message);
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

bool stopRequested(const CaptureServices& services) {
  return services.stop && services.stop->load();
}

// The folder of a capture whose lines were never shown goes with it, so that a stop before the
// page settled leaves no trace, as it did when the capture only started then. The folder was
// made by this capture (it never takes an existing one).
void forgetUnshownCapture(CaptureJob& job) {
  if (job.captureFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(job.captureFolder, ignored);
  job.captureFolder.clear();
  job.lastCaptureFolder.clear();
  job.logFilePath.clear();
  job.fileListPath.clear();
}

}  // namespace

bool isEngineChatter(QtMsgType type, const char* category, const QString& message) {
  const QByteArray name = category ? QByteArray(category) : QByteArray("default");
  if (name == "js") return true;
  if (name == "qt.webenginecontext") return type == QtInfoMsg || type == QtDebugMsg;
  if (name != "default" || type == QtCriticalMsg || type == QtFatalMsg) return false;
  const QString text = message.trimmed();
  for (const char* chatter : kChatterTexts)
    if (text == QLatin1String(chatter)) return true;
  for (const char* start : kChatterStarts)
    if (text.startsWith(QLatin1String(start))) return true;
  return false;
}

void prepareBrowserEnvironment() {
  keepEngineFilesInDataFolder();
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", kEngineFlags, 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\njs.*=false"));
  static std::once_flag installed;
  std::call_once(installed, [] { previousHandler = qInstallMessageHandler(dropEngineChatter); });
}

void prepareHeadlessEnvironment() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  prepareBrowserEnvironment();
}

bool captureInPreprocessingMode(CaptureJob& job, const CaptureServices& services,
                                int loadWaitMs, bool endWhenQuiet) {
  QEventLoop loop;
  std::thread captureThread;
  bool summaryWritten = false;
  bool captureEnded = false;
  // The capture starts at the hand-off and runs its transfers while the engine starts and the
  // page loads and settles; what it shows is held until the page has settled, so the lines
  // come in the order of a capture started then.
  HeldSink heldSink(services.sink);
  const auto quitWhenBothEnded = [&] {
    if (captureEnded && heldSink.released()) loop.quit();
  };

  HiddenBrowser* browserOfCapture = nullptr;
  HiddenBrowser browser(
      [&](MaterialCollector* documentCollector) {
        captureThread = std::thread([&, documentCollector] {
          CaptureServices captureServices{services.settings, heldSink, services.stop,
                                          documentCollector};
          captureServices.offlineChecker = services.offlineChecker;
          captureServices.oneTransferAtATime = services.oneTransferAtATime;
          captureServices.inMemoryLimit = services.inMemoryLimit;
          captureServices.browserCookies = services.browserCookies;
          summaryWritten = runCapture(job, captureServices);
          // A capture that ended before the page settled (its page could not be fetched)
          // still shows its lines after the page's "loaded" line; past the bound, without it.
          const bool settled = browserOfCapture->waitUntilSettled(services.stop);
          QMetaObject::invokeMethod(
              &loop,
              [&, settled] {
                captureEnded = true;
                if (!settled && !stopRequested(services)) heldSink.release();
                quitWhenBothEnded();
              },
              Qt::QueuedConnection);
        });
      },
      loadWaitMs, endWhenQuiet, LaunchAt::HandOff, [&] {
        heldSink.release();
        quitWhenBothEnded();
      });
  browserOfCapture = &browser;
  browser.controller().setLayout(pageLayoutOf(*services.settings.current()));
  browser.controller().setCookieDestination(services.browserCookies);

  // The capture ends at a stop by itself, but the page may never settle: a stop while the
  // page is awaited ends the wait as well.
  QTimer stopCheck;
  stopCheck.callOnTimeout([&] {
    if (stopRequested(services) && browser.controller().state() == PreprocessState::Waiting)
      loop.quit();
  });
  stopCheck.start(kStopCheckMs);

  // Lines before the capture folder exists reach only the sink, as in the window.
  ProgressLog handOffLog(&services.sink);
  browser.handOff(job.pageAddress, handOffLog);
  loop.exec();
  if (captureThread.joinable()) captureThread.join();
  // Stopped before the page settled, the capture has shown nothing: it leaves nothing either.
  if (!heldSink.released()) forgetUnshownCapture(job);
  return summaryWritten && heldSink.released();
}

bool captureServingEvents(CaptureJob& job, const CaptureServices& services) {
  QEventLoop loop;
  bool summaryWritten = false;
  std::thread captureThread([&] {
    summaryWritten = runCapture(job, services);
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  captureThread.join();
  return summaryWritten;
}

namespace {

bool asksForEngineTimes(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--engine-times") == 0) return true;
  return false;
}

void printEngineTimes(const EngineTimes& times) {
  std::fprintf(stderr,
               "engine times: start %.0f ms, %ld loads %.0f ms, %ld pictures %.0f ms\n",
               times.startMs, times.loads, times.loadMs, times.pictures, times.pictureMs);
}

}  // namespace

bool captureWithEngine(int argc, char** argv, CaptureJob& job, CaptureServices services) {
  const bool engineTimes = asksForEngineTimes(argc, argv);
  prepareHeadlessEnvironment();
  // With widgets, so that the engine can draw the pictures of the capture report.
  QApplication application(argc, argv);
  PageOfflineChecker offlineChecker;
  // The engine starts once the capture thread runs, beside its first transfers, not when the
  // check needs it (its start holds this thread for a while).
  QTimer::singleShot(0, &application, [&offlineChecker] { offlineChecker.startEngine(); });
  const auto options = services.settings.current();
  offlineChecker.setLayout(pageLayoutOf(*options));
  // The job runs the check only when it is on; the report's renderings use the engine too.
  services.offlineChecker = &offlineChecker;
  // The login window's cookies, for the capture's transfers and the hidden pages alike; a
  // run begins with them read.
  BrowserCookies cookies;
  if (LoginProfile* login = LoginProfile::get(false)) {
    login->waitForStoredCookies(kStoredCookiesWaitMs);
    offerLoginCookies(cookies);
  }
  if (!services.browserCookies) services.browserCookies = &cookies;
  const bool summaryWritten = options->preprocessOption
                                  ? captureInPreprocessingMode(job, services)
                                  : captureServingEvents(job, services);
  if (engineTimes) printEngineTimes(offlineChecker.engineTimes());
  return summaryWritten;
}

}  // namespace qz

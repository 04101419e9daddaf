// Browser benchmark: captures the browser fixture pages (served on 127.0.0.1) in preprocessing
// mode and prints, per page, the time from the hand-off to the summary with the quiet rule
// (the first capture of the run also starts the engine, so it is shown apart), the same with
// the timer alone (the 5 s wait the quiet rule replaces), and the time an offline check of the
// stored page takes once the engine runs.
//
//   quenzil-browser-bench [--rounds N] [--timer-rounds M]
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/headless_capture.h"
#include "browser/offline_checker.h"
#include "capture/capture_sink.h"
#include "fetch/page_fetcher.h"
#include "settings/settings_store.h"
#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int rounds = 5;
  int timerRounds = 1;
};

const char* const kPages[] = {"/elements.html", "/scripted.html", "/requests.html"};

// Notes when the hand-off line and the summary's last line were added; shows nothing.
class TimingSink : public qz::CaptureSink {
 public:
  void showLogLine(const std::string&, const std::string& message, qz::LogColour) override {
    std::lock_guard lock(mutex_);
    if (message.starts_with("预处理模式启动")) handOff_ = Clock::now();
    if (message == "所有任务完成!") summary_ = Clock::now();
  }
  void showMessage(const std::string&, const std::string&) override {}
  void setDownloadEnabled(bool) override {}
  void showOpenFolderButton(const std::string&) override {}

  std::optional<double> seconds() const {
    std::lock_guard lock(mutex_);
    if (!handOff_ || !summary_) return std::nullopt;
    return std::chrono::duration<double>(*summary_ - *handOff_).count();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> handOff_;
  std::optional<Clock::time_point> summary_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Capture {
  double seconds = -1;
  std::string savedPage;
};

Capture capture(qz::SettingsStore& settings, const std::string& address, bool endWhenQuiet) {
  TimingSink sink;
  qz::CaptureJob job;
  job.pageAddress = address;
  const qz::CaptureServices services{settings, sink, nullptr, nullptr, nullptr};
  if (!qz::captureInPreprocessingMode(job, services, qz::kLoadWaitMs, endWhenQuiet)) return {};
  return {sink.seconds().value_or(-1), job.tally.savedPagePath};
}

// The check from a thread of its own, as the capture makes it, while this thread serves events.
double timeOfflineCheck(qz::PageOfflineChecker& checker, const std::string& savedPage) {
  const auto start = Clock::now();
  std::optional<qz::OfflineReport> report;
  bool done = false;
  std::thread worker([&] {
    report = checker.check(savedPage);
    QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection);
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  worker.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return report ? seconds : -1;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--rounds") options.rounds = std::max(1, value);
    if (name == "--timer-rounds") options.timerRounds = std::max(0, value);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  qz::test::isolateHomeForTests();
  qz::initialiseFetching();
  qz::prepareHeadlessEnvironment();
  int failures = 0;
  {
    QGuiApplication application(argc, argv);
    qz::test::FixtureServer server("browser");
    qz::SettingsStore settings(qz::test::makeScratchFolder("settings") + "Pirnexsoft.p");
    settings.load();
    qz::Settings run = *settings.current();
    run.saveRoot = qz::test::makeScratchFolder("captures");
    run.preprocessOption = true;
    run.offlineCheckOption = false;  // timed on its own below
    settings.useForThisRun(run);
    qz::PageOfflineChecker checker;

    std::printf("%-16s %10s %12s %12s %14s\n", "page", "first s", "median s", "timer s",
                "offline chk s");
    bool engineStarted = false;
    for (const char* page : kPages) {
      const std::string address = server.baseUrl() + page;
      std::optional<double> first;
      std::vector<double> quiet, timer, checks;
      for (int round = 0; round < options.rounds; ++round) {
        const Capture done = capture(settings, address, true);
        if (done.seconds < 0) ++failures;
        if (!engineStarted) {
          engineStarted = true;
          first = done.seconds;
          continue;  // the engine's start is no part of a page's figure
        }
        quiet.push_back(done.seconds);
        checks.push_back(timeOfflineCheck(checker, done.savedPage));
      }
      for (int round = 0; round < options.timerRounds; ++round)
        timer.push_back(capture(settings, address, false).seconds);
      std::printf("%-16s %10s %12.3f %12s %14.3f\n", page,
                  first ? std::to_string(*first).substr(0, 5).c_str() : "-", median(quiet),
                  timer.empty() ? "-" : std::to_string(median(timer)).substr(0, 5).c_str(),
                  median(checks));
    }
    std::printf("(\"first\": the run's first capture, which also starts the engine; medians over "
                "%d rounds; timer: the fixed 5 s wait, %d rounds)\n",
                options.rounds, options.timerRounds);
  }
  qz::test::removeIsolatedHome();
  return failures == 0 ? 0 : 1;
}

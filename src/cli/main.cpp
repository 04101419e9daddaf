// quenzil-capture: the capture without a window. It reads the same settings file as the
// desktop program; flags override it for this run only.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/capture_job.h"
#include "cli/command_line.h"
#include "cli/engine_location.h"
#include "cli/terminal_sink.h"
#include "fetch/page_fetcher.h"
#include "platform/files.h"
#include "platform/version.h"
#include "settings/settings_store.h"

namespace {

// SIGINT or SIGTERM asks the capture to stop; the program then ends with 128 + the signal's
// number, as a shell reports a program the signal ended. Lock-free atomics are safe to set
// in a signal handler.
std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void requestStop(int signal) {
  stopSignal = signal;
  stopRequested = true;
}

qz::Settings settingsForThisRun(const qz::CommandLine& line, qz::Settings settings) {
  if (line.saveRoot) {
    // Made absolute once, here: the capture folder, the log and every check that opens the
    // copy (from disk, through a browser engine with a working folder of its own) use it.
    settings.saveRoot = qz::absolutePath(*line.saveRoot);
    qz::createDirectoryTree(settings.saveRoot);
  }
  if (line.skipSuffixes) settings.skipSuffixList = qz::encodeSkipList(*line.skipSuffixes);
  if (line.noSkip) settings.skipSuffixList = qz::encodeSkipList(qz::kSkippedWithSwitchOff);
  if (line.noLocalView) settings.localViewOption = false;
  if (line.preprocess) settings.preprocessOption = true;
  if (line.checkOffline) settings.offlineCheckOption = *line.checkOffline;
  if (line.report) settings.reportOption = *line.report;
  if (line.depth) {
    settings.followLinksOption = *line.depth > 0;
    if (*line.depth > 0) settings.linkDepth = *line.depth;
  }
  if (line.maxPages) settings.maxPages = *line.maxPages;
  if (line.noRobots) settings.robotsOption = false;
  if (line.widths) settings.pageWidths = *line.widths;
  if (line.cookies) settings.cookiesFile = *line.cookies;
  return settings;
}

// The first place that holds module `name`, or empty with `tried` naming every place looked
// at (empty as well when the program's own folder cannot be read).
std::string findModule(const char* name, std::string& tried) {
  const std::string folder = qz::runningProgramFolder();
  if (folder.empty()) return {};
  for (const std::string& candidate :
       qz::moduleCandidates(folder, QUENZIL_MODULES_FROM_PROGRAM, name)) {
    if (::access(candidate.c_str(), F_OK) == 0) return candidate;
    tried += (tried.empty() ? "" : ", ") + candidate;
  }
  return {};
}

// Loads module `name` and returns its function `symbol`; nullptr after a message on standard
// error, which names the module as `what`, when it is missing or cannot be loaded.
void* moduleEntry(const char* name, const char* symbol, qz::Bilingual what) {
  const qz::Language language = qz::messageLanguage();
  std::string tried;
  const std::string path = findModule(name, tried);
  if (path.empty()) {
    if (tried.empty())
      std::fprintf(stderr,
                   qz::Bilingual{"quenzil-capture: 找不到%s模块 (无法读取程序所在的文件夹)\n",
                                 "quenzil-capture: the %s module was not found (the program's "
                                 "own folder could not be read)\n"}
                       .in(language),
                   what.in(language));
    else
      std::fprintf(stderr,
                   qz::Bilingual{"quenzil-capture: 找不到%s模块 (查找过: %s)\n",
                                 "quenzil-capture: the %s module was not found (looked for %s)\n"}
                       .in(language),
                   what.in(language), tried.c_str());
    return nullptr;
  }
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = module ? ::dlsym(module, symbol) : nullptr;
  if (!entry) {
    const char* why = ::dlerror();
    std::fprintf(stderr,
                 qz::Bilingual{"quenzil-capture: 无法加载%s模块: %s\n",
                               "quenzil-capture: the %s module could not be loaded: %s\n"}
                     .in(language),
                 what.in(language),
                 why ? why : qz::Bilingual{"原因不明", "unknown reason"}.in(language));
  }
  return entry;
}

// The signal mask from before a preview blocked SIGINT and SIGTERM; waiting with it lets
// exactly those two through.
sigset_t maskBeforePreview;

void waitForStopSignal() {
  while (stopSignal == 0) ::sigsuspend(&maskBeforePreview);
}

// Serves the copy until SIGINT or SIGTERM, then returns `statusAfter`: ending a preview is
// its normal end, not a failure. The two signals are blocked before the server's threads
// start, so those threads inherit the block and the signal always wakes this thread. The
// server lives in the preview module; without it the preview fails with its status.
int serveUntilStopped(const std::string& pageOrFolder, int statusAfter) {
  using Entry = int (*)(const char*, std::FILE*, std::FILE*, void (*)(), int);
  const auto serve = reinterpret_cast<Entry>(
      moduleEntry(qz::kPreviewModuleName, "quenzilServePreview", {"本地预览", "local preview"}));
  if (!serve) return qz::kExitPreviewFailed;
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &stops, &maskBeforePreview);
  return serve(pageOrFolder.c_str(), stdout, stderr, &waitForStopSignal, statusAfter);
}

#ifdef QUENZIL_HAVE_BROWSER
// Runs the capture through the engine module. False with a message when the module cannot be
// found or loaded (the run then ends with status 2).
bool loadEngineAndCapture(int argc, char** argv, qz::CaptureJob& job,
                          const qz::CaptureServices& services, bool& summaryWritten) {
  using Entry = bool (*)(int, char**, qz::CaptureJob*, const qz::CaptureServices*);
  const auto entry = reinterpret_cast<Entry>(
      moduleEntry(qz::kEngineModuleName, "quenzilCaptureWithEngine", {"浏览器引擎", "browser engine"}));
  if (!entry) return false;
  summaryWritten = entry(argc, argv, &job, &services);
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const qz::CommandLine line = qz::parseCommandLine(argc, argv);
  if (line.help) {
    std::fputs(qz::usageText(line.language), stdout);
    return 0;
  }
  if (line.version) {
    std::printf("quenzil-capture %s\n", qz::kVersionText);
    return 0;
  }
  for (const std::string& note : line.notes)
    std::fprintf(stderr, "quenzil-capture: %s\n", note.c_str());
  // The error and where the usage is, never the whole usage, in which the error would scroll
  // out of sight.
  if (!line.error.empty()) {
    std::fprintf(stderr, "quenzil-capture: %s\n%s", line.error.c_str(), qz::helpHint(line.language));
    return qz::kExitBadArguments;
  }

  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  if (line.previewOnly) return serveUntilStopped(line.address, qz::kExitCaptured);
  qz::initialiseFetching();

  qz::SettingsStore settings(qz::resolveSettingsFile());
  settings.load();
  settings.useForThisRun(settingsForThisRun(line, *settings.current()));

  qz::TerminalSink sink(stdout, stderr,
                       qz::wantsColour(::isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR"),
                                       std::getenv("TERM")),
                       qz::wantsProgressLine(::isatty(STDERR_FILENO) == 1, std::getenv("TERM")));
  qz::CaptureJob job;
  job.pageAddress = line.address;
  job.morePages = line.moreAddresses;
  qz::CaptureServices services{settings, sink, &stopRequested, nullptr};
  if (line.saveCookies) services.saveCookiesTo = *line.saveCookies;

  // The settings of this run decide, the stored ones as much as the flags: preprocessing
  // needs the engine's hidden page, the offline check its engine; without either the engine is
  // never started.
  const bool preprocess = settings.current()->preprocessOption;
  bool summaryWritten = false;
#ifdef QUENZIL_HAVE_BROWSER
  if (preprocess || settings.current()->offlineCheckOption) {
    if (!loadEngineAndCapture(argc, argv, job, services, summaryWritten))
      return qz::kExitBadArguments;
  } else
    summaryWritten = qz::runCapture(job, services);
#else
  // Without the engine there is no offline check to run.
  if (preprocess) {
    std::fputs(qz::Bilingual{"quenzil-capture: 这个版本没有浏览器引擎, 无法预处理 (--preprocess "
                             "或设置中的选项)\n",
                             "quenzil-capture: this build has no browser engine; preprocessing "
                             "(--preprocess or the stored option) is unavailable\n"}
                   .in(line.language),
               stderr);
    return qz::kExitBadArguments;
  }
  summaryWritten = qz::runCapture(job, services);
#endif
  sink.clearProgress();
  if (stopSignal != 0) return 128 + stopSignal;
  if (!summaryWritten) return qz::kExitNoFolder;
  // The summary names the first start page that was stored: none means every one failed.
  if (job.tally.savedPagePath.empty()) {
    if (line.preview)
      std::fputs(qz::Bilingual{"quenzil-capture: 网页没有保存, 无法预览\n",
                               "quenzil-capture: the page was not stored; there is nothing to "
                               "preview\n"}
                     .in(line.language),
                 stderr);
    return qz::kExitPageFailed;
  }
  if (line.preview) return serveUntilStopped(job.tally.savedPagePath, qz::kExitCaptured);
  return qz::kExitCaptured;
}

/*
 * Starts a program as a child with fork and execve, waits for it with wait4 while a Watchdog
 * thread enforces the time limit, and turns the wait status, the rusage peak and a close-on-exec
 * report pipe into a ChildRun. Arguments, environment and their pointer arrays are all built
 * before fork, so the child only sets its group, duplicates descriptors and calls execve. The
 * report pipe carries an errno value only when the child fails at dup2 or execve; a successful
 * execve closes the child's end, so the parent's read sees end of file. resolvedProgram, tailOf
 * and outputOf build on runChild for program lookups and short captured outputs.
 */
#include "bench_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace qzbench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polled by each Watchdog every 100 ms; once true, the watchdog stops the child's group as if the
// limit had passed.
std::atomic<bool> interrupted{false};

namespace {

// The environment a benchmarked program runs in: nothing of the user's settings, and no proxy
// that could send a request anywhere but the loopback server. Built before fork: the child of
// a threaded parent may not allocate.
std::vector<std::string> childEnvironment(const fs::path& home) {
  // Compared whole against the part of each environment entry before its first '='.
  static const std::vector<std::string> dropped = {
      "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR", "http_proxy",
      "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "ftp_proxy",
      "FTP_PROXY", "no_proxy", "NO_PROXY", "WGETRC", "CURL_HOME"};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // An entry without '=' keeps its whole text as its name, since find returns npos and substr
    // then takes everything.
    const std::string name = text.substr(0, text.find('='));
    if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) environment.push_back(text);
  }
  const std::string base = home.string();
  // The dropped locations come back pointing into home: with home /tmp/b, XDG_CACHE_HOME becomes
  // /tmp/b/.cache and TMPDIR /tmp/b/tmp, the folder runChild creates.
  environment.push_back("HOME=" + base);
  environment.push_back("XDG_DATA_HOME=" + base + "/.local/share");
  environment.push_back("XDG_CONFIG_HOME=" + base + "/.config");
  environment.push_back("XDG_CACHE_HOME=" + base + "/.cache");
  environment.push_back("TMPDIR=" + base + "/tmp");
  environment.push_back("no_proxy=*");
  environment.push_back("NO_PROXY=*");
  return environment;
}

// The pointers borrow the strings' buffers, so texts must outlive the array and must not change
// size; the trailing nullptr ends the list as execve expects.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child after fork: async-signal-safe calls only.
[[noreturn]] void becomeChild(int input, int output, char** argv, char** envp, int reportPipe) {
  ::setpgid(0, 0);
  // stdout and stderr both go to the output file; a failed dup2 reports its errno and exits with
  // 127, just as a failed execve does.
  if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) {
    const int code = errno;
    (void)!::write(reportPipe, &code, sizeof code);
    ::_exit(127);
  }
  ::execve(argv[0], argv, envp);
  const int code = errno;
  (void)!::write(reportPipe, &code, sizeof code);
  ::_exit(127);
}

// Stops the child's whole process group at the time limit (or on an interrupt): first
// politely, then for good.
class Watchdog {
 public:
  // thread_ is declared after every field watch reads, so by the time it starts, deadline_, the
  // mutex and finished_ are already initialised.
  Watchdog(pid_t child, double limitSeconds)
      : child_(child),
        deadline_(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(limitSeconds))),
        thread_([this] { watch(); }) {}
  // Setting finished_ under the lock and notifying wakes watch at once, so it does not wait out
  // the 100 ms poll or the 3 s grace; join then makes fired_ final.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    // Wakes at least every 100 ms, since neither the deadline nor interrupted signals the
    // condition variable.
    while (!finished_ && Clock::now() < deadline_ && !interrupted) {
      changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (finished_) return;
    // Set before SIGTERM, so runChild reports a timeout even when the child then exits on its own.
    fired_ = true;
    ::kill(-child_, SIGTERM);
    // SIGTERM went to the whole group through the negative pid; if the destructor does not set
    // finished_ within 3 s, the group gets SIGKILL.
    if (changed_.wait_for(lock, std::chrono::seconds(3), [this] { return finished_; })) return;
    ::kill(-child_, SIGKILL);
  }

  pid_t child_;
  Clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
  // Atomic because runChild reads it through fired() without the mutex.
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace

// Returns the first executable match in PATH order; empty PATH entries are skipped. With
// PATH=/usr/local/bin:/usr/bin and wget only in /usr/bin, "wget" becomes /usr/bin/wget.
std::string resolvedProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
      return folder + "/" + program;
  return program;
}

ChildRun runChild(const ChildSetup& setup) {
  ChildRun run;
  std::error_code ignored;
  fs::create_directories(setup.home / "tmp", ignored);
  std::vector<std::string> arguments = setup.arguments;
  // execve does no PATH search, so the copy's program is resolved first; arguments must hold at
  // least one element.
  arguments[0] = resolvedProgram(arguments[0]);
  std::vector<std::string> environment = childEnvironment(setup.home);
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);

  // O_CLOEXEC keeps these descriptors out of the executed program; the copies dup2 places on 0, 1
  // and 2 lack the flag and stay open.
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = ::open(setup.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int report[2] = {-1, -1};
  if (input < 0 || output < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    run.startFailed = true;
    run.failure = "cannot prepare the child's files: " + std::string(std::strerror(errno));
    for (int fd : {input, output, report[0], report[1]})
      if (fd >= 0) ::close(fd);
    return run;
  }
  std::fflush(nullptr);
  // Timing starts before fork, so seconds includes process creation and execve.
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) becomeChild(input, output, argv.data(), envp.data(), report[1]);
  ::close(input);
  ::close(output);
  ::close(report[1]);
  // The parent's write end is already closed, so once the child's copy closes at execve or exit,
  // the read below returns at once instead of blocking.
  if (child < 0) {
    run.startFailed = true;
    run.failure = std::string("fork: ") + std::strerror(errno);
    ::close(report[0]);
    return run;
  }
  ::setpgid(child, child);  // also in the parent, so the group exists before any kill

  int status = 0;
  rusage usage{};
  bool timedOut = false;
  {
    // The watchdog lives only for this block; its destructor ends its thread once wait4 has reaped
    // the child.
    Watchdog watchdog(child, setup.timeLimitSeconds);
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    timedOut = watchdog.fired();
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;

  int execError = 0;
  // A full errno-sized read means the child failed before running the program; zero bytes means
  // execve succeeded.
  if (::read(report[0], &execError, sizeof execError) == static_cast<ssize_t>(sizeof execError)) {
    run.startFailed = true;
    run.failure = "cannot start " + setup.arguments[0] + ": " + std::strerror(execError);
  }
  ::close(report[0]);
  // A timeout takes precedence: exitStatus stays -1 even when the program exited after SIGTERM.
  if (timedOut) {
    run.timedOut = true;
    run.failure = interrupted ? "interrupted" : "time limit reached, stopped";
  } else if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.failure = std::string("killed by signal ") + std::to_string(WTERMSIG(status));
  }
  return run;
}

bool programAvailable(const std::string& program) {
  return ::access(resolvedProgram(program).c_str(), X_OK) == 0;
}

// Reads the whole file, then keeps its last limit bytes behind "...": 70000 bytes with limit 65536
// give "..." plus bytes 4464 onward. A missing file gives an empty string.
std::string tailOf(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > limit ? "..." + text.substr(text.size() - limit) : text;
}

// Uses scratch as home with a 30 s limit; empty only when the program cannot start, so a failing
// or timed-out run still returns its output.
std::string outputOf(const std::vector<std::string>& arguments, const fs::path& scratch) {
  ChildSetup setup;
  setup.arguments = arguments;
  setup.home = scratch;
  setup.outputFile = scratch / "output.txt";
  setup.timeLimitSeconds = 30;
  const ChildRun run = runChild(setup);
  if (run.startFailed) return {};
  return tailOf(setup.outputFile, 64 * 1024);
}

}  // namespace qzbench

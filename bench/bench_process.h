// Runs a benchmarked program as a child process: its own process group, its output into a
// file, a clean environment (its own HOME and TMPDIR, no proxy so nothing leaves loopback),
// a time limit, and its wall time and peak memory measured by the parent.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace qzbench {

struct ChildRun {
  double seconds = 0;
  long peakKiB = 0;
  int exitStatus = -1;      // the exit code; -1 when it did not exit normally
  bool timedOut = false;
  bool startFailed = false;
  std::string failure;      // why it failed to start or how it ended abnormally
};

struct ChildSetup {
  std::vector<std::string> arguments;  // arguments[0] is the program
  std::filesystem::path home;          // HOME, XDG_* and TMPDIR of the child point here
  std::filesystem::path outputFile;    // stdout and stderr
  double timeLimitSeconds = 900;
};

ChildRun runChild(const ChildSetup& setup);

// Set from a signal handler: a running child is stopped and runChild returns at once.
extern std::atomic<bool> interrupted;

// `program` as found in PATH (unchanged when it holds a slash or is not found).
std::string resolvedProgram(const std::string& program);
// True when `program` is found in PATH (or is an executable path).
bool programAvailable(const std::string& program);
// The child's combined output, at most `limit` bytes from its end.
std::string tailOf(const std::filesystem::path& file, std::size_t limit);
// The output of `program args...`, for feature checks such as reading --help (bounded).
std::string outputOf(const std::vector<std::string>& arguments, const std::filesystem::path& scratch);

}  // namespace qzbench

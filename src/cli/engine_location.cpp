/*
 * Lists the places to look for a module, the private module folder reached from the program's
 * folder first and then the program's own folder, and reads that folder from /proc/self/exe.
 */
#include "cli/engine_location.h"

#include <limits.h>
#include <unistd.h>

namespace qz {

std::vector<std::string> moduleCandidates(const std::string& programFolder,
                                          const std::string& fromProgram,
                                          const std::string& moduleName) {
  std::vector<std::string> candidates;
  if (!fromProgram.empty()) {
    // A "/" is added only when `fromProgram` lacks one, e.g. "/opt/q/bin/" + "../lib/quenzil" +
    // "/" + "quenzil-engine.so".
    const bool joined = fromProgram.back() == '/';
    candidates.push_back(programFolder + fromProgram + (joined ? "" : "/") + moduleName);
  }
  candidates.push_back(programFolder + moduleName);
  return candidates;
}

// /proc/self/exe names the program file itself, links resolved, wherever it was started
// from and whatever argv[0] says.
std::string runningProgramFolder() {
  char self[PATH_MAX] = {};
  // readlink writes no terminating zero, so the returned length bounds the string.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  const std::string path(self, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  // The folder keeps its trailing "/" so module names append directly.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace qz

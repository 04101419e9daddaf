#pragma once
// Where quenzil-capture finds its modules: the browser engine and the local preview.
#include <string>
#include <vector>

namespace qz {

inline constexpr const char* kEngineModuleName = "quenzil-engine.so";
inline constexpr const char* kPreviewModuleName = "quenzil-preview.so";

// The possible places of module `moduleName`, most likely first, for a program whose own
// folder is `programFolder` (ending in "/"): the private folder an installed program keeps its modules
// in, reached from the program's folder, so that a tree installed under any prefix or
// unpacked anywhere finds its own module and never another installation's; then the program's
// own folder, where the build tree puts the module. `fromProgram` is the path from the
// program's folder to the private folder ("../lib/x86_64-linux-gnu/quenzil").
std::vector<std::string> moduleCandidates(const std::string& programFolder,
                                          const std::string& fromProgram,
                                          const std::string& moduleName);

// The folder of the running program, ending in "/", or empty when it cannot be read.
std::string runningProgramFolder();

}  // namespace qz

#pragma once
#include <optional>
#include <string>

namespace qz::test {

// Points HOME, XDG_DATA_HOME and TMPDIR at folders below one fresh temporary folder, and the
// locale at one whose messages are in the programs' default language (LANG=C.UTF-8).
void isolateHomeForTests();
void removeIsolatedHome();

// A fresh, empty folder below the isolated home, ending in "/".
std::string makeScratchFolder(const std::string& name = "scratch");

// What a shell command wrote to its standard output and error together, and its exit status
// (-1 when it could not be run or did not exit).
struct CommandRun {
  int status = -1;
  std::string output;
};
CommandRun runCommand(const std::string& command);

// Sets (or, with nullopt, unsets) one environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace qz::test

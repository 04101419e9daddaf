/*
 * Prepares a sandbox for the test programs. isolateHomeForTests() makes one mkdtemp folder, points
 * HOME, XDG_DATA_HOME and TMPDIR at subfolders of it, fixes the locale and keeps the root in a
 * function-local static. makeScratchFolder() builds on that root, so isolateHomeForTests() must
 * run first; removeIsolatedHome() does nothing while the root is empty. ScopedVariable saves and
 * restores one variable, and runCommand runs a shell line through popen and collects its merged
 * output.
 */
#include "support/test_environment.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qz::test {
namespace {

// A function-local static, so the root exists whenever it is first used, whatever order static
// objects are built in.
std::filesystem::path& isolatedRoot() {
  static std::filesystem::path root;
  return root;
}

}  // namespace

void isolateHomeForTests() {
  // mkdtemp replaces the six X characters in place, hence the writable string buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "quenzil-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  isolatedRoot() = pattern;
  for (const char* sub : {"home", "data", "tmp"})
    std::filesystem::create_directories(isolatedRoot() / sub);
  ::setenv("HOME", (isolatedRoot() / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (isolatedRoot() / "data").c_str(), 1);
  ::setenv("TMPDIR", (isolatedRoot() / "tmp").c_str(), 1);
  // The programs' own messages in their default language, whatever the desktop's locale; a
  // test that wants English asks for it.
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANGUAGE");
  ::setenv("LANG", "C.UTF-8", 1);
}

void removeIsolatedHome() {
  std::error_code ignored;
  if (!isolatedRoot().empty()) std::filesystem::remove_all(isolatedRoot(), ignored);
}

std::string makeScratchFolder(const std::string& name) {
  // One counter serves every name, so calls with "a" then "b" give a-1 and b-2.
  static int counter = 0;
  std::filesystem::path folder =
      isolatedRoot() / "scratch" / (name + "-" + std::to_string(++counter));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string() + "/";
}

ScopedVariable::ScopedVariable(const char* name, const std::optional<std::string>& value)
    : name_(name) {
  // The old value is copied before the change, since the pointer getenv returns need not stay
  // valid after setenv.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

ScopedVariable::~ScopedVariable() {
  if (old_) ::setenv(name_, old_->c_str(), 1);
  else ::unsetenv(name_);
}

CommandRun runCommand(const std::string& command) {
  CommandRun run;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  // The 2>&1 above sends standard error into the same pipe, so output holds both streams in the
  // order they were written.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A command killed by a signal reports -1, like one that could not be started.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace qz::test

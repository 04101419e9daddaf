#include "platform/places.h"

#include <cstdlib>
#include <map>
#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace qz {
namespace {

struct LentVariable {
  std::string standIn;
  bool userHadOne = false;
  std::string userValue;
};

// Written before other threads start (lendPlaceVariable), only read afterwards.
std::map<std::string, LentVariable>& lentVariables() {
  static std::map<std::string, LentVariable> lent;
  return lent;
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value ? std::string(value) : std::string();
  const auto lent = lentVariables().find(name);
  if (lent != lentVariables().end() && value && text == lent->second.standIn)
    return lent->second.userValue;
  return text;
}

std::string slashed(std::string path) {
  // An empty path becomes "/".
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::string homeDirectory() {
  std::string home = environmentValue("HOME");
  if (home.empty()) {
    // getpwuid's entry lives in storage the next lookup may reuse, so pw_dir is copied into home
    // at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) home = entry->pw_dir;
  }
  return slashed(home.empty() ? "/" : home);
}

std::string dataHomeDirectory() {
  std::string dataHome = environmentValue("XDG_DATA_HOME");
  // The base directory rules ask to ignore a relative value.
  if (dataHome.empty() || dataHome.front() != '/') return homeDirectory() + ".local/share/";
  return slashed(dataHome);
}

std::string userTemporaryFolder() {
  std::string base = environmentValue("TMPDIR");
  if (base.empty()) base = "/tmp";
  // With TMPDIR unset and uid 1000 this gives "/tmp/Pirnex-1000/".
  return slashed(base) + "Pirnex-" + std::to_string(::getuid()) + "/";
}

void lendPlaceVariable(const char* name, const std::string& standIn) {
  const bool userHadOne = std::getenv(name) != nullptr;
  const std::string userValue = environmentValue(name);
  lentVariables()[name] = LentVariable{standIn, userHadOne, userValue};
  ::setenv(name, standIn.c_str(), 1);
}

std::vector<std::string> userEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const auto lent = lentVariables().find(name);
    // Entries not lent, or lent but changed since, pass unchanged.
    if (lent == lentVariables().end() || text.substr(name.size() + 1) != lent->second.standIn) {
      environment.push_back(text);
      continue;
    }
    // A variable the user never had is left out rather than given an empty value.
    if (lent->second.userHadOne) environment.push_back(name + "=" + lent->second.userValue);
  }
  return environment;
}

}  // namespace qz

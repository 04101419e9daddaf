#include "browser/engine_places.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/places.h"
#include "settings/settings_store.h"

namespace qz {
namespace {

// The variables lent to the engine and the folder below engineFolder() each points at.
struct LentFolder {
  const char* variable;
  const char* folder;
};
constexpr LentFolder kLentFolders[] = {{"HOME", "home"},
                                       {"XDG_DATA_HOME", "data"},
                                       {"XDG_CACHE_HOME", "cache"},
                                       {"XDG_CONFIG_HOME", "config"}};

}  // namespace

std::string engineFolder() { return resolveDataRoot() + "engine/"; }

std::string loginProfileFolder() { return engineFolder() + "login/"; }

void keepEngineFilesInDataFolder() {
  static bool lent = false;
  if (lent) return;
  lent = true;
  const std::string engine = engineFolder();
  for (const LentFolder& lentFolder : kLentFolders) {
    const std::string folder = engine + lentFolder.folder;
    createDirectoryTree(folder);
    lendPlaceVariable(lentFolder.variable, folder);
  }
  // Without a runtime folder of the session, Qt would make one in the temporary folder; the
  // engine's is private to the user, as the base directory rules ask.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const std::string runtime = engine + "runtime";
    createDirectoryTree(runtime);
    ::chmod(runtime.c_str(), 0700);
    lendPlaceVariable("XDG_RUNTIME_DIR", runtime);
  }
}

}  // namespace qz

#pragma once
// Where the browser engine keeps its files: below the program's data folder, in "engine/".
//
// Left to itself the engine writes below the user's home and data folders: a certificate
// database in ~/.pki/nssdb (found through HOME), its profiles' default folders in
// $XDG_DATA_HOME/<program>/QtWebEngine, caches in $XDG_CACHE_HOME. None of it belongs there.
// So before the engine starts, HOME and the XDG base folders of this process are pointed at
// folders of "engine/" (the engine's processes inherit them); the program's own places keep
// reading the user's values (lendPlaceVariable), and programs the window starts for the user
// (file manager, web browser) are given the user's own environment (userEnvironment in platform/places.h).
#include <string>

namespace qz {

// DataRoot + "engine/".
std::string engineFolder();
// Where the login window's profile lives: its cookies, storage and cache.
std::string loginProfileFolder();

// Points HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME at folders below
// engineFolder(), made if missing, and XDG_RUNTIME_DIR too when the session has none. Call before the Qt application exists and before any
// other thread starts; once per process (a later call leaves things as they are).
void keepEngineFilesInDataFolder();

}  // namespace qz

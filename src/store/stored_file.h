#pragma once
// Writing one file of a capture: the bytes go to a temporary file in the target's folder,
// which is then renamed to the target only if that name is still free. A file is never
// overwritten, even when two writers race, and a failed or stopped write never leaves a
// partial file under the target's name.
//
// Every path lies below `folder`, the capture folder, and every step is made relative to
// folders opened from it down without following a symbolic link, so that no write can leave
// the capture folder whatever a local process renames or replaces below it meanwhile. A link
// found where one of its folders was is a failure with errno ELOOP (see writeFailureReason).
#include <cstdint>
#include <functional>
#include <string>

namespace qz {

enum class StoreOutcome {
  Written,    // the file now holds the bytes
  NameTaken,  // something of that name appeared meanwhile; it was left alone
  Failed,     // nothing written: no temporary file, no response, or a write error
};

struct StoredFile {
  StoreOutcome outcome = StoreOutcome::Failed;
  std::int64_t bytes = 0;  // size of the written file
};

StoredFile storeBytes(const std::string& folder, const std::string& path,
                      const std::string& bytes);

// `fill` writes the file's bytes to the descriptor of the temporary file, piece by piece, so
// the bytes need not be held whole; false from it discards the file.
StoredFile storeWrittenBy(const std::string& folder, const std::string& path,
                          const std::function<bool(int fd)>& fill);

// Replaces `path` with the bytes `fill` writes, atomically (a reader sees the old file or the
// new one). Only for a file this capture wrote itself.
bool replaceOwnFile(const std::string& folder, const std::string& path,
                    const std::function<bool(int fd)>& fill);

// Creates the folder `directory` ("<folder>/a/b/") below `folder` with every missing level,
// never through a link. Returns the codes of createDirectoryTree; a link where a level goes
// gives kDirectoryErrnoBase + ELOOP.
int createFolderBelow(const std::string& folder, const std::string& directory);

enum class PlaceState {
  Free,        // nothing of that name (or its folder cannot be reached: the write will say why)
  Taken,       // something of that name is there
  BehindLink,  // a folder on the way (or the capture folder itself) is a symbolic link
};

// What lies at `path` below `folder`, looked at without following any link.
PlaceState placeStateOf(const std::string& folder, const std::string& path);

// Why a store of this file set failed, from errno as the failed call left it: a link where a
// folder was is named as such, any other cause by the system's text.
std::string writeFailureReason();

inline constexpr const char* kFolderIsLinkReason = "文件夹被替换为链接";

}  // namespace qz

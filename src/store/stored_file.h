#pragma once
// Writing one file of a capture: the bytes go to a temporary file in the target's directory,
// which is then renamed to the target only if that name is still free. A file is never
// overwritten, even when two writers race, and a failed or stopped write never leaves a
// partial file under the target's name.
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

StoredFile storeBytes(const std::string& path, const std::string& bytes);

// `fill` writes the file's bytes to the descriptor of the temporary file, piece by piece, so
// the bytes need not be held whole; false from it discards the file.
StoredFile storeWrittenBy(const std::string& path, const std::function<bool(int fd)>& fill);

// Replaces `path` with the bytes `fill` writes, atomically (a reader sees the old file or the
// new one). Only for a file this capture wrote itself.
bool replaceOwnFile(const std::string& path, const std::function<bool(int fd)>& fill);

}  // namespace qz

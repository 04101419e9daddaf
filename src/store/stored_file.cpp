#include "store/stored_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "platform/files.h"

namespace qz {
namespace {

// Runs `fill` on a fresh temporary file beside `path`; false (and no file left) when it or
// the closing failed. The size written is returned in `bytes`.
bool fillTemporary(const std::string& path, const std::function<bool(int fd)>& fill,
                   std::string& tempPath, std::int64_t& bytes) {
  const int fd = createTemporaryBeside(path, tempPath);
  if (fd < 0) return false;
  bool filled = fill(fd);
  struct stat info {};
  filled = ::fstat(fd, &info) == 0 && filled;
  filled = ::close(fd) == 0 && filled;
  if (!filled) {
    ::unlink(tempPath.c_str());
    return false;
  }
  bytes = static_cast<std::int64_t>(info.st_size);
  return true;
}

// Publishes the temporary file under `path` when `fill` succeeded. The temporary file never
// outlives this call.
StoredFile storeThrough(const std::string& path, const std::function<bool(int fd)>& fill) {
  std::string tempPath;
  std::int64_t bytes = 0;
  if (!fillTemporary(path, fill, tempPath, bytes)) return {};
  bool existed = false;
  if (publishWithoutReplacing(tempPath, path, &existed))
    return {StoreOutcome::Written, bytes};
  return {existed ? StoreOutcome::NameTaken : StoreOutcome::Failed, 0};
}

}  // namespace

StoredFile storeBytes(const std::string& path, const std::string& bytes) {
  return storeThrough(path, [&](int fd) { return writeToDescriptor(fd, bytes); });
}

StoredFile storeWrittenBy(const std::string& path, const std::function<bool(int fd)>& fill) {
  return storeThrough(path, fill);
}

bool replaceOwnFile(const std::string& path, const std::function<bool(int fd)>& fill) {
  std::string tempPath;
  std::int64_t bytes = 0;
  if (!fillTemporary(path, fill, tempPath, bytes)) return false;
  if (::rename(tempPath.c_str(), path.c_str()) == 0) return true;
  ::unlink(tempPath.c_str());
  return false;
}

}  // namespace qz

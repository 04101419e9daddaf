#include "store/stored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/folder_beneath.h"
#include "store/publish_hook.h"

namespace qz {
namespace {

std::atomic<PublishHook> publishHook{nullptr};

OpenFolder openFolderOf(const std::string& folder, const PlaceBeneath& place) {
  const OpenFolder top = openTopFolder(folder);
  return openFolderBeneath(top, place.folder);
}

// Removes a temporary file after a failure, keeping the failure's errno.
void discardTemporary(const OpenFolder& in, const std::string& name) {
  const int error = errno;
  ::unlinkat(in.fd(), name.c_str(), 0);
  errno = error;
}

// Runs `fill` on a fresh temporary file in `in`; false (and no file left) when it or the
// closing failed. Sets the temporary file's `name` and the size written, `bytes`.
bool fillTemporary(const OpenFolder& in, const std::function<bool(int fd)>& fill,
                   std::string& name, std::int64_t& bytes) {
  const int fd = createTemporaryIn(in, name);
  if (fd < 0) return false;
  bool filled = fill(fd);
  struct stat info {};
  filled = ::fstat(fd, &info) == 0 && filled;
  filled = ::close(fd) == 0 && filled;
  if (!filled) {
    discardTemporary(in, name);
    return false;
  }
  bytes = static_cast<std::int64_t>(info.st_size);
  return true;
}

// The temporary file written in `writtenIn` is published under the place's name. The place's
// folder is opened anew first: the folder written in may have been moved away or swapped for
// a link meanwhile, and the file goes where the path leads now, or nowhere.
bool publishTemporary(const std::string& folder, const PlaceBeneath& place,
                      const OpenFolder& writtenIn, const std::string& tempName,
                      bool replacing, bool* existed) {
  const OpenFolder target = openFolderOf(folder, place);
  bool published = false;
  if (target.isOpen())
    published = replacing ? ::renameat(writtenIn.fd(), tempName.c_str(), target.fd(),
                                       place.name.c_str()) == 0
                          : moveWithoutReplacingAt(writtenIn, tempName, target, place.name,
                                                   existed);
  if (!published) discardTemporary(writtenIn, tempName);
  return published;
}

// Writes the file with `fill` and publishes it; `replacing` lets it take the place of a file
// of that name. The temporary file never outlives this call.
StoredFile writeAndPublish(const std::string& folder, const std::string& path,
                           const std::function<bool(int fd)>& fill, bool replacing,
                           bool* existed) {
  PlaceBeneath place;
  if (!placeBeneath(folder, path, place)) return {};
  const OpenFolder writtenIn = openFolderOf(folder, place);
  if (!writtenIn.isOpen()) return {};
  std::string tempName;
  std::int64_t bytes = 0;
  if (!fillTemporary(writtenIn, fill, tempName, bytes)) return {};
  atPublishHook(path);
  if (!publishTemporary(folder, place, writtenIn, tempName, replacing, existed)) return {};
  return {StoreOutcome::Written, bytes};
}

StoredFile storeThrough(const std::string& folder, const std::string& path,
                        const std::function<bool(int fd)>& fill) {
  bool existed = false;
  const StoredFile stored = writeAndPublish(folder, path, fill, false, &existed);
  if (stored.outcome == StoreOutcome::Failed && existed) return {StoreOutcome::NameTaken, 0};
  return stored;
}

}  // namespace

void setPublishHookForTests(PublishHook hook) { publishHook.store(hook); }

void atPublishHook(const std::string& path) {
  if (const PublishHook hook = publishHook.load(std::memory_order_relaxed)) hook(path);
}

StoredFile storeBytes(const std::string& folder, const std::string& path,
                      const std::string& bytes) {
  return storeThrough(folder, path, [&](int fd) { return writeToDescriptor(fd, bytes); });
}

StoredFile storeWrittenBy(const std::string& folder, const std::string& path,
                          const std::function<bool(int fd)>& fill) {
  return storeThrough(folder, path, fill);
}

bool replaceOwnFile(const std::string& folder, const std::string& path,
                    const std::function<bool(int fd)>& fill) {
  return writeAndPublish(folder, path, fill, true, nullptr).outcome == StoreOutcome::Written;
}

int createFolderBelow(const std::string& folder, const std::string& directory) {
  std::string relative;
  if (!folderBeneath(folder, directory, relative)) return kDirectoryBadPath;
  const OpenFolder top = openTopFolder(folder);
  return createFolderTreeBeneath(top, relative);
}

PlaceState placeStateOf(const std::string& folder, const std::string& path) {
  PlaceBeneath place;
  if (!placeBeneath(folder, path, place)) return PlaceState::Free;
  const OpenFolder holder = openFolderOf(folder, place);
  if (!holder.isOpen()) return errno == ELOOP ? PlaceState::BehindLink : PlaceState::Free;
  struct stat info {};
  return ::fstatat(holder.fd(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
             ? PlaceState::Taken
             : PlaceState::Free;
}

std::string writeFailureReason() {
  return errno == ELOOP ? std::string(kFolderIsLinkReason) : withErrnoText("写入失败");
}

}  // namespace qz

/*
 * Manages a locked hidden folder inside the capture folder. Bodies are written there under
 * numbered names, then moved to their final place without replacing anything. make() creates and
 * locks the folder lazily, on the first createBody. publish reopens the target's folders from the
 * capture folder at the moment of the move. The lock, held through folder_, lets
 * removeAbandonedStaging tell folders still in use from ones left behind by a dead process.
 */
#include "store/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "store/publish_hook.h"

namespace qz {
namespace {

// The folder `name` in `parent` opened read-only (a lock needs that) with an exclusive lock,
// held until it is closed or the process dies; not open when it is no folder, is a link, or
// (without `wait`) is locked by someone else.
OpenFolder lockFolderAt(const OpenFolder& parent, const std::string& name, bool wait) {
  OpenFolder folder(
      ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // With `wait` false, LOCK_NB makes a lock held elsewhere fail at once. The opened folder is then
  // dropped, so only the lock holder keeps it.
  if (folder.isOpen() && ::flock(folder.fd(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
    return OpenFolder();
  return folder;
}

std::vector<std::string> stagingNamesIn(const OpenFolder& folder) {
  std::vector<std::string> names;
  // A fresh descriptor is opened because closedir closes the one fdopendir took, and `folder` must
  // stay usable.
  DIR* listing = ::fdopendir(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return names;
  while (const dirent* item = ::readdir(listing)) {
    const std::string name = item->d_name;
    // rfind from position 0 is a prefix test: only names starting with kStagingPrefix are kept.
    if (name.rfind(kStagingPrefix, 0) == 0) names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

// Opens the file at `path` below `folder` for reading, never through a link.
int openForReadingBelow(const std::string& folder, const std::string& path) {
  PlaceBeneath place;
  if (!placeBeneath(folder, path, place)) return -1;
  const OpenFolder holder = openFolderBeneath(openTopFolder(folder), place.folder);
  if (!holder.isOpen()) return -1;
  return ::openat(holder.fd(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

bool copyBetween(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A return of zero is end of file and counts as success. A negative result other than EINTR is
    // a read error.
    if (n <= 0) return n == 0;
    if (!writeToDescriptor(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace

void removeAbandonedStaging(const std::string& captureFolder) {
  const OpenFolder top = openTopFolder(captureFolder);
  if (!top.isOpen()) return;
  for (const std::string& name : stagingNamesIn(top)) {
    // A running capture holds its lock, so the lock cannot be taken and its folder is skipped. The
    // lock taken here is held while the tree is removed.
    const OpenFolder lock = lockFolderAt(top, name, false);
    if (lock.isOpen()) removeFolderTreeAt(top, name);
  }
}

StagingFolder::~StagingFolder() {
  if (folder_.isOpen()) removeFolderTreeAt(top_, name_);
}

bool StagingFolder::make() {
  if (folder_.isOpen()) return true;
  top_ = openTopFolder(captureFolder_);
  if (!top_.isOpen() || !createTemporaryFolderIn(top_, kStagingPrefix, name_)) return false;
  folder_ = lockFolderAt(top_, name_, true);
  // If the new folder cannot be locked, it is removed at once, so no unlocked staging folder is
  // left behind.
  if (!folder_.isOpen()) {
    removeFolderTreeAt(top_, name_);
    return false;
  }
  path_ = captureFolder_ + name_ + "/";
  return true;
}

int StagingFolder::createBody(std::string& path) {
  path.clear();
  if (!make()) return -1;
  // Bodies are named 1, 2, 3 and so on. O_EXCL refuses any name that already exists.
  const std::string name = std::to_string(++count_);
  const int fd = ::openat(folder_.fd(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) path = path_ + name;
  return fd;
}

StoreOutcome StagingFolder::publish(const std::string& bodyPath, const std::string& path) {
  PlaceBeneath place;
  // For example, with path_ "/cap/.quenzil-part-x/", bodyPath "/cap/.quenzil-part-x/3" passes, and
  // "3" becomes the name moved. A bodyPath no longer than path_ is refused.
  if (!folder_.isOpen() || bodyPath.size() <= path_.size() ||
      bodyPath.compare(0, path_.size(), path_) != 0) {
    errno = ENOENT;  // not a body waiting here (published already, or never made)
    return StoreOutcome::Failed;
  }
  if (!placeBeneath(captureFolder_, path, place)) return StoreOutcome::Failed;
  atPublishHook(path);
  const OpenFolder top = openTopFolder(captureFolder_);
  const OpenFolder target = openFolderBeneath(top, place.folder);
  bool existed = false;
  if (target.isOpen() &&
      moveWithoutReplacingAt(folder_, bodyPath.substr(path_.size()), target, place.name, &existed))
    return StoreOutcome::Written;
  // A refused or failed move leaves the body in the staging folder, where the destructor removes
  // it.
  return existed ? StoreOutcome::NameTaken : StoreOutcome::Failed;
}

StoreOutcome StagingFolder::publishCopy(const std::string& sourcePath, const std::string& path) {
  const int source = openForReadingBelow(captureFolder_, sourcePath);
  if (source < 0) return StoreOutcome::Failed;
  std::string bodyPath;
  const int body = createBody(bodyPath);
  bool copied = body >= 0 && copyBetween(source, body);
  ::close(source);
  // A write error reported only at close still fails the copy.
  if (body >= 0) copied = ::close(body) == 0 && copied;
  const StoreOutcome published = copied ? publish(bodyPath, path) : StoreOutcome::Failed;
  // Any outcome but Written, NameTaken included, unlinks the staged copy. errno is kept, so the
  // caller can still report the original cause.
  if (published != StoreOutcome::Written && !bodyPath.empty()) {
    const int error = errno;
    ::unlinkat(folder_.fd(), bodyPath.substr(path_.size()).c_str(), 0);
    errno = error;
  }
  return published;
}

}  // namespace qz

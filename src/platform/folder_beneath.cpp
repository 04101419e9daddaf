/*
 * Opens, creates, names and removes folders and files below one top folder, each step done through
 * a descriptor of the folder it acts in. openTopFolder gives the OpenFolder every other call
 * starts from; openFolderBeneath and createFolderTreeBeneath turn a relative path, as
 * folderBeneath and placeBeneath cut it from a full one, into descriptors opened level by level
 * with O_NOFOLLOW, or in one openat2 call. createTemporaryIn and moveWithoutReplacingAt then write
 * a file under a hidden name and move it to its final one. Shared state is only a flag remembering
 * that openat2 is unavailable and a counter for names when no random bytes are ready.
 */
#include "platform/folder_beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/files.h"

namespace qz {
namespace {

// O_PATH: a folder that may be searched but not listed can still be walked through.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Attempts at a free random name before createTemporaryIn or createTemporaryFolderIn gives up;
// only EEXIST leads to another try.
constexpr int kMaxNameTries = 100;
// Removal descends at most this many levels; the entries of a folder at that depth are left in
// place, and so are the folders holding them, as they are not empty.
constexpr int kMaxRemovalDepth = 64;

// Restores errno on leaving the scope, for clean-up steps after a failure.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

bool isDotPiece(std::string_view piece) { return piece == "." || piece == ".."; }

// Splits at each "/" and drops empty pieces, so "/a//b/" gives "a" and "b"; the loop runs once
// more with start equal to the size, to collect a final piece that has no slash after it.
std::vector<std::string> nonEmptyPieces(std::string_view path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) pieces.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return pieces;
}

// The pieces of a relative folder path; false (EINVAL) for a leading "/" or a dot piece.
bool relativePieces(std::string_view relative, std::vector<std::string>& pieces) {
  pieces = nonEmptyPieces(relative);
  // Checked on the text itself, since nonEmptyPieces has already dropped a leading slash.
  bool valid = relative.empty() || relative.front() != '/';
  for (const std::string& piece : pieces) valid = valid && !isDotPiece(piece);
  if (!valid) errno = EINVAL;
  return valid;
}

bool isLinkAt(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Opens the folder `piece` in `parent`. A link there (which O_NOFOLLOW together with
// O_DIRECTORY reports as ENOTDIR) is ELOOP, so that every caller tells it apart.
int openLevel(int parent, const std::string& piece) {
  const int fd = ::openat(parent, piece.c_str(), kFolderFlags);
  if (fd >= 0) return fd;
  const int error = errno;
  // Only when a link really stands there does ENOTDIR become ELOOP; a plain file of that name
  // keeps ENOTDIR.
  errno = (error == ENOTDIR || error == ELOOP) && isLinkAt(parent, piece) ? ELOOP : error;
  return -1;
}

OpenFolder walkDown(const OpenFolder& top, const std::vector<std::string>& pieces) {
  // Works on a duplicate so the caller's top stays open; with no pieces the duplicate of the top
  // is returned, and a failed fcntl leaves a closed result with the fcntl's errno.
  OpenFolder current(::fcntl(top.fd(), F_DUPFD_CLOEXEC, 0));
  for (const std::string& piece : pieces) {
    if (!current.isOpen()) break;
    // The new level is opened before the old one is released, and the closing keeps errno; a
    // failed level ends the walk with openLevel's errno.
    current = OpenFolder(openLevel(current.fd(), piece));
  }
  return current;
}

// Set once openat2 proves unavailable; every later Best call then walks at once. Relaxed order is
// enough, as a stale read only costs one more openat2 attempt.
std::atomic<bool> kernelLacksOpenat2{false};

// -1 with errno ENOSYS where the kernel (or a filter in front of it) does not offer openat2.
int openByKernel(const OpenFolder& top, const std::string& relative) {
#ifdef SYS_openat2
  if (!kernelLacksOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // RESOLVE_BENEATH refuses any step out of the top, such as ".." or an absolute link, and
    // RESOLVE_NO_SYMLINKS makes any link on the way fail with ELOOP, as the walk does.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = static_cast<int>(::syscall(SYS_openat2, top.fd(), relative.c_str(), &how,
                                              sizeof how));
    // EPERM and E2BIG join ENOSYS as signs the call is unavailable (a system call filter may
    // answer EPERM), so those fall back to the walk; any other failure is the answer.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) return fd;
    kernelLacksOpenat2.store(true, std::memory_order_relaxed);
  }
#endif
  errno = ENOSYS;
  return -1;
}

std::string randomSuffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> fallbackCounter{0};
  unsigned char bytes[6] = {};
  // GRND_NONBLOCK keeps this from waiting while the system's entropy is not ready yet; a short or
  // failed read falls back to the counter.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet: a counter still gives distinct names within this process, and the
    // exclusive creation settles any clash with another one.
    unsigned value = fallbackCounter.fetch_add(1) ^ (static_cast<unsigned>(::getpid()) << 8);
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(value);
      // Each byte takes the low eight bits of value, which is then stepped on, so the six bytes
      // differ from one another.
      value = value * 2654435761U + 1U;
    }
  }
  std::string suffix;
  // Each byte picks one of the 62 letters and digits by its remainder, so six bytes give six
  // characters.
  for (const unsigned char byte : bytes) suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return suffix;
}

void removeContents(int folder, int depth);

void removeEntryAt(int parent, const std::string& name, int depth) {
  // unlinkat without AT_REMOVEDIR removes files and links, never following a link; only a folder
  // answers EISDIR and is emptied. Any other failure leaves the entry where it is.
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno != EISDIR) return;
  // O_NOFOLLOW: a folder swapped for a link since the unlink attempt fails to open, and nothing
  // behind the link is removed.
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  removeContents(fd, depth + 1);  // takes the descriptor
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Removes everything in the folder open as `folder`, and closes it.
void removeContents(int folder, int depth) {
  // fdopendir takes over the descriptor, so from here on closedir closes it; when fdopendir fails
  // the descriptor is closed by hand.
  DIR* listing = ::fdopendir(folder);
  if (!listing) {
    ::close(folder);
    return;
  }
  // All names are gathered before any removal, so the listing is never read while entries vanish
  // from it.
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(listing)) {
    const std::string name = item->d_name;
    if (!isDotPiece(name)) names.push_back(name);
  }
  if (depth < kMaxRemovalDepth)
    for (const std::string& name : names) removeEntryAt(::dirfd(listing), name, depth);
  ::closedir(listing);
}

}  // namespace

OpenFolder::~OpenFolder() {
  if (fd_ < 0) return;
  ErrnoKeeper keeper;
  ::close(fd_);
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    // The old descriptor moves into a temporary that closes it when this block ends, after the new
    // one is taken; a self-move changes nothing.
    OpenFolder old(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OpenFolder openTopFolder(const std::string& folder) {
  std::string path = folder;
  // A trailing "/" would make the system follow a link in the last piece.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Only an empty name gets here, since "/" keeps its one character; it fails as ENOENT.
  if (path.empty()) {
    errno = ENOENT;
    return OpenFolder();
  }
  const int fd = ::open(path.c_str(), kFolderFlags);
  if (fd >= 0) return OpenFolder(fd);
  const int error = errno;
  struct stat info {};
  // lstat checks the last piece itself: ENOTDIR or ELOOP becomes ELOOP only when that piece is a
  // link, as openLevel does one level down.
  errno = (error == ENOTDIR || error == ELOOP) && ::lstat(path.c_str(), &info) == 0 &&
                  S_ISLNK(info.st_mode)
              ? ELOOP
              : error;
  return OpenFolder();
}

OpenFolder openFolderBeneath(const OpenFolder& top, std::string_view relative,
                             BeneathMethod method) {
  std::vector<std::string> pieces;
  // A closed top returns before errno is touched, keeping the cause its opening left.
  if (!top.isOpen()) return OpenFolder();
  if (!relativePieces(relative, pieces)) return OpenFolder();
  // An empty relative path skips openat2 and goes to walkDown, which returns a duplicate of the
  // top.
  if (method == BeneathMethod::Best && !pieces.empty()) {
    const int fd = openByKernel(top, std::string(relative));
    // A descriptor or a real failure from openat2 is final; only ENOSYS falls through to the walk.
    if (fd >= 0 || errno != ENOSYS) return OpenFolder(fd);
  }
  return walkDown(top, pieces);
}

int createFolderTreeBeneath(const OpenFolder& top, std::string_view relative) {
  std::vector<std::string> pieces;
  if (!top.isOpen()) return directoryCodeForErrno(errno);
  if (!relativePieces(relative, pieces)) return kDirectoryBadPath;
  OpenFolder level;
  int parent = top.fd();
  bool madeLast = false;
  for (const std::string& piece : pieces) {
    // Mode 0777 is narrowed by the process's mask. madeLast is set anew at each level, so only the
    // last level decides: for "a/b" with "a" existing and "b" made now, the result is
    // kDirectoryCreated.
    madeLast = ::mkdirat(parent, piece.c_str(), 0777) == 0;
    if (!madeLast && errno != EEXIST) return directoryCodeForErrno(errno);
    // Opened whether made now or found: what was made may have been swapped already.
    level = OpenFolder(openLevel(parent, piece));
    if (!level.isOpen()) return directoryCodeForErrno(errno);
    parent = level.fd();
  }
  // With an empty path no level is made and the top itself counts as existing.
  return madeLast ? kDirectoryCreated : kDirectoryExists;
}

namespace {

// The pieces of `path` below `top`; false when it does not lie there.
bool piecesBelow(const std::string& top, const std::string& path,
                 std::vector<std::string>& below) {
  // Compared piece by piece, so doubled or trailing slashes do not matter, and "/save" is no
  // prefix of "/saves/a" since "save" differs from "saves".
  const std::vector<std::string> topPieces = nonEmptyPieces(top);
  std::vector<std::string> pieces = nonEmptyPieces(path);
  // Both paths must be absolute, or both relative.
  bool valid = !top.empty() && !path.empty() && (top.front() == '/') == (path.front() == '/') &&
               pieces.size() >= topPieces.size();
  for (std::size_t i = 0; valid && i < pieces.size(); ++i)
    valid = i < topPieces.size() ? pieces[i] == topPieces[i] : !isDotPiece(pieces[i]);
  if (!valid) {
    errno = EINVAL;
    return false;
  }
  // Example: top "/save" and path "/save/a/b/" leave "a" and "b".
  below.assign(pieces.begin() + static_cast<std::ptrdiff_t>(topPieces.size()), pieces.end());
  return true;
}

std::string joined(const std::vector<std::string>& pieces, std::size_t count) {
  std::string path;
  // The first `count` pieces joined by "/"; a count of zero gives "", the top itself.
  for (std::size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + pieces[i];
  return path;
}

}  // namespace

bool folderBeneath(const std::string& top, const std::string& path, std::string& relative) {
  std::vector<std::string> below;
  if (!piecesBelow(top, path, below)) return false;
  relative = joined(below, below.size());
  return true;
}

bool placeBeneath(const std::string& top, const std::string& path, PlaceBeneath& place) {
  std::vector<std::string> below;
  if (!piecesBelow(top, path, below)) return false;
  // The top itself has no name to split off, and a trailing "/" marks a folder rather than a file.
  if (below.empty() || path.back() == '/') {
    errno = EINVAL;
    return false;
  }
  // Example: top "/save" and path "/save/a/b/name" give folder "a/b" and name "name"; "/save/name"
  // gives folder "".
  place.folder = joined(below, below.size() - 1);
  place.name = below.back();
  return true;
}

int createTemporaryIn(const OpenFolder& folder, std::string& name) {
  for (int tries = 0; tries < kMaxNameTries; ++tries) {
    name = ".quenzil-part-" + randomSuffix();
    // O_EXCL makes a name taken meanwhile fail with EEXIST instead of opening that file, and
    // O_NOFOLLOW refuses a link of that name.
    const int fd = ::openat(folder.fd(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // As the other files of a capture, whatever the process's mask.
      ::fchmod(fd, 0644);
      return fd;
    }
    // Any failure but a clash ends the tries; errno stays that of openat, and name is cleared.
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

bool createTemporaryFolderIn(const OpenFolder& folder, const std::string& prefix,
                             std::string& name) {
  for (int tries = 0; tries < kMaxNameTries; ++tries) {
    name = prefix + randomSuffix();
    // Mode 0700 keeps the new folder to this user alone, narrowed further by the process's mask.
    if (::mkdirat(folder.fd(), name.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

bool moveWithoutReplacingAt(const OpenFolder& from, const std::string& fromName,
                            const OpenFolder& to, const std::string& toName, bool* existed) {
  if (existed) *existed = false;
  int result = static_cast<int>(::syscall(SYS_renameat2, from.fd(), fromName.c_str(), to.fd(),
                                          toName.c_str(), RENAME_NOREPLACE));
  // EINVAL is how renameat2 answers a flag the file system does not support, ENOSYS where the
  // kernel lacks the call.
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without renameat2 flags: a hard link refuses an existing name too.
    result = ::linkat(from.fd(), fromName.c_str(), to.fd(), toName.c_str(), 0);
    if (result == 0) {
      // Whatever the unlink does, errno is left as the successful link left it.
      ErrnoKeeper keeper;
      ::unlinkat(from.fd(), fromName.c_str(), 0);
    }
  }
  if (result == 0) return true;
  // EEXIST from either way means the target name was taken.
  if (existed) *existed = (errno == EEXIST);
  return false;
}

void removeFolderTreeAt(const OpenFolder& parent, const std::string& name) {
  // An empty name, "." or ".." would make removal act on the parent itself or above it, so these
  // do nothing.
  if (!parent.isOpen() || name.empty() || isDotPiece(name)) return;
  removeEntryAt(parent.fd(), name, 0);
}

}  // namespace qz

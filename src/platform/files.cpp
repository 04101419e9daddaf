#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_beneath.h"

namespace qz {
namespace {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string directoryPart(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int directoryCodeForErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return kDirectoryAccessDenied;
    case ENAMETOOLONG:
    case EINVAL: return kDirectoryBadPath;
    case EEXIST: return kDirectoryExists;
    default: return kDirectoryErrnoBase + error;
  }
}

int createDirectoryTree(const std::string& path) {
  if (path.empty()) return kDirectoryBadPath;
  if (isDirectory(path)) return kDirectoryExists;
  // Make every parent first. An existing parent is fine; the first one that cannot be made
  // decides the code, as the last level would only report that its parent is missing.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  for (std::size_t slash = trimmed.find('/', 1); slash != std::string::npos;
       slash = trimmed.find('/', slash + 1)) {
    if (slash > 0 && trimmed[slash - 1] == '/') continue;
    if (::mkdir(trimmed.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST)
      return directoryCodeForErrno(errno);
  }
  if (::mkdir(trimmed.c_str(), 0777) == 0) return kDirectoryCreated;
  int error = errno;
  if (error == EEXIST && !isDirectory(trimmed)) return kDirectoryErrnoBase + ENOTDIR;
  return directoryCodeForErrno(error);
}

bool createSingleDirectory(const std::string& path) {
  return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

bool pathExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool writeToDescriptor(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool writeToDescriptor(int fd, const std::string& bytes) {
  return writeToDescriptor(fd, bytes.data(), bytes.size());
}

std::string withErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool readWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Room for the whole file at once: growing by doubling would hold the old and the new
  // buffer together, twice a large file's size, at the last step.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::string readWholeFile(const std::string& path) {
  std::string bytes;
  readWholeFile(path, bytes);
  return bytes;
}

int createTemporaryBeside(const std::string& finalPath, std::string& tempPath) {
  std::string pattern = directoryPart(finalPath) + "/.quenzil-part-XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  tempPath = fd >= 0 ? pattern : std::string();
  if (fd >= 0) ::fchmod(fd, 0644);
  return fd;
}

namespace {

// Gives the open temporary file the attributes of the file it is to replace. The owner goes
// first: a change of owner clears the set-user-ID and set-group-ID bits, which the mode then
// puts back. A failed change of owner is no failure, since the content matters more.
bool takeAttributesOf(const std::string& replaced, int fd) {
  struct stat info {};
  if (::stat(replaced.c_str(), &info) != 0) return errno == ENOENT;
  if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
    // Not the super-user: the file stays this user's.
  }
  return ::fchmod(fd, info.st_mode & 07777) == 0;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes,
                         ReplacedFileAttributes attributes) {
  std::string tempPath;
  int fd = createTemporaryBeside(path, tempPath);
  if (fd < 0) return false;
  bool ok = attributes == ReplacedFileAttributes::Dropped || takeAttributesOf(path, fd);
  ok = ok && writeToDescriptor(fd, bytes);
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tempPath.c_str(), path.c_str()) == 0) return true;
  ::unlink(tempPath.c_str());
  return false;
}

bool writePrivateFileAtomically(const std::string& path, const std::string& bytes) {
  // mkostemp creates the file with mode 0600; it is never widened.
  std::string tempPath = directoryPart(path) + "/.quenzil-part-XXXXXX";
  const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && writeToDescriptor(fd, bytes);
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tempPath.c_str(), path.c_str()) == 0) return true;
  const int error = errno;
  ::unlink(tempPath.c_str());
  errno = error;
  return false;
}

bool appendToFile(const std::string& path, const std::string& bytes) {
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const OpenFolder folder = openTopFolder(directoryPart(path));
  if (!folder.isOpen() || name.empty()) return false;
  int fd = ::openat(folder.fd(), name.c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeToDescriptor(fd, bytes);
  return (::close(fd) == 0) && ok;
}

bool copyFileReplacing(const std::string& from, const std::string& to) {
  std::string bytes;
  return readWholeFile(from, bytes) && writeFileAtomically(to, bytes);
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string folder(4096, '\0');
  if (!::getcwd(folder.data(), folder.size())) return path;
  folder.resize(std::strlen(folder.c_str()));
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + (path.starts_with("./") ? path.substr(2) : path);
}

}  // namespace qz

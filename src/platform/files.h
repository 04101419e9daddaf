#pragma once
// File and directory services with the result codes the capture reports.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qz {

// Result codes of createDirectoryTree. They appear in log lines ("创建目录未知的值 Code:…") and
// keep the numbers the program has always reported.
enum DirectoryCode : int {
  kDirectoryCreated = 0,
  kDirectoryAccessDenied = 5,
  kDirectoryBadPath = 161,
  kDirectoryExists = 183,
};
inline constexpr int kDirectoryErrnoBase = 10000;  // other failures: errno + this base

// Creates `path` together with every missing parent. Returns kDirectoryCreated when the last
// level was made now, kDirectoryExists when it was already a directory, kDirectoryAccessDenied
// (EACCES, EPERM, EROFS), kDirectoryBadPath (empty path, ENAMETOOLONG, EINVAL), else
// kDirectoryErrnoBase + errno.
int createDirectoryTree(const std::string& path);

// The code createDirectoryTree gives for a failure with this errno.
int directoryCodeForErrno(int error);

// Creates exactly one level; the parent must exist. An existing entry is a failure.
bool createSingleDirectory(const std::string& path);

// True when a file, a directory or anything else has this name.
bool pathExists(const std::string& path);

// Writes every byte, going on after short writes and interrupted calls. False on an error.
bool writeToDescriptor(int fd, const char* data, std::size_t size);
bool writeToDescriptor(int fd, const std::string& bytes);

// "<what>: <text of errno>", the reason a failed file operation gives in the log.
std::string withErrnoText(const std::string& what);

// Whole file as bytes; empty when it is missing or unreadable.
std::string readWholeFile(const std::string& path);
bool readWholeFile(const std::string& path, std::string& bytes);

// What a file written over an existing one keeps of it.
enum class ReplacedFileAttributes {
  Dropped,  // the new file is rw-r--r-- and belongs to this process's user
  Kept,     // the old file's permission bits, and its owner and group where this process may
            // give them (only the super-user may give a file away); a missing file drops them
};

// Replaces the file's content as a whole: the bytes go to a temporary file in the same
// directory, which is then renamed over the target. A reader never sees half a file. A
// symbolic link named by `path` is replaced by the file, not followed.
bool writeFileAtomically(const std::string& path, const std::string& bytes,
                         ReplacedFileAttributes attributes = ReplacedFileAttributes::Dropped);

// Like writeFileAtomically, for a file that may hold secrets: the temporary file is readable
// and writable by this user only (0600) from its creation on, and keeps that mode under the
// final name. On failure errno tells why.
bool writePrivateFileAtomically(const std::string& path, const std::string& bytes);

// Opens, appends, closes. Creates the file when missing. Nobody keeps it open in between.
// Neither the file nor the folder holding it may be a symbolic link (the folders above that
// may): the program appends only to files of its own, in folders it made, and a link put in
// their place must not carry the lines elsewhere.
bool appendToFile(const std::string& path, const std::string& bytes);

// A temporary file next to `finalPath` (same directory, so a rename is atomic), opened for
// writing. Returns its descriptor (or -1) and sets `tempPath`.
int createTemporaryBeside(const std::string& finalPath, std::string& tempPath);

// Copies the bytes of `from` to `to`, replacing `to` (through a temporary file).
bool copyFileReplacing(const std::string& from, const std::string& to);

// `path` as an absolute path: a relative one is taken from the working folder of now (its
// pieces kept, links not resolved); an absolute one, or one the working folder cannot be
// read for, comes back as it is. Made once at the start, a path then means the same to
// every step, whatever folder a step (or an engine it drives) works in.
std::string absolutePath(const std::string& path);

}  // namespace qz

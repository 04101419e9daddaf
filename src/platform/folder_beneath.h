#pragma once
// Writing below one folder so that nothing written can land outside it, whatever a local
// process renames or replaces below it meanwhile. Every step is made relative to a descriptor
// of the folder it happens in, and those descriptors are opened from the top folder down
// without following a symbolic link. A folder swapped for a link after its descriptor was
// opened is no danger: the descriptor still names the folder itself, wherever it went. A link
// met on the way down is a failure with errno ELOOP, whatever the system said about it.
//
// The program never makes links below a folder it writes into, so any link there is foreign,
// even one that points back inside.
#include <string>
#include <string_view>

namespace qz {

// An open directory (or -1), closed with the object. Closing keeps errno, so a failure's
// cause survives the handles that go out of scope on the way back.
class OpenFolder {
 public:
  OpenFolder() = default;
  explicit OpenFolder(int fd) : fd_(fd) {}
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens `folder` as the top of a tree that is written into. The folder's own last piece may
// not be a symbolic link (ELOOP); the folders above it may, as a save root chosen by the user
// may lie behind one. A trailing "/" is allowed.
OpenFolder openTopFolder(const std::string& folder);

// How openFolderBeneath walks. Best asks the kernel to resolve the whole path beneath the top
// (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS) and walks level by level only where
// the kernel lacks that; StepByStep always walks (so tests can reach the walk).
enum class BeneathMethod { Best, StepByStep };

// Opens the folder `relative` ("a/b", "/"-separated, doubled "/" allowed; "" is the top
// itself) below `top` without following any link and without leaving `top`. A piece "." or
// "..", or a leading "/", is refused with EINVAL; a link on the way gives ELOOP. A top that is
// not open fails at once, leaving errno as the failure to open it left it.
OpenFolder openFolderBeneath(const OpenFolder& top, std::string_view relative,
                             BeneathMethod method = BeneathMethod::Best);

// Creates every missing level of `relative` below `top`, each relative to the one above it,
// never through a link. Returns the codes of createDirectoryTree: kDirectoryCreated when the
// last level was made now, kDirectoryExists when it was a directory already, else a failure
// code; a link where a level goes gives kDirectoryErrnoBase + ELOOP. A top that is not open
// gives the code of errno as the failure to open it left it.
int createFolderTreeBeneath(const OpenFolder& top, std::string_view relative);

// Where a path below a top folder lies, relative to that folder: the folder holding it ("" for
// the top itself) and its last piece.
struct PlaceBeneath {
  std::string folder;
  std::string name;
};

// The folder `path` ("<top>/a/b/", "<top>/a/b" or the top itself) as a path relative to `top`
// ("a/b", or ""). False (errno EINVAL) when it does not start with the top folder or holds a
// "." or ".." piece below it.
bool folderBeneath(const std::string& top, const std::string& path, std::string& relative);

// Splits `path` ("<top>/a/b/name") into its place below `top`. False (errno EINVAL) when the
// path does not start with the top folder, names the top itself, ends in "/" or holds a "."
// or ".." piece below the top.
bool placeBeneath(const std::string& top, const std::string& path, PlaceBeneath& place);

// A new file of a free hidden name (".quenzil-part-" and six characters) in `folder`, opened
// for writing, rw-r--r--. Returns its descriptor and sets `name`, or -1.
int createTemporaryIn(const OpenFolder& folder, std::string& name);

// A new folder of a free name (`prefix` and six characters) in `folder`; false or sets `name`.
bool createTemporaryFolderIn(const OpenFolder& folder, const std::string& prefix,
                             std::string& name);

// Moves `fromName` in `from` to `toName` in `to` unless that name exists, atomically: two
// racing writers never overwrite each other (renameat2 with RENAME_NOREPLACE, or a hard link
// and an unlink where the file system lacks that). A refused or failed move leaves the file
// where it was; `existed` tells whether the refusal was because the name was taken.
bool moveWithoutReplacingAt(const OpenFolder& from, const std::string& fromName,
                            const OpenFolder& to, const std::string& toName,
                            bool* existed = nullptr);

// Removes the folder `name` in `parent` and everything below it, through descriptors and
// without following links; a link of that name is removed itself, its target left alone.
// Best effort: what cannot be removed stays.
void removeFolderTreeAt(const OpenFolder& parent, const std::string& name);

}  // namespace qz

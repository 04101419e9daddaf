#pragma once
// Finds the stored file a request path names, without ever leaving the capture folder: every
// piece is opened below the one before it (openat) and never through a symbolic link
// (O_NOFOLLOW), so neither "..", nor a link, nor a rename during the walk can lead out.
//
// Where a path is looked for, first hit wins:
// 1. below the page's host folder, the site root "/";
// 2. below the capture folder, when the first piece is one of its host folders. The local
//    view writes a reference to another host's file as a relative path that climbs out of the
//    page's host folder ("../../cdn.example/lib.js"); a browser clamps the climb at "/" and
//    asks "/cdn.example/lib.js", which is then found in the capture's "cdn.example" folder.
//    Only folders are reachable this way, so the capture's log file and file list at the top
//    of the capture folder are never served, nor is a folder whose name starts with ".".
// In each place the path as sent is tried before its decoded spelling (see request_path.h).
#include <cstdint>
#include <string>

#include "preview/request_path.h"

namespace qz {

// A descriptor that closes itself.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor();
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.release()) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

enum class LookupOutcome {
  File,            // `file` is open for reading
  AddSlash,        // a folder with an index page was asked for without its final "/"
  NotFound,        // missing, refused, a link, a folder without an index: all look alike
};

struct LookupResult {
  LookupOutcome outcome = LookupOutcome::NotFound;
  OwnedDescriptor file;
  std::uint64_t size = 0;
  std::string fileName;  // the last piece of the file found ("index.htm" for a folder)
};

// `captureFolder` and `hostFolder` are open folders (O_DIRECTORY), the second below the first.
// A folder ("/docs/") answers with its index.htm, else index.html; never with a listing.
LookupResult lookUpStoredFile(int captureFolder, int hostFolder, const RequestPath& path);

}  // namespace qz

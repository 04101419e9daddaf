#pragma once
// The hidden folder at the top of a capture folder (".quenzil-part-…") that a capture's
// transfers stream their bodies into until each is published under its final name. It is
// made and locked on first use, reached only through descriptors opened from the capture
// folder down, and removed with every body not published when its owner ends.
#include <cstdint>
#include <string>

#include "platform/folder_beneath.h"
#include "store/stored_file.h"

namespace qz {

inline constexpr const char* kStagingPrefix = ".quenzil-part-";

// Removes the staging folders in `captureFolder` whose capture has ended without removing them
// (a killed process). A capture's staging folder stays locked while its owner lives, so one
// still in use by another running capture is left alone. Links are never followed.
void removeAbandonedStaging(const std::string& captureFolder);

class StagingFolder {
 public:
  explicit StagingFolder(std::string captureFolder) : captureFolder_(std::move(captureFolder)) {}
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // A new empty body file, open for writing; sets `path` (where it can be read back), or
  // returns -1 with errno set and `path` empty.
  int createBody(std::string& path);

  // Moves the body at `bodyPath` (made by createBody) to `path` below the capture folder
  // unless that name exists. The path's folders are opened from the capture folder down at
  // this moment, never through a link: a link where one of them was fails with errno ELOOP.
  // A refused or failed move leaves the body here.
  StoreOutcome publish(const std::string& bodyPath, const std::string& path);

  // Publishes a copy of the file at `sourcePath` (below the capture folder, reached without
  // passing a link) under `path`, staged and published as a body is; the copy never outlives
  // a failure.
  StoreOutcome publishCopy(const std::string& sourcePath, const std::string& path);

 private:
  bool make();

  std::string captureFolder_;
  OpenFolder top_;     // the capture folder
  OpenFolder folder_;  // the staging folder, read-only: it holds the lock as well
  std::string name_;
  std::string path_;  // captureFolder_ + name_ + "/"
  std::uint64_t count_ = 0;
};

}  // namespace qz

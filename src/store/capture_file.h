#pragma once
// Storing one file of a capture, the page or one of its materials, by one set of rules: the
// path must lie inside the capture folder and be reached without passing a symbolic link, a
// file already there is never replaced, nothing is fetched for a file that will not be
// stored, and a failed transfer or write is reported and counted as an error. The page and
// the materials differ only in how a failure is shown.
#include <functional>
#include <string>

#include "store/capture_record.h"
#include "store/fetch_ledger.h"
#include "store/stored_file.h"

namespace qz {

enum class CaptureFileRole {
  Page,      // a failure is logged in Red
  Material,  // a failure is logged in Orange
};

// How the bytes of a file reach its path. Neither is called for a path outside the capture
// folder or one that is taken; `store` only after `fetch` succeeded.
struct CaptureFileSource {
  // Waits for the file's transfer and tells whether its bytes arrived, and why not.
  std::function<FetchOutcome()> fetch;
  // Writes the arrived bytes to `path` without replacing anything of that name, through the
  // store's writes below the capture folder (stored_file.h), which leave errno telling why
  // they failed. The bytes it reports are what the capture counts.
  std::function<StoredFile(const std::string& path, const FetchOutcome& fetched)> store;
  // Makes the folder the file goes to, once its bytes have arrived and before `store`: a
  // file that fails leaves no folder behind. May be empty.
  std::function<void()> prepareFolder;
};

enum class CaptureFileResult {
  Stored,        // written now; logged, counted and listed in the file list
  AlreadyThere,  // something of that name was there already (" 已存在"); not counted
  Failed,        // logged with its reason and counted as an error
  // The transfer failed, as it did for an earlier mention of the same address: one grey
  // line, no second count (one request, one failure).
  FailedBefore,
};

// True when a failure reason tells of a full disk or an exhausted quota (the text the store's
// and the fetcher's write failures give for ENOSPC and EDQUOT).
bool namesFullDisk(const std::string& reason);

// Stores the file of `address` at `path` and reports it. The caller records what its role
// needs besides (the page's path, a material's local file).
CaptureFileResult storeCaptureFile(StoreContext& context, CaptureFileRole role,
                                   const std::string& address, const std::string& path,
                                   const CaptureFileSource& source);

}  // namespace qz

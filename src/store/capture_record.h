#pragma once
// What one capture's store stages share: where files go, the counters, the lists of
// stylesheets and scripts met, and the services they report and fetch through. The capture
// job owns the record and hands it down; nothing here calls back up into the job.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/log_line.h"
#include "store/named_by.h"

namespace qz {

class FetchLedger;
class ProgressListener;
class SettingsStore;

// A file that could not be stored, as its failure line and "原因: …" line told it.
struct CaptureFailure {
  std::string address;
  std::string reason;
  bool operator==(const CaptureFailure&) const = default;
};

// A file this capture wrote, with the bytes it holds.
struct StoredEntry {
  std::string path;
  std::int64_t bytes = 0;
  bool operator==(const StoredEntry&) const = default;
};

// A hostile page may name millions of addresses: the records below keep the first ones and
// count the rest, so the report's memory stays bounded whatever the page.
inline constexpr std::size_t kMaxKeptFailures = 2000;
inline constexpr std::size_t kMaxKeptStoredFiles = 100000;
// Addresses whose transfer failed, remembered so that a later mention of one is not logged
// and counted as a failure again; past this many, a repeat is counted like a new failure.
inline constexpr std::size_t kMaxRememberedFailures = 100000;

struct CaptureTally {
  std::int64_t downloadCount = 0;
  std::int64_t errorCount = 0;
  std::int64_t totalBytes = 0;
  // Entries of the batches that were not requested (not an address, a skipped suffix, ...):
  // each has its line, so that every batch's outcomes add up to the count it announced.
  std::int64_t skippedCount = 0;
  // Files this capture will handle, as far as known yet, and those handled so far (stored,
  // found already there, or failed). Known grows as stylesheets and scripts name more;
  // finished never decreases and never passes known.
  std::int64_t filesKnown = 0;
  std::int64_t filesFinished = 0;
  std::string savedPagePath;               // set when the page itself was written
  std::vector<std::string> stylesheetList;  // absolute addresses with suffix "css"
  std::vector<std::string> scriptList;      // absolute addresses with suffix "js" or "mjs"
  // Every stylesheet and script address recorded in one of the lists during this capture: a
  // later mention is not recorded again, so each is listed, counted and analysed once.
  std::unordered_set<std::string> recordedForReanalysis;
  // The local file of every material address this capture stored or found already stored:
  // what the local view points the page's references at.
  std::unordered_map<std::string, std::string> localFileOf;
  // Stylesheets this capture wrote (address, path), in the order written: the local view
  // rewrites their references too.
  std::vector<std::pair<std::string, std::string>> writtenStylesheets;
  // What the capture report lists: failures and written files, each up to its bound, and how
  // many went unrecorded beyond it.
  std::vector<CaptureFailure> failures;
  std::int64_t failuresNotKept = 0;
  std::vector<StoredEntry> storedFiles;
  std::int64_t storedFilesNotKept = 0;
  // Where each path stands in storedFiles: every page and stylesheet of a capture of many
  // pages is rewritten once, and each rewrite finds its record without a walk of them all.
  std::unordered_map<std::string, std::size_t> storedFileAt;
  // Request keys of the transfers that failed, up to kMaxRememberedFailures.
  std::unordered_set<std::string> failedRequests;
  // A write failed for want of space: nothing more can be stored, so the capture fetches
  // nothing more (StoreContext::stopRequested) and says so once.
  bool diskFull = false;

  void noteFailure(const std::string& address, const std::string& reason);
  // True the first time the transfer of `address` is reported failed (and remembers it);
  // false when this capture reported that request failed before.
  bool firstFailureOf(const std::string& address);
  void noteStoredFile(const std::string& path, std::int64_t bytes);
  // A stored file was rewritten in place (the local view): its record takes the new size.
  void resizeStoredFile(const std::string& path, std::int64_t bytes);
};

struct StoreContext {
  std::string captureFolder;  // absolute, ends in "/"
  std::string fileListPath;   // captureFolder + "下载文件列表.txt"
  CaptureTally& tally;
  LogWriter& log;
  FetchLedger& ledger;  // every transfer of the capture goes through it
  const SettingsStore& settings;  // read anew at every entry (skip list, local view)
  const std::atomic<bool>* stop = nullptr;  // true: leave the batch before the next entry
  ProgressListener* progress = nullptr;     // told when the file counts change; may be null
  // The page being captured as the namer of its own materials: its address, the referrer
  // policy its <meta name="referrer"> sets, and itself as the page that shows them. A batch
  // handed no other namer is the page's.
  NamedBy page = {};

  // A stop was asked for, or the disk is full: the batches end before their next entry.
  bool stopRequested() const { return (stop && stop->load()) || tally.diskFull; }
};

}  // namespace qz

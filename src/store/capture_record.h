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

namespace qz {

class FetchLedger;
class ProgressListener;
class SettingsStore;

struct CaptureTally {
  std::int64_t downloadCount = 0;
  std::int64_t errorCount = 0;
  std::int64_t totalBytes = 0;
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

  bool stopRequested() const { return stop && stop->load(); }
};

}  // namespace qz

/*
 * Keeps the capture's record of what it stored and what failed. Each stored file adds its bytes to
 * the total, writes two log lines, adds one to the download count and appends a CR LF line to the
 * file list; the tally's lists keep a bounded number of entries and only count the rest.
 */
#include "store/file_list.h"

#include "address/request_key.h"
#include "platform/files.h"

namespace qz {

void appendToFileList(const StoreContext& context, const std::string& address) {
  appendToFile(context.fileListPath, address + "\r\n");
}

void recordStoredFile(StoreContext& context, const std::string& address, const std::string& path,
                      std::int64_t bytes) {
  context.tally.totalBytes += bytes;
  context.tally.noteStoredFile(path, bytes);
  context.log.add("下载 " + address + " 成功", LogColour::Black);
  ++context.tally.downloadCount;
  context.log.add("保存为 " + path, LogColour::Black);
  appendToFileList(context, address);
}

void CaptureTally::noteFailure(const std::string& address, const std::string& reason) {
  if (failures.size() < kMaxKeptFailures)
    failures.push_back({address, reason});
  else
    ++failuresNotKept;
}

bool CaptureTally::firstFailureOf(const std::string& address) {
  const std::string key = requestKey(address);
  if (failedRequests.count(key)) return false;
  // Once the set is full, a new key is not remembered, so every later failure of that address
  // reports as a first one again.
  if (failedRequests.size() < kMaxRememberedFailures) failedRequests.insert(key);
  return true;
}

void CaptureTally::noteStoredFile(const std::string& path, std::int64_t bytes) {
  if (storedFiles.size() < kMaxKeptStoredFiles) {
    // The index is read before push_back, so it is the slot the entry lands in, which is where
    // resizeStoredFile looks.
    storedFileAt.emplace(path, storedFiles.size());
    storedFiles.push_back({path, bytes});
  } else
    ++storedFilesNotKept;
}

void CaptureTally::resizeStoredFile(const std::string& path, std::int64_t bytes) {
  const auto at = storedFileAt.find(path);
  if (at != storedFileAt.end()) storedFiles[at->second].bytes = bytes;
}

}  // namespace qz

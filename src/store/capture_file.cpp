/*
 * Stores one file of a capture in a fixed order: the path is checked against the capture folder
 * and the disk before anything is fetched, then the bytes are fetched, the folder is made and the
 * file is written. Each outcome goes through one of the report helpers, which log it and update
 * the tally. A failed transfer is counted once per address. A failure whose reason names a full
 * disk sets the tally's diskFull, which ends the batches.
 */
#include "store/capture_file.h"

#include <cerrno>
#include <cstring>

#include "store/file_list.h"
#include "store/local_paths.h"

namespace qz {
namespace {

LogColour failureColourOf(CaptureFileRole role) {
  return role == CaptureFileRole::Page ? LogColour::Red : LogColour::Orange;
}

// Once the disk is full every further file would fail the same way after its transfer: the
// capture stops with one line instead of fetching what it cannot keep.
void noteFullDisk(StoreContext& context, const std::string& reason) {
  if (context.tally.diskFull || !namesFullDisk(reason)) return;
  context.tally.diskFull = true;
  context.log.add("磁盘空间不足, 停止下载: " + context.captureFolder + " " + reason,
                  LogColour::Red);
}

CaptureFileResult reportFailure(StoreContext& context, CaptureFileRole role,
                                const std::string& address, const std::string& reason) {
  // An empty reason is replaced by a fixed text, so the logged, recorded and disk-full-checked
  // reason is never empty.
  const std::string shownReason = reason.empty() ? std::string("未知") : reason;
  context.log.add("下载 " + address + " 失败", failureColourOf(role));
  context.log.add("原因: " + shownReason, LogColour::Grey);
  context.tally.noteFailure(address, shownReason);
  ++context.tally.errorCount;
  noteFullDisk(context, shownReason);
  return CaptureFileResult::Failed;
}

CaptureFileResult reportFailedBefore(StoreContext& context, const std::string& address) {
  context.log.add("已失败过, 不再重复计数 " + address, LogColour::Grey);
  return CaptureFileResult::FailedBefore;
}

CaptureFileResult reportAlreadyThere(StoreContext& context, const std::string& path) {
  context.log.add(path + " 已存在", LogColour::Black);
  return CaptureFileResult::AlreadyThere;
}

}  // namespace

bool namesFullDisk(const std::string& reason) {
  // Only the end of the reason is compared, since a reason may carry text of its own before the
  // system's message for ENOSPC or EDQUOT.
  for (const int code : {ENOSPC, EDQUOT}) {
    const std::string text = std::strerror(code);
    if (reason.size() >= text.size() &&
        reason.compare(reason.size() - text.size(), text.size(), text) == 0)
      return true;
  }
  return false;
}

CaptureFileResult storeCaptureFile(StoreContext& context, CaptureFileRole role,
                                   const std::string& address, const std::string& path,
                                   const CaptureFileSource& source) {
  // These checks come before fetch, so nothing is transferred for a path that cannot be stored; a
  // taken path is reported as already there, not as an error.
  if (!liesInsideFolder(path, context.captureFolder))
    return reportFailure(context, role, address, "路径超出保存目录");
  switch (placeStateOf(context.captureFolder, path)) {
    case PlaceState::Free: break;
    case PlaceState::Taken: return reportAlreadyThere(context, path);
    case PlaceState::BehindLink: return reportFailure(context, role, address, kFolderIsLinkReason);
  }

  const FetchOutcome fetched = source.fetch();
  if (!fetched.succeeded) {
    // A repeat failure of the same address gets one grey line and no second count.
    if (!context.tally.firstFailureOf(address)) return reportFailedBefore(context, address);
    return reportFailure(context, role, address, fetched.failureReason);
  }
  // The folder is made only after the bytes arrived, so a failed transfer leaves no empty folder.
  if (source.prepareFolder) source.prepareFolder();
  const StoredFile stored = source.store(path, fetched);
  switch (stored.outcome) {
    case StoreOutcome::Written:
      recordStoredFile(context, address, path, stored.bytes);
      return CaptureFileResult::Stored;
    case StoreOutcome::NameTaken: return reportAlreadyThere(context, path);
    case StoreOutcome::Failed: break;
  }
  // Read at once after the failed write, while errno still holds its cause.
  return reportFailure(context, role, address, writeFailureReason());
}

}  // namespace qz

#include "store/capture_file.h"

#include "store/file_list.h"
#include "store/local_paths.h"

namespace qz {
namespace {

LogColour failureColourOf(CaptureFileRole role) {
  return role == CaptureFileRole::Page ? LogColour::Red : LogColour::Orange;
}

CaptureFileResult reportFailure(StoreContext& context, CaptureFileRole role,
                                const std::string& address, const std::string& reason) {
  const std::string shownReason = reason.empty() ? std::string("未知") : reason;
  context.log.add("下载 " + address + " 失败", failureColourOf(role));
  context.log.add("原因: " + shownReason, LogColour::Grey);
  context.tally.noteFailure(address, shownReason);
  ++context.tally.errorCount;
  return CaptureFileResult::Failed;
}

CaptureFileResult reportAlreadyThere(StoreContext& context, const std::string& path) {
  context.log.add(path + " 已存在", LogColour::Black);
  return CaptureFileResult::AlreadyThere;
}

}  // namespace

CaptureFileResult storeCaptureFile(StoreContext& context, CaptureFileRole role,
                                   const std::string& address, const std::string& path,
                                   const CaptureFileSource& source) {
  if (!liesInsideFolder(path, context.captureFolder))
    return reportFailure(context, role, address, "路径超出保存目录");
  switch (placeStateOf(context.captureFolder, path)) {
    case PlaceState::Free: break;
    case PlaceState::Taken: return reportAlreadyThere(context, path);
    case PlaceState::BehindLink: return reportFailure(context, role, address, kFolderIsLinkReason);
  }

  const FetchOutcome fetched = source.fetch();
  if (!fetched.succeeded) return reportFailure(context, role, address, fetched.failureReason);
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

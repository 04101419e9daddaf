#include "store/page_save.h"

#include <algorithm>

#include "address/address_tools.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/batch_download.h"
#include "store/file_list.h"
#include "store/local_paths.h"
#include "store/stored_file.h"

namespace qz {
namespace {

void reportFailure(StoreContext& context, const std::string& address,
                   const std::string& reason) {
  reportFailedDownload(context, address, reason, LogColour::Red);
}

std::string preparePageDirectory(StoreContext& context, const std::string& address) {
  const std::string directory = localDirectoryOf(address, context.captureFolder);
  // Other codes go unreported here: a directory that is missing makes the write fail, and
  // that failure is reported.
  if (createDirectoryTree(directory) == kDirectoryCreated)
    context.log.add("创建目录成功 " + directory, LogColour::Black);
  return directory;
}

void recordStoredPage(StoreContext& context, const std::string& address,
                      const std::string& path, std::int64_t bytes) {
  context.tally.savedPagePath = path;
  recordStoredFile(context, address, path, bytes);
}

}  // namespace

void savePage(StoreContext& context, const std::string& pageAddress, const FetchResult& page) {
  context.log.add("正在下载 " + pageAddress, LogColour::Red);
  const std::string address = withScheme(pageAddress);
  std::string name = pageFileName(address);
  if (name.empty()) name = "index.htm";
  context.log.add("保存文件名 " + name, LogColour::Black);

  const std::string path = localFilePath(preparePageDirectory(context, address), name);
  if (!liesInsideFolder(path, context.captureFolder))
    return reportFailure(context, address, "路径超出保存目录");
  if (pathExists(path)) {
    context.log.add(path + " 已存在", LogColour::Black);
    return;
  }
  if (!page.received) return reportFailure(context, address, page.failureReason);

  // The body itself is not copied: the stored text streams out of it.
  const std::string_view text = viewUpToZero(page.body);
  const StoredFile stored = storeWrittenBy(path, [&](int fd) { return writeNormalisedText(fd, text); });
  switch (stored.outcome) {
    case StoreOutcome::Written: return recordStoredPage(context, address, path, stored.bytes);
    case StoreOutcome::NameTaken: return context.log.add(path + " 已存在", LogColour::Black);
    case StoreOutcome::Failed: return reportFailure(context, address, "写入失败");
  }
}

bool writeNormalisedText(int fd, std::string_view text) {
  bool written = true;
  normaliseLineBreaks(text, [&](std::string_view piece) {
    written = written && writeToDescriptor(fd, piece.data(), piece.size());
  });
  return written;
}

}  // namespace qz

#include "store/page_save.h"

#include <algorithm>

#include "address/address_tools.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/capture_file.h"
#include "store/file_progress.h"
#include "store/local_paths.h"
#include "store/stored_file.h"

namespace qz {
namespace {

void preparePageDirectory(StoreContext& context, const std::string& directory) {
  // Other codes go unreported here: a directory that is missing makes the write fail, and
  // that failure is reported.
  if (createFolderBelow(context.captureFolder, directory) == kDirectoryCreated)
    context.log.add("创建目录成功 " + directory, LogColour::Black);
}

}  // namespace

void savePage(StoreContext& context, const std::string& pageAddress, const FetchResult& page) {
  expectFiles(context, 1);
  context.log.add("正在下载 " + pageAddress, LogColour::Red);
  const std::string address = withScheme(pageAddress);
  std::string name = pageFileName(address);
  if (name.empty()) name = "index.htm";
  context.log.add("保存文件名 " + name, LogColour::Black);

  const std::string directory = localDirectoryOf(address, context.captureFolder);
  const std::string path = localFilePath(directory, name);
  const CaptureFileSource source{
      [&] { return FetchOutcome{page.received, 0, page.failureReason}; },
      [&](const std::string& target, const FetchOutcome&) {
        // The body itself is not copied: the stored text streams out of it, and the size
        // counted is that of the text written.
        const std::string_view text = viewUpToZero(page.body);
        return storeWrittenBy(context.captureFolder, target,
                              [&](int fd) { return writeNormalisedText(fd, text); });
      },
      [&] { preparePageDirectory(context, directory); }};
  if (storeCaptureFile(context, CaptureFileRole::Page, address, path, source) ==
      CaptureFileResult::Stored)
    context.tally.savedPagePath = path;
  finishFile(context);
}

bool writeNormalisedText(int fd, std::string_view text) {
  bool written = true;
  normaliseLineBreaks(text, [&](std::string_view piece) {
    written = written && writeToDescriptor(fd, piece.data(), piece.size());
  });
  return written;
}

}  // namespace qz

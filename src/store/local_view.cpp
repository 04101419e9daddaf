#include "store/local_view.h"

#include <sys/stat.h>

#include <optional>

#include "fetch/page_fetcher.h"
#include "links/reference_rewriter.h"
#include "platform/files.h"
#include "store/fetch_ledger.h"
#include "store/local_paths.h"
#include "store/page_save.h"
#include "store/stored_file.h"

namespace qz {
namespace {

std::int64_t sizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

// Answers a reference found in the file at `referrerAddress` with the relative path to the
// local file of the address, when this capture has one.
LocalReferenceLookup lookupFrom(const CaptureTally& tally, const std::string& referrerAddress,
                                const std::string& captureFolder) {
  const std::string folder = localDirectoryOf(referrerAddress, captureFolder);
  return [&tally, folder](const std::string& address) -> std::optional<std::string> {
    const auto found = tally.localFileOf.find(address);
    if (found == tally.localFileOf.end()) return std::nullopt;
    return relativeReference(folder, found->second);
  };
}

// Replaces a file this capture wrote with what `write` produces; the total size follows.
void replaceWritten(StoreContext& context, const std::string& path,
                    const std::function<bool(int fd)>& write) {
  const std::int64_t before = sizeOf(path);
  if (!replaceOwnFile(context.captureFolder, path, write)) {
    context.log.add("本地查看处理失败 " + path, LogColour::Orange);
    return;
  }
  context.tally.totalBytes += sizeOf(path) - before;
}

void rewriteStylesheet(StoreContext& context, const std::string& address,
                       const std::string& path) {
  // The body this capture fetched, read back from the file it was published as.
  const FetchResult stylesheet = context.ledger.body(address);
  if (!stylesheet.received) return;
  const std::string& text = stylesheet.body;
  const LocalReferenceLookup lookup = lookupFrom(context.tally, address, context.captureFolder);
  replaceWritten(context, path, [&](int fd) {
    bool written = true;
    rewriteStylesheetReferences(text, address, lookup, [&](std::string_view piece) {
      written = written && writeToDescriptor(fd, piece.data(), piece.size());
    });
    return written;
  });
}

}  // namespace

void rewriteForLocalView(StoreContext& context, const std::string& pageAddress,
                         std::string_view pageText) {
  CaptureTally& tally = context.tally;
  for (const auto& [address, path] : tally.writtenStylesheets) {
    if (context.stopRequested()) return;
    rewriteStylesheet(context, address, path);
  }
  if (tally.savedPagePath.empty()) return;
  tally.localFileOf.emplace(pageAddress, tally.savedPagePath);
  const LocalReferenceLookup lookup = lookupFrom(tally, pageAddress, context.captureFolder);
  replaceWritten(context, tally.savedPagePath, [&](int fd) {
    // Rewritten pieces go straight through the line-break normalisation to the file.
    bool written = true;
    rewritePageReferences(pageText, pageAddress, lookup, [&](std::string_view piece) {
      written = written && writeNormalisedText(fd, piece);
    });
    return written;
  });
}

}  // namespace qz

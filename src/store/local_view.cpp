#include "store/local_view.h"

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>

#include "address/request_key.h"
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

// The local file of each address this capture stored, found by the spelling the capture met
// or by any other spelling of the same address (as a browser requests it): a page may write
// "x/../a.gif" where the capture met "a.gif", or "HTTP://SITE/a.gif".
class LocalFiles {
 public:
  explicit LocalFiles(const std::unordered_map<std::string, std::string>& byAddress) {
    for (const auto& [address, path] : byAddress) add(address, path);
  }

  void add(const std::string& address, const std::string& path) {
    byAddress_.try_emplace(address, path);
    // Spellings stored under different names hold the same body; the choice among them must
    // not depend on the order of a hash table.
    const auto [place, added] = byKey_.try_emplace(requestKey(address), path);
    if (!added && path < place->second) place->second = path;
  }

  const std::string* find(const std::string& address) const {
    const auto exact = byAddress_.find(address);
    if (exact != byAddress_.end()) return &exact->second;
    const auto same = byKey_.find(requestKey(address));
    return same == byKey_.end() ? nullptr : &same->second;
  }

 private:
  std::unordered_map<std::string, std::string> byAddress_;
  std::unordered_map<std::string, std::string> byKey_;
};

// Answers a reference with the relative path from `folder` to the local file of the address,
// when this capture has one.
LocalReferenceLookup lookupFrom(const LocalFiles& files, const std::string& folder) {
  return [&files, folder](const std::string& address) -> std::optional<std::string> {
    const std::string* path = files.find(address);
    if (!path) return std::nullopt;
    return relativeReference(folder, *path);
  };
}

// At most this much of a page's <base href> goes into the log.
constexpr std::size_t kLoggedHrefBytes = 200;

std::string shortenedForLog(const std::string& text) {
  if (text.size() <= kLoggedHrefBytes) return text;
  std::size_t end = kLoggedHrefBytes;
  // Never cut a UTF-8 character: step back over its continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "…";
}

// The folder the page's rewritten references must be relative to: the browser reads them
// against the page's base, the stored page's folder unless a <base href> says otherwise. A
// base that does not lead into the capture from disk (another host, the disk's root) leaves
// no relative path that could reach the stored files: then nothing is rewritten, the page
// keeps its references (which work online, through that base) and the log says why.
std::optional<std::string> pageReferenceFolder(StoreContext& context, const std::string& page,
                                               std::string_view pageText) {
  const std::string pageFolder = page.substr(0, page.rfind('/') + 1);
  const std::optional<std::string> href = baseHrefOf(pageText);
  if (!href) return pageFolder;
  std::optional<std::string> folder = localBaseFolder(pageFolder, *href, context.captureFolder);
  if (!folder)
    context.log.add("本地查看: 网页的 <base href=\"" + shortenedForLog(*href) +
                        "\"> 不指向本地副本, 网页中的引用保持原样",
                    LogColour::Orange);
  return folder;
}

// Gathers the rewriter's pieces (a run of text, the new reference, its fragment: three or more
// for every reference) into writes of about kGatheredBytes, so that a page of ten thousand
// links costs a few writes, not tens of thousands. Pieces are joined whole; no line break is
// split between two of them (a reference holds none at its ends), so the normalised text is
// the same as when each piece was written alone.
class GatheredWrites {
 public:
  explicit GatheredWrites(std::function<bool(std::string_view)> write)
      : write_(std::move(write)) {}

  void add(std::string_view piece) {
    buffer_.append(piece);
    if (buffer_.size() >= kGatheredBytes) flush();
  }

  // False when any write failed.
  bool finish() {
    flush();
    return written_;
  }

 private:
  static constexpr std::size_t kGatheredBytes = std::size_t{64} << 10;

  void flush() {
    if (!buffer_.empty()) written_ = written_ && write_(buffer_);
    buffer_.clear();
  }

  std::function<bool(std::string_view)> write_;
  std::string buffer_;
  bool written_ = true;
};

// Replaces a file this capture wrote with what `write` produces; the total size follows.
void replaceWritten(StoreContext& context, const std::string& path,
                    const std::function<bool(int fd)>& write) {
  const std::int64_t before = sizeOf(path);
  if (!replaceOwnFile(context.captureFolder, path, write)) {
    context.log.add("本地查看处理失败 " + path, LogColour::Orange);
    return;
  }
  const std::int64_t after = sizeOf(path);
  context.tally.totalBytes += after - before;
  context.tally.resizeStoredFile(path, after);
}

void rewriteStylesheet(StoreContext& context, const LocalFiles& files,
                       const std::string& address, const std::string& path) {
  // The body this capture fetched, read back from the file it was published as.
  const FetchResult stylesheet = context.ledger.body(address);
  if (!stylesheet.received) return;
  const std::string& text = stylesheet.body;
  const LocalReferenceLookup lookup =
      lookupFrom(files, localDirectoryOf(address, context.captureFolder));
  replaceWritten(context, path, [&](int fd) {
    GatheredWrites output([fd](std::string_view piece) {
      return writeToDescriptor(fd, piece.data(), piece.size());
    });
    rewriteStylesheetReferences(text, address, lookup,
                                [&](std::string_view piece) { output.add(piece); });
    return output.finish();
  });
}

}  // namespace

void rewriteStylesheetsForLocalView(StoreContext& context) {
  CaptureTally& tally = context.tally;
  LocalFiles files(tally.localFileOf);
  for (const auto& [address, path] : tally.writtenStylesheets) {
    if (context.stopRequested()) return;
    rewriteStylesheet(context, files, address, path);
  }
}

namespace {

void rewritePageWith(StoreContext& context, const LocalFiles& files,
                     const std::string& pageAddress, const std::string& pagePath,
                     std::string_view pageText, LinksNotStored linksNotStored) {
  const std::optional<std::string> folder = pageReferenceFolder(context, pagePath, pageText);
  const LocalReferenceLookup lookup = folder ? lookupFrom(files, *folder) : LocalReferenceLookup();
  replaceWritten(context, pagePath, [&](int fd) {
    // Rewritten pieces go through the line-break normalisation to the file.
    GatheredWrites output([fd](std::string_view text) { return writeNormalisedText(fd, text); });
    rewritePageReferences(
        pageText, pageAddress, lookup, [&](std::string_view piece) { output.add(piece); },
        linksNotStored);
    return output.finish();
  });
}

}  // namespace

void rewritePageForLocalView(StoreContext& context, const std::string& pageAddress,
                             const std::string& pagePath, std::string_view pageText,
                             LinksNotStored linksNotStored) {
  if (pagePath.empty() || context.stopRequested()) return;
  LocalFiles files(context.tally.localFileOf);
  files.add(pageAddress, pagePath);
  rewritePageWith(context, files, pageAddress, pagePath, pageText, linksNotStored);
}

void rewritePagesForLocalView(StoreContext& context,
                              const std::vector<std::pair<std::string, std::string>>& pages,
                              const PageTextReader& textOf, LinksNotStored linksNotStored) {
  LocalFiles files(context.tally.localFileOf);
  for (const auto& [address, path] : pages) files.add(address, path);
  // A capture of many pages spends a while here, after its last page arrived: the log says
  // what it does, and how far it got.
  const bool logged = pages.size() > 1;
  const std::string total = std::to_string(pages.size());
  if (logged) context.log.add("本地查看: 改写 " + total + " 个网页中的引用", LogColour::Grey);
  std::size_t done = 0;
  for (const auto& [address, path] : pages) {
    if (context.stopRequested()) return;
    if (!path.empty())
      if (const std::optional<std::string> text = textOf(address))
        rewritePageWith(context, files, address, path, *text, linksNotStored);
    if (logged && ++done % kPagesPerRewriteLine == 0 && done < pages.size())
      context.log.add("本地查看: 已改写 " + std::to_string(done) + "/" + total + " 个网页",
                      LogColour::Grey);
  }
  if (logged) context.log.add("本地查看: " + total + " 个网页改写完毕", LogColour::Grey);
}

void rewriteForLocalView(StoreContext& context, const std::string& pageAddress,
                         std::string_view pageText) {
  rewriteStylesheetsForLocalView(context);
  if (context.stopRequested() || context.tally.savedPagePath.empty()) return;
  context.tally.localFileOf.emplace(pageAddress, context.tally.savedPagePath);
  rewritePageForLocalView(context, pageAddress, context.tally.savedPagePath, pageText);
}

std::string snapshotForLocalView(const CaptureTally& tally, const std::string& captureFolder,
                                 const std::string& pageAddress, std::string_view document) {
  const std::string& page = tally.savedPagePath;
  if (page.empty()) return {};
  LocalFiles files(tally.localFileOf);
  files.add(pageAddress, page);
  const std::string pageFolder = page.substr(0, page.rfind('/') + 1);
  const std::optional<std::string> href = baseHrefOf(document);
  const std::optional<std::string> folder =
      href ? localBaseFolder(pageFolder, *href, captureFolder) : pageFolder;
  if (!folder) return std::string(document);
  return rewritePageReferences(document, pageAddress, lookupFrom(files, *folder));
}

}  // namespace qz

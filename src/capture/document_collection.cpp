#include "capture/document_collection.h"

#include <set>
#include <vector>

#include "address/address_tools.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/batch_download.h"
#include "store/local_paths.h"

namespace qz {
namespace {

struct ElementKind {
  const char* tagName;
  const char* addressProperty;
  const char* countSuffix;
  bool onlyMovieParams;
};

constexpr ElementKind kElementKinds[] = {
    {"a", "href", " 个超链接素材需要被下载", false},
    {"img", "src", " 个图片素材需要被下载", false},
    {"script", "src", " 个JS文件需要被下载", false},
    {"link", "href", " 个CSS文件需要被下载", false},
    {"param", "value", " 个SWF文件需要被下载", true},
};

ResourceList addressesOf(ElementSource* source, const ElementKind& kind) {
  ResourceList list;
  if (!source) return list;
  for (const ElementProperties& element : source->elementsByTagName(kind.tagName)) {
    if (kind.onlyMovieParams && asciiLower(elementProperty(element, "name")) != "movie") continue;
    list.push_back(elementProperty(element, kind.addressProperty));
  }
  return list;
}

// The part of an address a stored file is named after: without its query and fragment.
std::string withoutQueryAndFragment(const std::string& address) {
  return address.substr(0, address.find_first_of("?#"));
}

// Where the batch would store `address`: the same mapping, so a file an earlier batch of this
// capture stored is found under it.
std::string storedPathOf(const std::string& address, const std::string& workingAddress,
                         const std::string& captureFolder) {
  const std::string absolute =
      resolveAddress(workingAddress, withoutQueryAndFragment(address)).address;
  const std::string directory = localDirectoryOf(absolute, captureFolder);
  return localFilePath(directory, fileNameOf(absolute));
}

// The requested addresses still to fetch: not the page, one per stored file, and none whose
// file an earlier batch already stored (those would only be reported as existing). Addresses
// an earlier batch dropped by its text rules (a manifest's long suffix) or could not fetch
// are taken again under the rules of browser-requested entries.
ResourceList stillToFetch(const std::vector<std::string>& requested,
                          const std::string& workingAddress, const std::string& captureFolder) {
  std::set<std::string> seen{withoutQueryAndFragment(workingAddress)};
  ResourceList fresh;
  for (const std::string& address : requested) {
    if (!seen.insert(withoutQueryAndFragment(address)).second) continue;
    if (pathExists(storedPathOf(address, workingAddress, captureFolder))) continue;
    fresh.push_back(address);
  }
  return fresh;
}

void downloadRequested(RequestSource& requests, const std::string& workingAddress,
                       StoreContext& context) {
  ResourceList list =
      stillToFetch(requests.requestedAddresses(), workingAddress, context.captureFolder);
  if (list.empty()) return;
  context.log.add("一共有 " + std::to_string(list.size()) + kRequestedCountSuffix,
                  LogColour::Black);
  downloadBatch(context, list, workingAddress, BatchEntries::RequestedByBrowser);
}

}  // namespace

std::string elementProperty(const ElementProperties& element, const std::string& name) {
  auto found = element.find(name);
  return found == element.end() ? std::string() : found->second;
}

void collectFromDocument(ElementSource* source, RequestSource* requests,
                         const std::string& workingAddress, StoreContext& context) {
  // Every kind's list is read from the document first and named to the ledger, so that the
  // transfers of later kinds run while the batches before them are handled; the batches then
  // log and store in their own order, as they would one after another.
  std::vector<ResourceList> lists;
  for (const ElementKind& kind : kElementKinds) {
    if (context.stopRequested()) return;
    lists.push_back(addressesOf(source, kind));
    prefetchBatch(context, lists.back(), workingAddress);
  }
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (context.stopRequested()) return;
    context.log.add("一共有 " + std::to_string(lists[i].size()) + kElementKinds[i].countSuffix,
                    LogColour::Black);
    downloadBatch(context, lists[i], workingAddress);
  }
  if (requests && !context.stopRequested()) downloadRequested(*requests, workingAddress, context);
}

void hintFromDocument(ElementSource* source, RequestSource* requests,
                      const std::string& workingAddress, StoreContext& context) {
  for (const ElementKind& kind : kElementKinds) {
    if (context.stopRequested()) return;
    prefetchBatch(context, addressesOf(source, kind), workingAddress);
  }
  if (requests && !context.stopRequested())
    prefetchBatch(context, requests->requestedAddresses(), workingAddress,
                  BatchEntries::RequestedByBrowser);
}

void DocumentCollector::collect(const std::string&, const std::string& workingAddress,
                                StoreContext& context) {
  collectFromDocument(source_, requests_, workingAddress, context);
}

}  // namespace qz

#include "capture/pattern_collection.h"

#include "links/link_extractor.h"
#include "links/srcset_and_style_urls.h"
#include "store/batch_download.h"

namespace qz {
namespace {

// The two batches beyond the attribute pattern are logged only when they have entries.
void downloadFurtherBatch(StoreContext& context, ResourceList& list, const std::string& base,
                          const char* countMiddle) {
  if (list.empty()) return;
  context.log.add("一共有 " + std::to_string(list.size()) + countMiddle, LogColour::Black);
  downloadBatch(context, list, base);
}

}  // namespace

void collectByPattern(const std::string& pageText, const std::string& workingAddress,
                      StoreContext& context) {
  ResourceList attributes = LinkExtractor::extract(pageText, kAttributePattern, 2, "\"", "'");
  ResourceList candidates = extractSrcsetCandidates(pageText);
  ResourceList styleUrls = extractStyleUrls(pageText);
  // All three lists are known now: their transfers may start while the first is handled.
  prefetchBatch(context, attributes, workingAddress);
  prefetchBatch(context, candidates, workingAddress);
  prefetchBatch(context, styleUrls, workingAddress);

  context.log.add("一共有 " + std::to_string(attributes.size()) + " 个文件需要被下载",
                  LogColour::Black);
  downloadBatch(context, attributes, workingAddress);
  downloadFurtherBatch(context, candidates, workingAddress, " 个响应式图片需要被下载");
  downloadFurtherBatch(context, styleUrls, workingAddress, " 个样式中的文件需要被下载");
}

}  // namespace qz

#include "capture/pattern_collection.h"

#include "address/address_tools.h"
#include "capture/reanalysis.h"
#include "links/link_extractor.h"
#include "links/module_references.h"
#include "links/page_elements.h"
#include "links/reference_rewriter.h"
#include "links/srcset_and_style_urls.h"
#include "platform/text.h"
#include "store/batch_download.h"

namespace qz {
namespace {

// The further batches are logged only when they have entries.
void downloadFurtherBatch(StoreContext& context, ResourceList& list, const std::string& base,
                          const char* countMiddle) {
  if (list.empty()) return;
  context.log.add("一共有 " + std::to_string(list.size()) + countMiddle, LogColour::Black);
  downloadBatch(context, list, base);
}

// The modules and workers of the page's own scripts. Every one of them resolves against the
// page's base: an inline script has no address of its own.
ResourceList inlineModuleReferences(const std::string& pageText) {
  ResourceList list;
  for (std::string_view script : inlineScriptTexts(pageText))
    for (ScriptReference& found : extractModuleReferences(script))
      list.push_back(std::move(found.address));
  return list;
}

// "http://h/a/b?x#y" -> "http://h/a/": what a browser resolves relative references from.
std::string folderOfBase(const std::string& address) {
  const std::string whole = address.substr(0, address.find_first_of("?#"));
  const std::size_t marker = whole.find("://");
  const std::size_t pathStart = whole.find('/', marker == std::string::npos ? 0 : marker + 3);
  if (pathStart == std::string::npos) return whole + "/";
  return whole.substr(0, whole.rfind('/') + 1);
}

// "javascript:…", "data:…": a base no relative reference can be fetched from.
bool hasOtherScheme(const std::string& href) {
  const std::size_t colon = href.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = href[i];
    const bool schemeByte = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!schemeByte) return false;
  }
  const std::string scheme = asciiLower(href.substr(0, colon));
  return scheme != "http" && scheme != "https";
}

}  // namespace

std::string pageBaseAddress(const std::string& pageText, const std::string& workingAddress) {
  const std::optional<std::string> href = baseHrefOf(pageText);
  if (!href || href->empty() || hasOtherScheme(*href)) return workingAddress;
  const std::string resolved = resolveAddress(workingAddress, *href).address;
  if (!startsWith(resolved, "http://", true) && !startsWith(resolved, "https://", true))
    return workingAddress;
  return folderOfBase(resolved);
}

namespace {

// The page's four lists, in the order of their batches.
struct PatternLists {
  ResourceList attributes, candidates, styleUrls, modules;
};

PatternLists patternListsOf(const std::string& pageText) {
  return {LinkExtractor::extract(pageText, kAttributePattern, 2, "\"", "'"),
          extractSrcsetCandidates(pageText), extractStyleUrls(pageText),
          inlineModuleReferences(pageText)};
}

void prefetchLists(StoreContext& context, const PatternLists& lists, const std::string& base) {
  for (const ResourceList* list :
       {&lists.attributes, &lists.candidates, &lists.styleUrls, &lists.modules})
    prefetchBatch(context, *list, base);
}

}  // namespace

void prefetchByPattern(const std::string& pageText, const std::string& workingAddress,
                       StoreContext& context) {
  prefetchLists(context, patternListsOf(pageText), pageBaseAddress(pageText, workingAddress));
}

void collectByPattern(const std::string& pageText, const std::string& workingAddress,
                      StoreContext& context) {
  const std::string base = pageBaseAddress(pageText, workingAddress);
  PatternLists lists = patternListsOf(pageText);
  // All lists are known now: their transfers may start while the first is handled.
  prefetchLists(context, lists, base);
  ResourceList& attributes = lists.attributes;
  ResourceList& candidates = lists.candidates;
  ResourceList& styleUrls = lists.styleUrls;
  ResourceList& modules = lists.modules;

  context.log.add("一共有 " + std::to_string(attributes.size()) + " 个文件需要被下载",
                  LogColour::Black);
  downloadBatch(context, attributes, base);
  downloadFurtherBatch(context, candidates, base, " 个响应式图片需要被下载");
  downloadFurtherBatch(context, styleUrls, base, " 个样式中的文件需要被下载");
  downloadFurtherBatch(context, modules, base, kModuleCountSuffix);
}

}  // namespace qz

#include "capture/reanalysis.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "address/address_tools.h"
#include "address/request_key.h"
#include "fetch/page_fetcher.h"
#include "store/fetch_ledger.h"
#include "links/link_extractor.h"
#include "links/module_references.h"
#include "links/script_walk.h"
#include "links/srcset_and_style_urls.h"
#include "platform/text.h"
#include "store/batch_download.h"

namespace qz {
namespace {

struct PhaseTexts {
  const char* heading;
  const char* countMiddle;
  const char* nestedMessages[kNestedPasses];
  const char* closing;
};

constexpr PhaseTexts kStylesheetTexts{
    "正在重分析CSS文件",
    " 个CSS文件需要被分析",
    {"发现了CSS中嵌套的CSS文件,重分析中", "第二次发现了CSS中嵌套的CSS文件,重分析中",
     "第三次发现了CSS中嵌套的CSS文件,重分析中"},
    "CSS文件分析完成"};

constexpr PhaseTexts kScriptTexts{
    "正在重分析JS文件",
    " 个JS文件需要被分析",
    {"发现了JS中嵌套的JS文件,重分析中", "第二次发现了JS中嵌套的JS文件,重分析中",
     "第三次发现了JS中嵌套的JS文件,重分析中"},
    "JS文件分析完成"};

void extractStylesheetLists(const std::string& text, NamedInFile& named) {
  extractFromStylesheet(text, named.first, named.second, named.third);
}

void extractScriptLists(const std::string& text, NamedInFile& named) {
  extractFromScript(text, named.first);
  extractModulesFromScript(text, named.second, named.third);
}

using AnalyseOne = std::function<void(const std::string& address)>;

// Analyses the first `count` entries; entries the analyses append stay for the next pass.
// The list may grow while it is walked, so entries are copied out by index.
void analyseFront(std::vector<std::string>& list, std::size_t count, StoreContext& context,
                  const AnalyseOne& analyse) {
  for (std::size_t i = 0; i < count && !context.stopRequested(); ++i) {
    const std::string address = list[i];
    analyse(address);
  }
}

// Files the last pass met were stored but are read no further: a chain of imports deeper
// than the passes ends here, and the line says where, so a file missing further down the
// chain is explained.
void logWhereNestingStopped(const std::vector<std::string>& list, std::size_t analysed,
                            StoreContext& context) {
  if (list.size() <= analysed || context.stopRequested()) return;
  context.log.add("嵌套超过 " + std::to_string(kNestedPasses) + " 层, 停止分析: " +
                      std::to_string(list.size() - analysed) + " 个已下载的文件未被分析, 第一个 " +
                      list[analysed],
                  LogColour::Orange);
}

void runPhase(std::vector<std::string>& list, const PhaseTexts& texts, StoreContext& context,
              const AnalyseOne& analyse) {
  context.log.add(texts.heading, LogColour::Red);
  context.log.add(std::string("一共有 ") + std::to_string(list.size()) + texts.countMiddle,
                  LogColour::Black);
  for (const std::string& address : list) context.log.add(address, LogColour::Grey);

  std::size_t passCount = list.size();
  analyseFront(list, passCount, context, analyse);
  for (const char* message : texts.nestedMessages) {
    if (list.size() <= passCount || context.stopRequested()) break;
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(passCount));
    context.log.add(message, LogColour::Red);
    passCount = list.size();
    analyseFront(list, passCount, context, analyse);
  }
  logWhereNestingStopped(list, passCount, context);
  context.log.add(texts.closing, LogColour::Grey);
}

// The text is read (and logged as analysed) either way; only the scan may be spared.
NamedInFile namedIn(StoreContext& context, const std::string& address, KnownExtractions* known,
                    void (*extract)(const std::string& text, NamedInFile& named)) {
  context.log.add("正在分析 " + address, LogColour::Grey);
  NamedInFile named;
  if (known && known->take(address, named)) return named;
  // A failed fetch is the empty text here: nothing is found and nothing else is reported.
  extract(analysedText(context, address), named);
  return named;
}

void analyseStylesheet(StoreContext& context, const std::string& address,
                       KnownExtractions* known) {
  NamedInFile named = namedIn(context, address, known, &extractStylesheetLists);
  ResourceList& bracketed = named.first;
  ResourceList& attributes = named.second;
  ResourceList& imports = named.third;
  const std::string base = directoryOf(address);
  // The stylesheet is the referrer of what it names, whatever page shows it.
  const NamedBy namedBy = namedByStylesheet(address, context.page);
  const BatchEntries inText = BatchEntries::FoundInText;
  prefetchBatch(context, attributes, base, inText, {}, &namedBy);
  prefetchBatch(context, imports, base, inText, {}, &namedBy);
  downloadBatch(context, bracketed, base, inText, &namedBy);
  downloadBatch(context, attributes, base, inText, &namedBy);
  downloadBatch(context, imports, base, inText, &namedBy);
}

void analyseScript(StoreContext& context, const std::string& address, const std::string& base,
                   KnownExtractions* known) {
  NamedInFile named = namedIn(context, address, known, &extractScriptLists);
  ResourceList& list = named.first;
  ResourceList& againstScript = named.second;
  ResourceList& againstPage = named.third;
  // A module's imports are fetched with the importing script as their referrer; workers, and
  // the markup a script writes, are requested by the page.
  const NamedBy byScript = namedByScript(address, context.page);
  prefetchBatch(context, againstScript, address, BatchEntries::FoundInText, {}, &byScript);
  prefetchBatch(context, againstPage, base);
  downloadBatch(context, list, base);

  const std::size_t moduleCount = againstScript.size() + againstPage.size();
  if (moduleCount == 0) return;
  context.log.add("一共有 " + std::to_string(moduleCount) + kModuleCountSuffix, LogColour::Black);
  downloadBatch(context, againstScript, address, BatchEntries::FoundInText, &byScript);
  downloadBatch(context, againstPage, base);
}

// Places in a text from which every `deleted` byte was removed, told as places in the text
// as it was. Asked in increasing order, so a whole text is mapped in one walk.
class PlacesBeforeDeletion {
 public:
  PlacesBeforeDeletion(std::string_view original, char deleted)
      : original_(original), deleted_(deleted), nextDeleted_(firstFrom(0)) {}

  std::size_t originalOf(std::size_t place) {
    if (place < kept_) return pos_;  // asked out of order: the last answer is the nearest
    for (;;) {
      if (nextDeleted_ < pos_) nextDeleted_ = firstFrom(pos_);
      // The bytes from pos_ up to the next deleted one are all kept.
      const std::size_t keptRun = nextDeleted_ - pos_;
      if (place - kept_ < keptRun || nextDeleted_ == original_.size()) {
        pos_ = std::min(pos_ + (place - kept_), original_.size());
        kept_ = place;
        return pos_;
      }
      kept_ += keptRun;
      pos_ = nextDeleted_ + 1;
    }
  }

 private:
  std::size_t firstFrom(std::size_t pos) const {
    const std::size_t found = original_.find(deleted_, pos);
    return found == std::string_view::npos ? original_.size() : found;
  }

  std::string_view original_;
  char deleted_;
  std::size_t pos_ = 0;   // a place in the original text
  std::size_t kept_ = 0;  // the bytes before pos_ that were not deleted
  std::size_t nextDeleted_;      // the first deleted byte at or after pos_ (or the size)
};

}  // namespace

std::string analysedText(StoreContext& context, const std::string& address) {
  FetchResult fetched = context.ledger.body(address);
  cutAtFirstZero(fetched.body);
  return std::move(fetched.body);
}

void extractFromStylesheet(const std::string& text, ResourceList& bracketed,
                           ResourceList& attributes, ResourceList& imports) {
  bracketed = LinkExtractor::extract(text, kBracketPattern, 1);
  attributes = LinkExtractor::extract(text, kAttributePattern, 2);
  imports = extractImportStrings(text);
}

void extractFromScript(const std::string& text, ResourceList& attributes) {
  const std::string_view script = viewUpToZero(text);
  const std::string withoutBackslashes = replaceText(script, "\\", "");
  ScriptCodeReader code(script);
  PlacesBeforeDeletion places(script, '\\');
  const auto keep = [&](const PatternMatch& match) {
    const std::string_view value = match.groups[2].of(withoutBackslashes);
    if (!value.empty() && (value[0] == '"' || value[0] == '\'' || value[0] == '`')) return true;
    // A batch skips an entry without a "." anyway; the walk is asked only about the others.
    if (value.find('.') == std::string_view::npos) return true;
    return !code.isCodeAt(places.originalOf(match.groups[0].begin));
  };
  attributes = LinkExtractor::extractAttributeValues(withoutBackslashes, keep, "\\", "'", "\"");
}

void extractModulesFromScript(const std::string& text, ResourceList& againstScript,
                              ResourceList& againstPage) {
  const std::vector<ScriptReference> found = extractModuleReferences(text);
  againstScript = referencesWithBase(found, ReferenceBase::Script);
  againstPage = referencesWithBase(found, ReferenceBase::Document);
}

void reanalyseStylesheets(StoreContext& context, KnownExtractions* known) {
  runPhase(context.tally.stylesheetList, kStylesheetTexts, context,
           [&](const std::string& address) { analyseStylesheet(context, address, known); });
}

void reanalyseScripts(StoreContext& context, const std::string& workingAddress,
                      KnownExtractions* known) {
  const std::string base = directoryOf(workingAddress);
  runPhase(context.tally.scriptList, kScriptTexts, context,
           [&](const std::string& address) { analyseScript(context, address, base, known); });
}

namespace {

std::size_t bytesOf(const ResourceList& list) {
  std::size_t bytes = 0;
  for (const std::string& entry : list) bytes += entry.size() + sizeof(std::string);
  return bytes;
}

}  // namespace

void KnownExtractions::keep(const std::string& address, NamedInFile named) {
  const std::size_t bytes = bytesOf(named.first) + bytesOf(named.second) + bytesOf(named.third);
  if (bytes > kKeptExtractionBytes - bytes_) return;
  if (kept_.try_emplace(requestKey(address), std::move(named)).second) bytes_ += bytes;
}

bool KnownExtractions::take(const std::string& address, NamedInFile& named) {
  const auto found = kept_.find(requestKey(address));
  if (found == kept_.end()) return false;
  named = std::move(found->second);
  kept_.erase(found);
  return true;
}

}  // namespace qz

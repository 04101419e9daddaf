#include "capture/run_ahead.h"

#include <memory>

#include "address/address_tools.h"
#include "capture/arriving_page.h"
#include "capture/arriving_text.h"
#include "capture/reanalysis.h"
#include "links/referrer_meta.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "store/batch_download.h"
#include "store/fetch_ledger.h"

namespace qz {
namespace {

// The page's batches find stylesheets and scripts at depth 1; the re-analysis reads them and
// kNestedPasses nested passes more.
constexpr int kDeepestRead = 1 + kNestedPasses;
constexpr int kNeverRead = kDeepestRead + 1;

}  // namespace

RunAhead::RunAhead(StoreContext& context, const std::string& workingAddress)
    : context_(context), workingAddress_(workingAddress) {
  pageDirectory_ = directoryOf(workingAddress);
  if (!context_.ledger.runsAhead()) return;
  context_.ledger.setFinishedHook(
      [this](const std::string& address, const std::string&) { onFinished(address); });
  context_.ledger.setArrivalWatch(
      [this](const std::string& address) { return watchArrival(address); });
}

RunAhead::~RunAhead() {
  context_.ledger.setFinishedHook({});
  context_.ledger.setArrivalWatch({});
}

// The page's referrer policy stands in its head: the hints found before the head is over wait
// for it, so that each request goes out with the Referer the capture gives it from the whole
// page. A page whose head never ends within the hinted bytes hints nothing ahead.
struct RunAhead::PageHints {
  PageHints(RunAhead& owner, const std::string& pageAddress)
      : runAhead(owner),
        address(pageAddress),
        hints(pageAddress, [this](const ResourceList& entries, const std::string& base) {
          waiting.emplace_back(entries, base);
        }) {}

  void arrived(std::string_view piece) {
    hints.arrived(piece);
    if (!settled && headIsOver(hints.textSoFar())) {
      settled = true;
      namedBy = namedByPage(address, hints.textSoFar());
      runAhead.context_.page = namedBy;  // for the page's scripts arriving from now on
    }
    if (!settled) return;
    for (const auto& [entries, base] : waiting)
      prefetchBatch(runAhead.context_, entries, base, BatchEntries::FoundInText, {}, &namedBy);
    waiting.clear();
  }

  RunAhead& runAhead;
  std::string address;
  ArrivingPageHints hints;
  bool settled = false;
  NamedBy namedBy;
  std::vector<std::pair<ResourceList, std::string>> waiting;
};

FetchLedger::ArrivalHook RunAhead::pageArrival() {
  if (!context_.ledger.runsAhead() || context_.settings.current()->preprocessOption) return {};
  // Owned by the hook alone, so the text it keeps goes as soon as the page has arrived.
  auto hints = std::make_shared<PageHints>(*this, workingAddress_);
  return [hints](std::string_view piece) { hints->arrived(piece); };
}

void RunAhead::pageBatchesDone() {
  pageBatchesRunning_ = false;
  for (const std::vector<std::string>* list :
       {&context_.tally.stylesheetList, &context_.tally.scriptList})
    for (const std::string& address : *list) noteFound(address, 1);
}

void RunAhead::onFinished(const std::string& address) {
  if (address == workingAddress_ || analysedKindOf(address) == AnalysedKind::None) return;
  arrived_.insert(address);
  const auto known = depthOf_.find(address);
  if (known != depthOf_.end())
    analyseIfRead(address, known->second);
  else if (pageBatchesRunning_)
    noteFound(address, 1);
}

int RunAhead::readDepthOf(const std::string& address) const {
  const auto known = depthOf_.find(address);
  if (known != depthOf_.end()) return known->second;
  // While the page's batches run, whatever arrives unannounced came from them (onFinished).
  return pageBatchesRunning_ ? 1 : 0;
}

FetchLedger::ArrivalHook RunAhead::watchArrival(const std::string& address) {
  const AnalysedKind kind = analysedKindOf(address);
  if (address == workingAddress_ || kind == AnalysedKind::None) return {};
  const int depth = readDepthOf(address);
  if (depth == 0 || depth > kDeepestRead || analysed_.count(address)) return {};
  const std::string base =
      kind == AnalysedKind::Stylesheet ? directoryOf(address) : pageDirectory_;
  const NamedBy namedBy = kind == AnalysedKind::Stylesheet
                              ? namedByStylesheet(address, context_.page)
                              : context_.page;
  // Owned by the hook alone, so the text it keeps goes when the transfer ends.
  auto hints = std::make_shared<ArrivingTextHints>(
      kind == AnalysedKind::Stylesheet ? ArrivingTextHints::Kind::Stylesheet
                                       : ArrivingTextHints::Kind::Script,
      [this, kind, depth, base, namedBy](ArrivingTextHints::Pattern, const ResourceList& list) {
        prefetchNamed(kind, depth, list, base, namedBy);
      });
  return [hints](std::string_view piece) { hints->arrived(piece); };
}

void RunAhead::prefetchNamed(AnalysedKind kind, int depth, const ResourceList& list,
                             const std::string& base, const NamedBy& namedBy) {
  // Scripts a stylesheet names wait for the script phase, whose first pass reads them all;
  // a stylesheet a script names comes after the stylesheet phase: stored, never read.
  const auto found = [&](const std::string& material) {
    const AnalysedKind named = analysedKindOf(material);
    if (named == AnalysedKind::None) return;
    if (kind == AnalysedKind::Stylesheet)
      noteFound(material, named == AnalysedKind::Stylesheet ? depth + 1 : 1);
    else
      noteFound(material, named == AnalysedKind::Script ? depth + 1 : kNeverRead);
  };
  prefetchBatch(context_, list, base, BatchEntries::FoundInText, found, &namedBy);
}

void RunAhead::noteFound(const std::string& address, int depth) {
  const auto [known, isNew] = depthOf_.try_emplace(address, depth);
  if (!isNew) {
    if (depth >= known->second) return;
    known->second = depth;
  }
  if (arrived_.count(address)) analyseIfRead(address, depth);
}

void RunAhead::analyseIfRead(const std::string& address, int depth) {
  if (depth > kDeepestRead || !analysed_.insert(address).second) return;
  if (analysedKindOf(address) == AnalysedKind::Stylesheet)
    analyseStylesheet(address, depth);
  else
    analyseScript(address, depth);
}

void RunAhead::analyseStylesheet(const std::string& address, int depth) {
  NamedInFile named;
  extractFromStylesheet(analysedText(context_, address), named.first, named.second, named.third);
  const std::string base = directoryOf(address);
  const NamedBy namedBy = namedByStylesheet(address, context_.page);
  for (const ResourceList* list : {&named.first, &named.second, &named.third})
    prefetchNamed(AnalysedKind::Stylesheet, depth, *list, base, namedBy);
  extractions_.keep(address, std::move(named));
}

void RunAhead::analyseScript(const std::string& address, int depth) {
  const std::string text = analysedText(context_, address);
  NamedInFile named;  // attributes, modules against the script, against the page
  extractFromScript(text, named.first);
  extractModulesFromScript(text, named.second, named.third);
  prefetchNamed(AnalysedKind::Script, depth, named.second, address,
                namedByScript(address, context_.page));
  prefetchNamed(AnalysedKind::Script, depth, named.third, pageDirectory_, context_.page);
  prefetchNamed(AnalysedKind::Script, depth, named.first, pageDirectory_, context_.page);
  extractions_.keep(address, std::move(named));
}

}  // namespace qz

#include "capture/run_ahead.h"

#include <memory>

#include "address/address_tools.h"
#include "capture/arriving_page.h"
#include "capture/reanalysis.h"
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
}

RunAhead::~RunAhead() { context_.ledger.setFinishedHook({}); }

FetchLedger::ArrivalHook RunAhead::pageArrival() {
  if (!context_.ledger.runsAhead() || context_.settings.current()->preprocessOption) return {};
  // Owned by the hook alone, so the text it keeps goes as soon as the page has arrived.
  auto hints = std::make_shared<ArrivingPageHints>(
      workingAddress_, [this](const ResourceList& entries, const std::string& base) {
        prefetchBatch(context_, entries, base);
      });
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
  ResourceList bracketed, attributes, imports;
  extractFromStylesheet(analysedText(context_, address), bracketed, attributes, imports);
  // Scripts a stylesheet names wait for the script phase, whose first pass reads them all.
  const auto found = [&](const std::string& material) {
    const AnalysedKind kind = analysedKindOf(material);
    if (kind != AnalysedKind::None)
      noteFound(material, kind == AnalysedKind::Stylesheet ? depth + 1 : 1);
  };
  const std::string base = directoryOf(address);
  for (const ResourceList* list : {&bracketed, &attributes, &imports})
    prefetchBatch(context_, *list, base, BatchEntries::FoundInText, found);
}

void RunAhead::analyseScript(const std::string& address, int depth) {
  const std::string text = analysedText(context_, address);
  ResourceList attributes, againstScript, againstPage;
  extractFromScript(text, attributes);
  extractModulesFromScript(text, againstScript, againstPage);
  // A stylesheet a script names comes after the stylesheet phase: stored, never read.
  const auto found = [&](const std::string& material) {
    const AnalysedKind kind = analysedKindOf(material);
    if (kind != AnalysedKind::None)
      noteFound(material, kind == AnalysedKind::Script ? depth + 1 : kNeverRead);
  };
  prefetchBatch(context_, againstScript, address, BatchEntries::FoundInText, found);
  prefetchBatch(context_, againstPage, pageDirectory_, BatchEntries::FoundInText, found);
  prefetchBatch(context_, attributes, pageDirectory_, BatchEntries::FoundInText, found);
}

}  // namespace qz

#include "capture/run_ahead.h"

#include "address/address_tools.h"
#include "capture/reanalysis.h"
#include "platform/text.h"
#include "store/batch_download.h"
#include "store/fetch_ledger.h"

namespace qz {
namespace {

// The page's batches find stylesheets at depth 1; the re-analysis reads them and three nested
// passes more.
constexpr int kDeepestAnalysed = 1 + kNestedPasses;

}  // namespace

RunAhead::RunAhead(StoreContext& context, const std::string& workingAddress)
    : context_(context) {
  pageDirectory_ = directoryOf(workingAddress);
  if (!context_.ledger.runsAhead()) return;
  context_.ledger.setFinishedHook(
      [this](const std::string& address, const std::string&) { onFinished(address); });
}

RunAhead::~RunAhead() { context_.ledger.setFinishedHook({}); }

void RunAhead::onFinished(const std::string& address) {
  const std::string suffix = asciiLower(suffixOf(fileNameOf(address)));
  if (suffix != "css" && suffix != "js") return;
  const auto known = depthOf_.find(address);
  const int depth = known == depthOf_.end() ? 1 : known->second;
  if (depth > kDeepestAnalysed) return;

  const std::string text = analysedText(context_, address);
  ResourceList bracketed, attributes, imports;
  std::string base;
  if (suffix == "css") {
    base = directoryOf(address);
    extractFromStylesheet(text, bracketed, attributes, imports);
  } else {
    base = pageDirectory_;
    extractFromScript(text, attributes);
  }
  for (const ResourceList* list : {&bracketed, &attributes, &imports})
    prefetchBatch(context_, *list, base, BatchEntries::FoundInText,
                  [&](const std::string& found) { depthOf_.try_emplace(found, depth + 1); });
}

}  // namespace qz

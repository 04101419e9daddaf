#pragma once
// Running ahead of the re-analysis: as soon as a stylesheet's or a script's body has arrived,
// the materials it names are handed to the ledger, so their transfers run while the capture is
// still busy with the page's own batches. Only transfers start earlier; what the capture logs,
// counts and stores is decided later, in its own order, exactly as without this.
//
// Only what the capture will request is requested ahead. The re-analysis reads a file only
// in the pass its first mention puts it in:
//   - stylesheets named by the page are read in the stylesheet phase, and the stylesheets
//     they name in the nested passes, at most kNestedPasses levels further down;
//   - scripts named by the page or by any stylesheet that is read are read in the first pass
//     of the script phase, and the scripts and modules they load in the nested passes;
//   - stylesheets first named by a script are stored but never read (that phase is over).
// A file is looked into ahead only when one of the ways it was found puts it in a pass that
// is read; since the capture reads a file at the shallowest depth it is reachable at, this
// never reads (and never requests from) more than the capture will.
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "capture/reanalysis.h"
#include "links/resource_list.h"
#include "store/batch_download.h"
#include "store/capture_record.h"
#include "store/fetch_ledger.h"

namespace qz {

class RunAhead {
 public:
  // Installs itself as the ledger's finished-transfer hook when the ledger runs ahead.
  RunAhead(StoreContext& context, const std::string& workingAddress);
  ~RunAhead();
  RunAhead(const RunAhead&) = delete;
  RunAhead& operator=(const RunAhead&) = delete;

  // What to hear the page with while it arrives (FetchLedger::body): in pattern mode its first
  // materials are hinted to the ledger from the bytes received so far. Empty when nothing runs
  // ahead, or in preprocessing mode, whose materials come from the browser's document.
  FetchLedger::ArrivalHook pageArrival();

  // The page's own batches are over. Until now every stylesheet or script that arrived
  // unannounced came from them; from now on one can also come from the re-analysis, whose
  // files are looked into ahead only when this run-ahead found them itself. The page's
  // stylesheets and scripts, as the capture recorded them, are marked as read first.
  void pageBatchesDone();

  // What the files looked into ahead name, for the analysis to take instead of scanning them
  // again.
  KnownExtractions* extractions() { return &extractions_; }

 private:
  struct PageHints;
  void onFinished(const std::string& address);
  // What hears a stylesheet or script still arriving: the materials named in the part
  // received are requested at once, under the same rule as when its body is whole.
  FetchLedger::ArrivalHook watchArrival(const std::string& address);
  // The shallowest pass `address` is known to be read in; 0 when not known (yet).
  int readDepthOf(const std::string& address) const;
  // Requests the materials a stylesheet or script at `depth` names, and notes the stylesheets
  // and scripts among them (the same whether the body is whole or still arriving).
  void prefetchNamed(AnalysedKind kind, int depth, const ResourceList& list,
                     const std::string& base, const NamedBy& namedBy);
  // A way `address` was found: `depth` is the pass (1 = first) it puts the file in.
  void noteFound(const std::string& address, int depth);
  void analyseIfRead(const std::string& address, int depth);
  void analyseStylesheet(const std::string& address, int depth);
  void analyseScript(const std::string& address, int depth);

  StoreContext& context_;
  std::string workingAddress_;
  std::string pageDirectory_;
  bool pageBatchesRunning_ = true;
  // The shallowest pass each stylesheet and script is known to be read in (a pass beyond
  // the last one: stored, never read).
  std::unordered_map<std::string, int> depthOf_;
  std::unordered_set<std::string> arrived_;   // stylesheets and scripts whose body is here
  std::unordered_set<std::string> analysed_;  // looked into ahead, once each
  KnownExtractions extractions_;
};

}  // namespace qz

#pragma once
// Running ahead of the re-analysis: as soon as a stylesheet's or a script's body has arrived,
// the materials it names are handed to the ledger, so their transfers run while the capture is
// still busy with the page's own batches. Only transfers start earlier; what the capture logs,
// counts and stores is decided later, in its own order, exactly as without this.
#include <string>
#include <unordered_map>

#include "store/capture_record.h"

namespace qz {

class RunAhead {
 public:
  // Installs itself as the ledger's finished-transfer hook when the ledger runs ahead.
  RunAhead(StoreContext& context, const std::string& workingAddress);
  ~RunAhead();
  RunAhead(const RunAhead&) = delete;
  RunAhead& operator=(const RunAhead&) = delete;

 private:
  void onFinished(const std::string& address);

  StoreContext& context_;
  std::string pageDirectory_;
  // How many analyses deep an address was found; the re-analysis reads stylesheets and
  // scripts at most this deep, and what it will never read is not looked into here either.
  std::unordered_map<std::string, int> depthOf_;
};

}  // namespace qz

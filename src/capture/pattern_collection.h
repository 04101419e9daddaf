#pragma once
// Pattern mode, the default: the page source is searched for the values of src, href, value
// and background attributes, which go to one batch download; then the candidates of srcset-like
// attributes, the url(...) references of the page's own styles, and the modules and workers
// its own scripts load, a batch each. When the page has a <base href>, the page's entries
// resolve against that base, as a browser resolves them.
#include <string>

#include "capture/capture_job.h"

namespace qz {

// The address the page's relative references resolve against: `workingAddress` itself when the
// page has no usable <base href>; otherwise the folder address ("…/") of that href resolved
// against `workingAddress`, without its query and fragment. Only the first <base> with an href
// counts; an empty href, or one that resolves to a scheme other than http(s), leaves the page's
// own address.
std::string pageBaseAddress(const std::string& pageText, const std::string& workingAddress);

// Names to the ledger every entry collectByPattern would take from `pageText`, so that their
// transfers run; logs, counts and stores nothing. Preprocessing mode uses it while the browser
// is still loading the page: what the document later does not name is fetched and left
// unstored.
void prefetchByPattern(const std::string& pageText, const std::string& workingAddress,
                       StoreContext& context);

void collectByPattern(const std::string& pageText, const std::string& workingAddress,
                      StoreContext& context);

class PatternCollector : public MaterialCollector {
 public:
  void collect(const std::string& pageText, const std::string& workingAddress,
               StoreContext& context) override {
    collectByPattern(pageText, workingAddress, context);
  }
};

}  // namespace qz

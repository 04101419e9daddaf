#pragma once
// The collector of preprocessing mode for a capture of several pages: it walks the hidden
// page's live document, and before each later page brings that page into the hidden page.
//
// openPage runs on the capture thread. It asks the controller (on the GUI thread) to load the
// page and waits for the outcome in short slices, so that a stop request or its own bound ends
// the wait; a wait given up stops the load. The outcome lives in a shared state, so an answer
// that comes after the waiter left lands in memory that is still there.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "capture/document_collection.h"

namespace qz {

class PreprocessController;

// The most a later page may take to settle beyond the load wait: its document's own transfer
// and whatever the engine does before it completes.
inline constexpr int kPageOpenExtraMs = 30000;

class LivePageCollector : public DocumentCollector {
 public:
  // `controller` may be null (openPage then always answers false); it must outlive every
  // openPage call. `limitMs` bounds each openPage wait.
  LivePageCollector(ElementSource* source, RequestSource* requests,
                    PreprocessController* controller, int limitMs)
      : DocumentCollector(source, requests), controller_(controller), limitMs_(limitMs) {}

  // True when the page settled in the hidden page; false when its document failed to load, it
  // did not settle within the bound, `stop` was set, or the call came from the GUI thread
  // (which would have to serve the very load it waits for).
  bool openPage(const std::string& address, const std::atomic<bool>* stop) override;

  // A capture may start before the first page has settled; its collection then names what the
  // document shows so far to the ledger and waits (within the bound, until a stop) for this.
  // Called on the GUI thread once the page settled; a collector that is never told holds no
  // capture back.
  void expectSettling();
  void documentSettled();
  void collect(const std::string& pageText, const std::string& workingAddress,
               StoreContext& context) override;

 private:
  // True once the first page has settled; waits within the bound, until `stop` is set.
  bool waitUntilSettled(const std::atomic<bool>* stop);

  PreprocessController* controller_;
  int limitMs_;
  std::mutex mutex_;
  std::condition_variable settledChanged_;
  bool settled_ = true;
};

}  // namespace qz

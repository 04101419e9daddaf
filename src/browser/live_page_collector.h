#pragma once
// The collector of preprocessing mode for a capture of several pages: it walks the hidden
// page's live document, and before each later page brings that page into the hidden page.
//
// openPage runs on the capture thread. It asks the controller (on the GUI thread) to load the
// page and waits for the outcome in short slices, so that a stop request or its own bound ends
// the wait; a wait given up stops the load. The outcome lives in a shared state, so an answer
// that comes after the waiter left lands in memory that is still there.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_set>

#include "capture/document_collection.h"

namespace qz {

class PreprocessController;
class RequestRecorder;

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

  // A capture may start before the first page has even begun to load. Its collection then
  // names to the ledger the materials the pattern capture finds in the fetched page, and,
  // once the page has completed a document (documentShown), what that document and the
  // page's requests show so far; then it waits (within the bound, until a stop) for the page
  // to settle (documentSettled). Both are called on the GUI thread; a collector that is never
  // told to expect settling holds no capture back.
  void expectSettling();
  void documentShown();
  void documentSettled();
  void collect(const std::string& pageText, const std::string& workingAddress,
               StoreContext& context) override;

  // True once the first page has settled; waits within the bound, until `stop` is set.
  bool waitUntilSettled(const std::atomic<bool>* stop);

  // While the first page settles, the requests of the page whose end is still awaited are
  // fetched by the capture (as the browser-requested entries they are) and awaited there; the
  // server's answer to the capture then ends the page's request in `recorder` too. So what a
  // worker asks for, whose end the page never reports, is not awaited until the quiet rule
  // gives up on it. Only when the capture's transfers run ahead. Set before the capture runs.
  void followRequestsThrough(RequestRecorder* recorder) { recorder_ = recorder; }

 private:
  enum class Stage { Loading, Shown, Settled };
  // True once the first page has reached `stage`; waits until `deadline`, or a stop.
  bool waitUntil(Stage stage, const std::atomic<bool>* stop,
                 std::chrono::steady_clock::time_point deadline);
  std::chrono::milliseconds limit() const { return std::chrono::milliseconds(limitMs_); }
  // Waits for the first page to settle until `deadline`, following its requests meanwhile.
  void waitFollowingRequests(const std::string& workingAddress, StoreContext& context,
                             std::chrono::steady_clock::time_point deadline);
  void followAwaitedRequests(const std::string& workingAddress, StoreContext& context);

  PreprocessController* controller_;
  RequestRecorder* recorder_ = nullptr;
  int limitMs_;
  std::unordered_set<std::string> followed_;  // capture thread only
  std::mutex mutex_;
  std::condition_variable stageChanged_;
  Stage stage_ = Stage::Settled;
};

}  // namespace qz

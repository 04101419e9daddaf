#pragma once
// Everything preprocessing mode needs for one run of a program, made once on the GUI thread:
// the controller with its hidden page and load-wait timer, the document over that page, and
// the collector the capture thread walks it with, which also takes the requests the page made.
//
// The desktop window's download handler, with preprocessOption on, calls handOff instead of
// starting the capture thread; the launch function is called on the GUI thread with the
// collector (at the hand-off or once the page has settled, see LaunchAt), and starts the
// capture thread with it as CaptureServices::documentCollector. The GUI thread keeps serving events during the capture,
// which is where the document queries are answered, and where the later pages of a capture of
// several pages are loaded into the same hidden page when the capture asks for them.
#include <atomic>
#include <functional>
#include <string>

#include "browser/browser_document.h"
#include "browser/live_page_collector.h"
#include "browser/preprocess_controller.h"
#include "capture/document_collection.h"

namespace qz {

// When the capture is launched: once the page has settled, or at the hand-off itself, before
// the engine has begun to load the page, so that the capture's own transfers (the page, and
// what its text names) run while the engine starts, loads and the page goes quiet; its
// collection then waits for the page to settle, and `settled` is called (GUI thread) when it
// has. The capture's lines must then be held until then (HeldSink).
enum class LaunchAt { Settled, HandOff };

class HiddenBrowser {
 public:
  using Launch = std::function<void(MaterialCollector* documentCollector)>;

  explicit HiddenBrowser(Launch launch, int loadWaitMs = kLoadWaitMs, bool endWhenQuiet = true,
                         LaunchAt launchAt = LaunchAt::Settled,
                         std::function<void()> settled = {})
      : collector_(&document_, nullptr, &controller_, loadWaitMs + kPageOpenExtraMs),
        controller_([this] { pageSettled(); }, loadWaitMs, nullptr, endWhenQuiet),
        launch_(std::move(launch)),
        launchAt_(launchAt),
        settled_(std::move(settled)) {
    document_.attachToWindow(&controller_);
    collector_.setRequestSource(&controller_.requests());
    collector_.followRequestsThrough(&controller_.requests());
  }
  HiddenBrowser(const HiddenBrowser&) = delete;
  HiddenBrowser& operator=(const HiddenBrowser&) = delete;

  // See PreprocessController::handOff: `log` is written on the GUI thread and must show lines
  // directly.
  void handOff(const std::string& address, LogWriter& log) {
    if (launchAt_ == LaunchAt::HandOff) {
      collector_.expectSettling();
      controller_.setFirstDocumentHandler([this] { collector_.documentShown(); });
      launch_(&collector_);
    }
    controller_.handOff(address, log);
  }

  PreprocessController& controller() { return controller_; }
  // From the capture thread: true once the handed-off page has settled; waits within the
  // collector's bound, until `stop` is set.
  bool waitUntilSettled(const std::atomic<bool>* stop) {
    return collector_.waitUntilSettled(stop);
  }

 private:
  void pageSettled() {
    collector_.documentSettled();
    if (settled_) settled_();
    if (launchAt_ == LaunchAt::Settled) launch_(&collector_);
  }

  BrowserDocument document_;
  // Brings the later pages of a capture into the same page; the controller it names is only
  // reached once the capture runs.
  LivePageCollector collector_;
  PreprocessController controller_;  // after the document: it goes first, with its page
  Launch launch_;
  LaunchAt launchAt_;
  std::function<void()> settled_;
};

}  // namespace qz

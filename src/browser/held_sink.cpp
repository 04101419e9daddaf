/*
 * Buffers every sink call as a closure while held and replays them in arrival order on release;
 * after that, pass forwards each call directly. A single mutex guards released_ and kept_.
 */
#include "browser/held_sink.h"

namespace qz {

void HeldSink::pass(Call call) {
  std::unique_lock lock(mutex_);
  if (!released_) {
    kept_.push_back(std::move(call));
    return;
  }
  // The target is called outside the lock, so a slow target does not block other threads' calls.
  lock.unlock();
  call(target_);
}

// The lock is held while the kept calls are passed on, so that a call arriving meanwhile
// waits and lands after them.
void HeldSink::release() {
  std::lock_guard lock(mutex_);
  if (released_) return;
  for (Call& call : kept_) call(target_);
  kept_.clear();
  released_ = true;
}

bool HeldSink::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

void HeldSink::showLogLine(const std::string& stamp, const std::string& message,
                           LogColour colour) {
  // The arguments are copied into the closure, so kept calls stay valid after the caller's strings
  // are gone.
  pass([stamp, message, colour](CaptureSink& sink) { sink.showLogLine(stamp, message, colour); });
}

void HeldSink::showMessage(const std::string& text, const std::string& caption) {
  pass([text, caption](CaptureSink& sink) { sink.showMessage(text, caption); });
}

void HeldSink::setDownloadEnabled(bool enabled) {
  pass([enabled](CaptureSink& sink) { sink.setDownloadEnabled(enabled); });
}

void HeldSink::showOpenFolderButton(const std::string& folder) {
  pass([folder](CaptureSink& sink) { sink.showOpenFolderButton(folder); });
}

void HeldSink::showStoredPage(const std::string& pagePath) {
  pass([pagePath](CaptureSink& sink) { sink.showStoredPage(pagePath); });
}

void HeldSink::showReportButton(const std::string& reportPath) {
  pass([reportPath](CaptureSink& sink) { sink.showReportButton(reportPath); });
}

void HeldSink::showProgress(const CaptureProgress& progress) {
  pass([progress](CaptureSink& sink) { sink.showProgress(progress); });
}

}  // namespace qz

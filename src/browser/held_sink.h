#pragma once
// A capture sink that keeps what it is given until it is released, then passes it on in the
// order it came, and everything later at once. A capture that starts before the hidden page
// has settled writes through it, so that its lines still follow the page's "loaded" line as
// they would had it started then. Calls may come from any thread; release too.
#include <functional>
#include <mutex>
#include <vector>

#include "capture/capture_sink.h"

namespace qz {

class HeldSink : public CaptureSink {
 public:
  explicit HeldSink(CaptureSink& target) : target_(target) {}

  // Passes on what was kept, in order, and from now on every call at once. Once only matters.
  void release();
  bool released() const;

  void showLogLine(const std::string& stamp, const std::string& message,
                   LogColour colour) override;
  // Kept while held, it returns at once: nobody is shown a box before the page is loaded.
  void showMessage(const std::string& text, const std::string& caption) override;
  void setDownloadEnabled(bool enabled) override;
  void showOpenFolderButton(const std::string& folder) override;
  void showStoredPage(const std::string& pagePath) override;
  void showReportButton(const std::string& reportPath) override;
  void showProgress(const CaptureProgress& progress) override;

 private:
  using Call = std::function<void(CaptureSink&)>;
  void pass(Call call);

  CaptureSink& target_;
  mutable std::mutex mutex_;
  bool released_ = false;
  std::vector<Call> kept_;
};

}  // namespace qz

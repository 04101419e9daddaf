#pragma once
// Hands a capture's progress to its front end, throttled: at most one update per interval
// while the counts change, and always one at a change of stage and at the end, so that a
// capture of thousands of small files does not spend its time redrawing a progress bar.
// Lives on the capture thread; the sink carries the figures to wherever they are shown.
#include <chrono>
#include <functional>
#include <optional>

#include "capture/capture_progress.h"
#include "capture/capture_sink.h"
#include "store/capture_record.h"
#include "store/file_progress.h"

namespace qz {

class ProgressReporter : public ProgressListener {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{100};

  // `tally` is read at every update; `clock` is there for tests.
  ProgressReporter(CaptureSink& sink, const CaptureTally& tally,
                   Clock clock = std::chrono::steady_clock::now);

  // Shows the figures at once with the new stage.
  void enterStage(CaptureStage stage);
  // A capture of several pages has begun page `number` of the `known` so far; shown with the
  // next update (the page's own stage follows at once).
  void enterPage(std::int64_t number, std::int64_t known) {
    pageNumber_ = number;
    pagesKnown_ = known;
  }
  // Shows the figures unless an update went out less than kInterval ago.
  void countsChanged() override;
  // Shows the figures a throttled change held back, if any.
  void aboutToWait() override;
  // The last update: stage Done, shown at once.
  void finish() { enterStage(CaptureStage::Done); }
  // The last update of a stopped capture.
  void stopped() { enterStage(CaptureStage::Stopped); }

 private:
  void send();

  CaptureSink& sink_;
  const CaptureTally& tally_;
  Clock clock_;
  CaptureStage stage_ = CaptureStage::Page;
  std::int64_t pageNumber_ = 0;
  std::int64_t pagesKnown_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastSent_;
  bool owed_ = false;  // a change was held back by the interval
};

}  // namespace qz

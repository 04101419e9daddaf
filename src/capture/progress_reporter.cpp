/*
 * Every update goes through send, which records the time, clears the owed mark and builds figures
 * from the tally, stage and page numbers; countsChanged inside kInterval only marks an update
 * owed, which aboutToWait sends.
 */
#include "capture/progress_reporter.h"

namespace qz {

ProgressReporter::ProgressReporter(CaptureSink& sink, const CaptureTally& tally, Clock clock)
    : sink_(sink), tally_(tally), clock_(std::move(clock)) {}

void ProgressReporter::enterStage(CaptureStage stage) {
  stage_ = stage;
  send();
}

void ProgressReporter::countsChanged() {
  if (lastSent_ && clock_() - *lastSent_ < kInterval) {
    owed_ = true;
    return;
  }
  send();
}

void ProgressReporter::aboutToWait() {
  if (owed_) send();
}

void ProgressReporter::send() {
  lastSent_ = clock_();
  owed_ = false;
  CaptureProgress progress = progressOf(tally_, stage_);
  progress.pageNumber = pageNumber_;
  progress.pagesKnown = pagesKnown_;
  sink_.showProgress(progress);
}

}  // namespace qz

#pragma once
// How far the store has got with the files of a capture, counted where the files are handled:
// a batch names how many of its entries it will handle before it walks them, and each entry
// handled (stored, found already stored, or failed) is one file finished. The page is one
// file of its own. The counts live in the capture's tally, beside the summary's counters, so
// that the figures a front end shows and the summary are read from one record.
#include <cstdint>

#include "store/capture_record.h"

namespace qz {

// Told after every change of the counts; reads them from the tally it was given.
class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual void countsChanged() = 0;
  // The capture is about to wait for a transfer, which may take as long as the server likes:
  // figures held back until now must be shown before, never after, that wait.
  virtual void aboutToWait() {}
};

// `count` more files will be handled.
inline void expectFiles(StoreContext& context, std::int64_t count) {
  if (count == 0) return;
  context.tally.filesKnown += count;
  if (context.progress) context.progress->countsChanged();
}

inline void beforeWaiting(StoreContext& context) {
  if (context.progress) context.progress->aboutToWait();
}

// One expected file has been handled, whatever its outcome.
inline void finishFile(StoreContext& context) {
  ++context.tally.filesFinished;
  if (context.progress) context.progress->countsChanged();
}

}  // namespace qz

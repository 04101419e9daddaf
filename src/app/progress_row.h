#pragma once
// The row under the log box that shows how far a capture has got: a bar (files or pages, busy
// while the check and report run, full only at the end), and the short text beside it (page,
// files of all batches, size, failures, stage), whose tool tip says which count is which.
// Hidden until a capture sends its first figures; at the end it stays, full, with the totals.
#include <QWidget>

#include "capture/capture_progress.h"

class QLabel;
class QProgressBar;

namespace qz {

class ProgressRow : public QWidget {
  Q_OBJECT

 public:
  // The bar across the row, the text on a line of its own below it: room for the page, the
  // files, the size and the stage even at their widest.
  static constexpr int kHeight = 34;

  explicit ProgressRow(QWidget* parent = nullptr);

  // While nothing can be counted (the page on its way, the check, the report) the bar shows
  // that it is busy rather than a figure; it is full only at the end.
  void showProgress(const CaptureProgress& progress);

  QProgressBar* bar() const { return bar_; }
  // The text's line; its tool tip says which count is which.
  QLabel* label() const { return label_; }

 private:
  void placeParts();

  QProgressBar* bar_;
  QLabel* label_;
};

}  // namespace qz

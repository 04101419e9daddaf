#pragma once
// The row under the log box that shows how far a capture has got: a bar of files finished
// against files known so far, and the short text beside it (files, size, failures, stage).
// Hidden until a capture sends its first figures; at the end it stays, full, with the totals.
#include <QWidget>

#include "capture/capture_progress.h"

class QLabel;
class QProgressBar;

namespace qz {

class ProgressRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 22;

  explicit ProgressRow(QWidget* parent = nullptr);

  // While nothing is known yet (the page itself is on its way) the bar shows that it is busy
  // rather than a figure; at the end it is full.
  void showProgress(const CaptureProgress& progress);

  QProgressBar* bar() const { return bar_; }
  QLabel* label() const { return label_; }

 private:
  QProgressBar* bar_;
  QLabel* label_;
};

}  // namespace qz

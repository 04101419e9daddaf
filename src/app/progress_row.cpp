/*
 * Builds a row that stays hidden until the first report, with a thin bar above a line of text.
 * Each report lays both parts out to the row's current width, sets the bar's range and value from
 * the capture figures, writes the text and then shows the row.
 */
#include "app/progress_row.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <limits>

#include "app/ui_text.h"

namespace qz {
namespace {

constexpr int kBarTop = 3;
constexpr int kBarHeight = 10;
// The text starts 3 pixels under the bar: 3 + 10 + 3 = 16, which leaves kHeight − 16 = 34 − 16 =
// 18 pixels for the label.
constexpr int kTextTop = kBarTop + kBarHeight + 3;

// QProgressBar counts in int; a capture never comes near, but the figures are 64-bit.
int clampedToInt(std::int64_t value) {
  // A negative figure becomes 0 and anything above the int maximum becomes that maximum, so the
  // bar never gets a wrapped value.
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

ProgressRow::ProgressRow(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)), label_(new QLabel(this)) {
  bar_->setTextVisible(false);
  bar_->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid #c5cdd9; border-radius: 4px; background: #eef1f6; }"
      "QProgressBar::chunk { border-radius: 3px; background: #17a897; }"));
  label_->setFont(interfaceFont());
  label_->setStyleSheet(QStringLiteral("color: #5b6578;"));
  label_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  label_->setToolTip(tr(
      "全部批次: 整个捕获已处理的文件数 / 目前已知的文件数 (保存的、已存在的和失败的都算)。\n"
      "日志中的 \"一共有 N 个文件需要被下载\" 是一批中找到的地址数, 含重复和跳过的;\n"
      "总结中的 \"下载数\" 是保存了的文件数。大小与总结中的文件总大小相同。"));
  hide();
}

void ProgressRow::placeParts() {
  bar_->setGeometry(0, kBarTop, width(), kBarHeight);
  label_->setGeometry(0, kTextTop, width(), kHeight - kTextTop);
}

void ProgressRow::showProgress(const CaptureProgress& progress) {
  placeParts();
  // A maximum of 0 is Qt's busy bar.
  const ProgressBarFigures figures = progressBarOf(progress);
  bar_->setRange(0, clampedToInt(figures.maximum));
  bar_->setValue(clampedToInt(figures.value));
  label_->setText(toQt(progressText(progress)));
  show();
}

}  // namespace qz

#pragma once
// The figures a front end shows while a capture runs: files finished of the files known so
// far, the bytes stored, the failures, the page of several and the stage. Plain data, read
// from the capture's tally (the same counters the summary line prints), so that at the end the
// figures and the summary agree and files finished equals files known.
#include <cstdint>
#include <string>

namespace qz {

struct CaptureTally;

// In the order a capture passes them; Done comes once, after the summary, and Stopped in its
// place when the capture was stopped.
enum class CaptureStage { Page, Materials, Stylesheets, Scripts, Check, Report, Done, Stopped };

struct CaptureProgress {
  std::int64_t filesFinished = 0;
  std::int64_t filesKnown = 0;  // over every batch of the capture; grows as more are named
  std::int64_t bytesStored = 0;  // the summary's total size
  std::int64_t failures = 0;     // the summary's error count
  CaptureStage stage = CaptureStage::Page;
  // In a capture of several pages: the page being captured (from 1) of the pages known so
  // far; both 0 in a capture of one page.
  std::int64_t pageNumber = 0;
  std::int64_t pagesKnown = 0;

  bool operator==(const CaptureProgress&) const = default;
};

CaptureProgress progressOf(const CaptureTally& tally, CaptureStage stage);

// What a progress bar shows: `value` of `maximum`, or, with `maximum` 0, that the capture is
// busy with work it cannot count (the page on its way, the check, the report). Full only when
// the capture is done: a stage that follows keeps one step of the bar back.
struct ProgressBarFigures {
  std::int64_t value = 0;
  std::int64_t maximum = 0;
  bool operator==(const ProgressBarFigures&) const = default;
};
ProgressBarFigures progressBarOf(const CaptureProgress& progress);

// "正在下载素材", "全部完成", …: what the capture is doing, for the user.
const char* stageText(CaptureStage stage);

// "第 2/5 页 · 全部批次 123/456 个文件 · 3482 KB · 失败 2 · 正在下载素材": the files are
// counted over every batch of the capture (each log line "一共有 N 个文件需要被下载" counts
// the addresses one batch found), the size is written as the summary writes it.
std::string progressText(const CaptureProgress& progress);

}  // namespace qz

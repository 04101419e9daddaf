#pragma once
// The figures a front end shows while a capture runs: files finished of the files known so
// far, the bytes stored, the failures and the stage. Plain data, read from the capture's tally
// (the same counters the summary line prints), so that at the end the figures and the summary
// agree and files finished equals files known.
#include <cstdint>
#include <string>

namespace qz {

struct CaptureTally;

// In the order a capture passes them; Done comes once, after the summary.
enum class CaptureStage { Page, Materials, Stylesheets, Scripts, Check, Done };

struct CaptureProgress {
  std::int64_t filesFinished = 0;
  std::int64_t filesKnown = 0;  // grows as stylesheets and scripts name more files
  std::int64_t bytesStored = 0;  // the summary's total size
  std::int64_t failures = 0;     // the summary's error count
  CaptureStage stage = CaptureStage::Page;

  bool operator==(const CaptureProgress&) const = default;
};

CaptureProgress progressOf(const CaptureTally& tally, CaptureStage stage);

// "正在下载素材", "全部完成", …: what the capture is doing, for the user.
const char* stageText(CaptureStage stage);

// "999 字节", "3.4 KB", "12.0 MB", "1.2 GB": a size at a glance, one decimal from a kibibyte on.
std::string progressSizeText(std::int64_t bytes);

// "已完成 123/456 个文件 · 3.4 MB · 失败 2 · 正在下载素材".
std::string progressText(const CaptureProgress& progress);

}  // namespace qz

#include "capture/capture_progress.h"

#include <cstdio>

#include "store/capture_record.h"

namespace qz {

CaptureProgress progressOf(const CaptureTally& tally, CaptureStage stage) {
  return {tally.filesFinished, tally.filesKnown, tally.totalBytes, tally.errorCount, stage};
}

const char* stageText(CaptureStage stage) {
  switch (stage) {
    case CaptureStage::Page: return "正在下载网页";
    case CaptureStage::Materials: return "正在下载素材";
    case CaptureStage::Stylesheets: return "正在分析样式表";
    case CaptureStage::Scripts: return "正在分析脚本";
    case CaptureStage::Check: return "正在离线检查";
    case CaptureStage::Done: break;
  }
  return "全部完成";
}

std::string progressSizeText(std::int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " 字节";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Steps up before the figure would be written with four digits ("1000.0 KB").
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string progressText(const CaptureProgress& progress) {
  return "已完成 " + std::to_string(progress.filesFinished) + "/" +
         std::to_string(progress.filesKnown) + " 个文件 · " +
         progressSizeText(progress.bytesStored) + " · 失败 " +
         std::to_string(progress.failures) + " · " + stageText(progress.stage);
}

}  // namespace qz

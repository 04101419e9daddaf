#include "capture/capture_progress.h"

#include <algorithm>

#include "capture/progress_log.h"
#include "store/capture_record.h"

namespace qz {

CaptureProgress progressOf(const CaptureTally& tally, CaptureStage stage) {
  return {tally.filesFinished, tally.filesKnown, tally.totalBytes, tally.errorCount, stage};
}

ProgressBarFigures progressBarOf(const CaptureProgress& progress) {
  switch (progress.stage) {
    case CaptureStage::Done: {
      // Full, counting what was counted on the way.
      const std::int64_t all = progress.pagesKnown > 0   ? progress.pagesKnown
                               : progress.filesKnown > 0 ? progress.filesKnown
                                                         : 1;
      return {all, all};
    }
    case CaptureStage::Check:
    case CaptureStage::Report: return {0, 0};
    default: break;
  }
  // Several pages: how many of the pages known so far are behind the capture (the files of
  // all pages are done again and again between pages: they would show full each time).
  if (progress.pagesKnown > 0)
    return {std::clamp<std::int64_t>(progress.pageNumber - 1, 0, progress.pagesKnown),
            progress.pagesKnown};
  if (progress.filesKnown <= 0)
    return {0, progress.stage == CaptureStage::Stopped ? 1 : 0};
  // One step more than the files: the check, the report and the summary are still to come.
  return {std::clamp<std::int64_t>(progress.filesFinished, 0, progress.filesKnown),
          progress.filesKnown + 1};
}

const char* stageText(CaptureStage stage) {
  switch (stage) {
    case CaptureStage::Page: return "正在下载网页";
    case CaptureStage::Materials: return "正在下载素材";
    case CaptureStage::Stylesheets: return "正在分析样式表";
    case CaptureStage::Scripts: return "正在分析脚本";
    case CaptureStage::Check: return "正在离线检查";
    case CaptureStage::Report: return "正在生成报告";
    case CaptureStage::Stopped: return "已停止";
    case CaptureStage::Done: break;
  }
  return "全部完成";
}

std::string progressText(const CaptureProgress& progress) {
  std::string text;
  if (progress.pagesKnown > 0)
    text = "第 " + std::to_string(progress.pageNumber) + "/" +
           std::to_string(progress.pagesKnown) + " 页 · ";
  return text + "全部批次 " + std::to_string(progress.filesFinished) + "/" +
         std::to_string(progress.filesKnown) + " 个文件 · " + formatSize(progress.bytesStored) +
         " · 失败 " + std::to_string(progress.failures) + " · " + stageText(progress.stage);
}

}  // namespace qz

/*
 * Writes an offline check report into the capture's log. It adds a count line, then a line with
 * the reason when the check ended early, then failed addresses followed by addresses still
 * pointing at the network, and finally a line counting the addresses left out.
 */
#include "capture/offline_check.h"

namespace qz {

void logOfflineReport(const OfflineReport& report, LogWriter& log, OfflinePass pass) {
  const bool fromDisk = pass == OfflinePass::FromDisk;
  const bool clean = report.failedCount == 0 && report.onlineCount == 0;
  log.add(std::string(fromDisk ? "离线检查: 本地加载 " : "本地预览检查: 加载 ") +
              std::to_string(report.loaded) + " 个文件, 失败 " +
              std::to_string(report.failedCount) + " 个, 仍指向网络 " +
              std::to_string(report.onlineCount) + " 个",
          clean ? LogColour::Black : LogColour::Red);
  if (!report.stoppedEarly.empty())
    log.add(std::string(fromDisk ? "离线检查" : "本地预览检查") + "提前结束: " +
                report.stoppedEarly,
            LogColour::Orange);
  // One counter for both loops, so the cap limits failures and online addresses together, and
  // failures are listed first.
  std::size_t shown = 0;
  for (const OfflineFailure& failure : report.failed) {
    if (shown == kOfflineReportMaxAddresses) break;
    log.add("失败 " + failure.address + " (" + failure.cause + ")", LogColour::Grey);
    ++shown;
  }
  for (const std::string& address : report.online) {
    if (shown == kOfflineReportMaxAddresses) break;
    log.add("仍指向网络 " + address, LogColour::Grey);
    ++shown;
  }
  // Uses the report's counts rather than the list sizes. For example, counts of 3 and 2 with 4
  // addresses shown give "另有 1 个地址未列出".
  const long total = report.failedCount + report.onlineCount;
  if (total > static_cast<long>(shown))
    log.add("另有 " + std::to_string(total - static_cast<long>(shown)) + " 个地址未列出",
            LogColour::Grey);
}

}  // namespace qz

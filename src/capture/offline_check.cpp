#include "capture/offline_check.h"

namespace qz {

void logOfflineReport(const OfflineReport& report, LogWriter& log) {
  const bool clean = report.failed.empty() && report.online.empty();
  log.add("离线检查: 本地加载 " + std::to_string(report.loadedFromDisk) + " 个文件, 失败 " +
              std::to_string(report.failed.size()) + " 个, 仍指向网络 " +
              std::to_string(report.online.size()) + " 个",
          clean ? LogColour::Black : LogColour::Red);
  std::size_t shown = 0;
  const std::size_t total = report.failed.size() + report.online.size();
  for (const auto* list : {&report.failed, &report.online})
    for (const std::string& address : *list)
      if (shown < kOfflineReportMaxAddresses) {
        log.add((list == &report.failed ? "失败 " : "仍指向网络 ") + address, LogColour::Grey);
        ++shown;
      }
  if (total > shown)
    log.add("另有 " + std::to_string(total - shown) + " 个地址未列出", LogColour::Grey);
}

}  // namespace qz

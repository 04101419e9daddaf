#pragma once
// The check of a finished capture: the stored page is opened from disk with every network
// request blocked, and the report says what loaded from the copy, what failed, and what still
// points at the network. The browser room implements the checker; the job logs its report.
#include <optional>
#include <string>
#include <vector>

#include "platform/log_line.h"

namespace qz {

struct OfflineReport {
  long loadedFromDisk = 0;             // file:// requests that loaded
  std::vector<std::string> failed;     // file:// addresses that did not load
  std::vector<std::string> online;     // non-file addresses the copy still asked for (blocked)
};

class OfflineChecker {
 public:
  virtual ~OfflineChecker() = default;
  // Opens `storedPagePath` (an absolute local path) and waits until it is quiet. Nothing when
  // the check could not run at all (no engine); the capture then logs no report.
  virtual std::optional<OfflineReport> check(const std::string& storedPagePath) = 0;
};

inline constexpr std::size_t kOfflineReportMaxAddresses = 20;

// "离线检查: 本地加载 N 个文件, 失败 M 个, 仍指向网络 K 个" (Red when M or K is not zero, Black
// otherwise), then one Grey line per failed or online address, at most 20, then a Grey count
// of the rest.
void logOfflineReport(const OfflineReport& report, LogWriter& log);

}  // namespace qz

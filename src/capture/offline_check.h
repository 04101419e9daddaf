#pragma once
// The check of a finished capture: the stored page is opened twice with every request that
// could reach the network blocked, from disk (file://) by the rules a user's browser applies
// to a local page, and through the local preview on 127.0.0.1. Each report says what loaded,
// what failed and why, and what still points at the network. The browser room implements the
// checker; the job logs its reports.
#include <optional>
#include <string>
#include <vector>

#include "platform/log_line.h"
#include "report/picture.h"

namespace qz {

// Why an address did not load, in the words the log uses.
inline constexpr const char* kCauseMissing = "文件缺失";                  // not in the copy
inline constexpr const char* kCauseLocalRules = "被本地文件规则阻止";     // refused for file://
inline constexpr const char* kCauseDiskRoot = "指向磁盘根目录";           // outside the copy
inline constexpr const char* kCauseUnfinished = "未加载完成";             // no outcome in time

struct OfflineFailure {
  std::string address;
  std::string cause;
  bool operator==(const OfflineFailure&) const = default;
};

// Counts are of distinct addresses (fragment dropped), the page itself not counted; data:,
// blob: and about: addresses are never counted. The lists hold only the first addresses.
struct OfflineReport {
  long loaded = 0;                       // the engine received and used them
  long failedCount = 0;                  // asked for and not loaded
  long onlineCount = 0;                  // still asked of the network (blocked)
  std::vector<OfflineFailure> failed;    // the first failures, with their causes
  std::vector<std::string> online;       // the first network addresses, in the order asked
  std::string stoppedEarly;              // why the check ended before the page was quiet
  // The page as it looked once the pass had ended, at the engine's fixed picture size; empty
  // unless pictures were asked for and the engine could take one.
  PagePicture picture;
};

// The live page as the engine loaded it from its site, once quiet.
struct LiveRendering {
  PagePicture picture;  // at the same fixed size as the check's pictures
  // The live document serialised with its scripts, event attributes and script addresses
  // taken out, form values and canvas pictures written into it; empty unless asked for.
  std::string document;
  std::string stoppedEarly;  // why the load ended before the page was quiet (as a check's)
};

// A picture of a page, or why there is none.
struct PictureOutcome {
  PagePicture picture;
  std::string whyNone;  // empty when the picture was taken
};

class OfflineChecker {
 public:
  virtual ~OfflineChecker() = default;
  // Starts the engine now without waiting for it (from the GUI thread), so that the first
  // pass does not pay for its start; it stays up while the checker lives.
  virtual void startEngine() {}
  // Opens `storedPagePath` (an absolute local path) from disk and waits until it is quiet.
  // Nothing when the check could not run at all (no engine); the capture then logs no report.
  virtual std::optional<OfflineReport> check(const std::string& storedPagePath) = 0;
  // The same through the local preview. Nothing when this checker has no such pass; a report
  // whose stoppedEarly names the reason when the preview could not start. With
  // `withPicture`, the report also carries the page's picture, taken from the page the pass
  // has open once it has ended (the copy's picture needs no load of its own).
  virtual std::optional<OfflineReport> checkThroughPreview(const std::string& storedPagePath,
                                                           bool withPicture) {
    (void)storedPagePath;
    (void)withPicture;
    return std::nullopt;
  }
  std::optional<OfflineReport> checkThroughPreview(const std::string& storedPagePath) {
    return checkThroughPreview(storedPagePath, false);
  }
  // The picture of a stored file opened from disk with the network blocked (the rendered
  // snapshot), or why there is none.
  virtual PictureOutcome renderStored(const std::string& storedPagePath) {
    (void)storedPagePath;
    return {{}, "没有浏览器引擎"};
  }
  // True when several passes may run at once, each called from a thread of its own while the
  // caller waits; false makes the caller run them one after another.
  virtual bool passesRunTogether() const { return false; }

  // Starts loading `address` live (the network allowed) at once, beside the capture's own
  // work, so that renderLive finds it loaded. Does nothing for a checker that cannot render.
  virtual void beginLive(const std::string& address) { (void)address; }
  // Waits for the live page `address` begun by beginLive (or loads it now when none was
  // begun), by the same rule as the check, and takes its picture, and with `withDocument` its
  // serialised document. Nothing when this checker cannot render.
  virtual std::optional<LiveRendering> renderLive(const std::string& /*address*/,
                                                  bool /*withDocument*/) {
    return std::nullopt;
  }
  // A second picture of the live page still open from renderLive, at the same size and
  // scroll position: how much the live page differs from itself, the floor of every figure.
  virtual PictureOutcome liveAgain() { return {{}, "没有浏览器引擎"}; }
  // Closes the live page; the next beginLive or renderLive loads anew.
  virtual void endLive() {}
};

// What the two passes of one page's check produced.
struct CheckOutcome {
  std::optional<OfflineReport> fromDisk;
  std::optional<OfflineReport> throughPreview;
};

// How many addresses a report lists at most; the rest are counted.
inline constexpr std::size_t kOfflineReportMaxAddresses = 20;

enum class OfflinePass { FromDisk, ThroughPreview };

// "离线检查: 本地加载 N 个文件, 失败 M 个, 仍指向网络 K 个" from disk, "本地预览检查: 加载 N 个
// 文件, 失败 M 个, 仍指向网络 K 个" through the preview (Red when M or K is not zero, Black
// otherwise); an Orange line "…提前结束: <reason>" when the check stopped early; then one Grey
// line per failed address with its cause ("失败 ADDRESS (CAUSE)") or online address, at most
// 20, then a Grey count of the rest.
void logOfflineReport(const OfflineReport& report, LogWriter& log,
                      OfflinePass pass = OfflinePass::FromDisk);

}  // namespace qz

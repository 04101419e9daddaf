#pragma once
// The capture report's step: the live page rendered by the engine beside the capture (two
// pictures of it, so that their own difference tells noise from a broken copy), the rendered
// snapshot stored beside the page, the pictures compared and stored, and the report written
// from what the job counted and the check measured.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_job.h"
#include "capture/offline_check.h"

namespace qz {

inline constexpr const char* kSnapshotInfix = ".快照";
inline constexpr const char* kLivePictureName = "捕获报告-实时.png";
inline constexpr const char* kCopyPictureName = "捕获报告-保存的网页.png";
inline constexpr const char* kCopyMarksName = "捕获报告-保存的网页-差异.png";
inline constexpr const char* kSnapshotPictureName = "捕获报告-快照.png";
inline constexpr const char* kSnapshotMarksName = "捕获报告-快照-差异.png";

// The stored page's path with ".快照" before its suffix: "a/index.html" gives
// "a/index.快照.html", "a/page" gives "a/page.快照".
std::string snapshotPathFor(const std::string& pagePath);

// What the report's pictures are made of, gathered while the capture and its check run. The
// live page is loaded once, beside the capture; the copy's picture comes from the check's
// preview pass; the snapshot is rendered beside the check. Nothing is loaded after the check.
struct ReportRenderings {
  bool wanted = false;                 // the report takes pictures in this run
  std::optional<LiveRendering> live;   // the live page's picture and document
  std::string snapshotPath;            // the snapshot stored beside the page; empty if none
  PictureOutcome snapshot;             // its picture
  PictureOutcome copyWithoutCheck;     // the copy's picture when the check is off
};

// At the capture's start: when the report will want pictures, the live page starts loading
// in the engine beside the capture's transfers.
void beginReport(const CaptureJob& job, const CaptureServices& services);
// The engine passes the report needs once the pages are stored, to run beside the check's:
// the live page awaited, the snapshot stored (logged, listed in the file list) and rendered,
// each load logged as live (may reach the network) or from the copy (network blocked),
// and without the check the copy's picture. They fill `renderings`, which must outlive them.
std::vector<std::function<void()>> reportPasses(CaptureJob& job, const CaptureServices& services,
                                                bool checkRuns, ReportRenderings& renderings,
                                                LogWriter& log);
// Closes the live page (each run's end, also a stopped one).
void endReport(const CaptureServices& services);

// After the check, before the summary, when the settings' reportOption is on: compares the
// pictures gathered (each with the live page's second picture as its floor; a blank or
// missing picture is not compared and says why) and writes the report (also for a capture
// whose page failed: it lists the failures), logs its path and offers it through the sink. A
// capture that was stopped gets a report without pictures that says it is incomplete. Returns the report's path; empty when none was written (option off, or the write failed:
// then a line says why).
std::string finishReport(CaptureJob& job, const CaptureServices& services,
                         const CheckOutcome& checks, ReportRenderings& renderings,
                         std::chrono::steady_clock::time_point started, LogWriter& log);

}  // namespace qz

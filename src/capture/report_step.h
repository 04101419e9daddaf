#pragma once
// The capture report's step at the end of a capture: the live page rendered by the engine (two
// loads, so that their own difference tells noise from a broken copy), the rendered snapshot
// stored beside the page, the pictures compared and stored, and the report written from what
// the job counted and the check measured.
#include <chrono>
#include <optional>
#include <string>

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

// Before the check: asks the checker for pictures when the report will want them.
void prepareReport(const CaptureServices& services);

// After the check, before the summary, when the settings' reportOption is on: when the page
// was stored and the engine may be used, renders the live page twice and the copy, stores the
// snapshot (logged, listed in the file list) and its rendering, and the pictures; then writes
// the report (also for a capture whose page failed: it lists the failures), logs its path and
// offers it through the sink. A capture that was stopped gets a report without pictures that
// says it is incomplete. Returns the report's path; empty when none was written (option
// off, or the write failed: then a line says why).
std::string finishReport(CaptureJob& job, const CaptureServices& services, CheckOutcome& checks,
                         std::chrono::steady_clock::time_point started, LogWriter& log);

}  // namespace qz

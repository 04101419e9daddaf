#pragma once
// The capture report: one HTML file in the capture folder that tells a designer at a glance
// how the copy turned out. It is built from what the capture counted and what the check
// measured; pictures are files beside it, named here by their file names. The page is
// self-contained: no script, no style or picture from elsewhere, so it opens the same from
// disk anywhere, and every text in it (addresses and reasons come from hostile pages and
// servers) is escaped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/capture_record.h"

namespace qz {

inline constexpr const char* kReportFileName = "捕获报告.html";
// How many failures the report lists under one reason, and in all; the rest are counted.
inline constexpr std::size_t kReportFailuresPerReason = 50;
inline constexpr std::size_t kReportFailuresInAll = 500;
// How many rows the table of every file has at most; the file list holds the rest.
inline constexpr std::size_t kReportFilesListed = 5000;

// One pass of the offline check, as its log lines told it.
struct CheckFigures {
  std::string title;
  long loaded = 0;
  long failedCount = 0;
  long onlineCount = 0;
  std::vector<std::pair<std::string, std::string>> failed;  // address, cause (the first ones)
  std::vector<std::string> online;                          // the first ones
  std::string stoppedEarly;
};

// A rendering of the copy set beside the live page's.
struct PictureComparison {
  std::string title;          // "保存的网页", "渲染快照"
  std::string picture;        // file name beside the report; empty when it could not be taken
  std::string marks;          // file name of the marked differences; empty when not compared
  std::optional<double> share;  // differing pixels, 0..1; nothing when not compared
  std::string whyNotCompared;   // when not compared: why (a picture failed or is blank)
};

// One page of a capture of several pages, with what the capture fetched for it first.
struct ReportedPage {
  std::string address;
  std::string path;  // absolute; empty when the page could not be stored
  int depth = 0;     // link steps from a start page
  bool isStart = false;
  std::int64_t downloads = 0;
  std::int64_t errors = 0;
  std::int64_t bytes = 0;
};

struct ReportContent {
  std::string pageAddress;
  std::string captureFolder;  // absolute, ends in "/": the paths below are shown from here
  double seconds = 0;
  bool stopped = false;  // the capture was stopped before its end: the report is incomplete
  std::int64_t downloadCount = 0;
  std::int64_t errorCount = 0;
  std::int64_t totalBytes = 0;
  std::vector<StoredEntry> files;
  std::int64_t filesNotKept = 0;
  std::vector<CaptureFailure> failures;
  std::int64_t failuresNotKept = 0;
  std::vector<CheckFigures> checks;
  std::vector<std::pair<std::string, std::string>> settings;  // name, value as shown
  // Pictures: either the reason there are none, or the live page's and the comparisons.
  std::string noPicturesReason;
  std::string livePicture;             // file name beside the report
  // A second picture of the live page against the first, 0..1: the floor of every figure;
  // when there is none, why.
  std::optional<double> liveNoise;
  std::string liveNoiseWhyNot;
  std::vector<PictureComparison> comparisons;
  std::string snapshotPath;  // the rendered snapshot, absolute; empty when none was stored
  // The capture's own files, linked from the top of the report: absolute paths, each empty
  // when there is none.
  std::string savedPagePath;
  std::string logPath;
  std::string fileListPath;
  // The address each stored file came from, by its absolute path; a file without one (the
  // snapshot) shows none.
  std::unordered_map<std::string, std::string> addressOfFile;
  // Every page of a capture of several pages, in the order taken; empty for one page.
  std::vector<ReportedPage> pages;
};

// "&<>\"'" as character references; everything else as it is.
std::string escapeHtml(std::string_view text);
// A path beside or below the report as a relative address: every byte but unreserved ones and
// "/" in %XX form, so no name can end the attribute or be read as a scheme.
std::string relativeHref(std::string_view path);
// An address a link may lead to: http or https only (ASCII case ignored), so an address a page
// made up (javascript:, data:, file:) stays text.
bool isWebAddress(std::string_view address);
// "1.5 MB", "12 KB", "830 B".
std::string readableSize(std::int64_t bytes);
// "1.65%".
std::string percentText(double share);

std::string captureReportHtml(const ReportContent& content);

}  // namespace qz

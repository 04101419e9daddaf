#include "capture/report_step.h"

#include "address/address_tools.h"
#include "platform/files.h"
#include "report/capture_report.h"
#include "report/picture_diff.h"
#include "report/png_file.h"
#include "settings/settings_store.h"
#include "store/file_list.h"
#include "store/local_view.h"

namespace qz {
namespace {

const char* onOff(bool on) { return on ? "是" : "否"; }

std::vector<std::pair<std::string, std::string>> settingsShown(const Settings& s) {
  return {{"目标网页打开预处理", onOff(s.preprocessOption)},
          {"下载后支持本地查看", onOff(s.localViewOption)},
          {"下载后离线检查", onOff(s.offlineCheckOption)},
          {"不下载的后缀", s.skipSuffixList},
          {"保存位置", s.saveRoot},
          {"单个传输最长秒数", std::to_string(s.maxTransferSeconds)},
          {"单个文件最大兆字节数", std::to_string(s.maxMaterialMegabytes)},
          {"解压后与传输大小最大比例", std::to_string(s.maxDecodedRatio)},
          {"每个主机同时传输数", std::to_string(s.transfersPerHost)},
          {"同时下载本站链接页面", onOff(s.followLinksOption)},
          {"深度", std::to_string(s.linkDepth)},
          {"最多页面", std::to_string(s.maxPages)},
          {"遵守robots.txt", onOff(s.robotsOption)}};
}

// The address each stored file came from: the materials by the capture's own mapping, the
// pages by their addresses.
std::unordered_map<std::string, std::string> addressesOfFiles(const CaptureJob& job) {
  std::unordered_map<std::string, std::string> addresses;
  for (const auto& [address, path] : job.tally.localFileOf) addresses.emplace(path, address);
  for (const CapturedPageFigures& page : job.pageFigures)
    if (!page.path.empty()) addresses[page.path] = page.address;
  return addresses;
}

// The pages, for a capture of more than one.
std::vector<ReportedPage> pagesShown(const CaptureJob& job) {
  std::vector<ReportedPage> pages;
  if (job.pageFigures.size() < 2) return pages;
  for (const CapturedPageFigures& page : job.pageFigures)
    pages.push_back({page.address, page.path, page.depth, page.isStart, page.downloads,
                     page.errors, page.bytes});
  return pages;
}

CheckFigures figuresOf(const std::string& title, const OfflineReport& report) {
  CheckFigures figures{title, report.loaded, report.failedCount, report.onlineCount, {}, {},
                       report.stoppedEarly};
  for (const OfflineFailure& failure : report.failed)
    figures.failed.emplace_back(failure.address, failure.cause);
  figures.online = report.online;
  return figures;
}

// Writes a picture beside the report; its file name, or empty when there was none to write or
// the write failed.
std::string storePicture(const std::string& folder, const char* name, const PagePicture& picture) {
  const std::string png = encodePng(picture);
  if (png.empty() || !writeFileAtomically(folder + name, png)) return {};
  return name;
}

// The engine is used when the user let it be: for preprocessing or for the check. With both
// off, the window (which always has an engine) takes no pictures either, as the command line.
bool engineInUse(const CaptureServices& services) {
  const auto settings = services.settings.current();
  return services.offlineChecker && (settings->offlineCheckOption || settings->preprocessOption);
}

// Writes the snapshot beside the page, never over a file of that name, and lists it like any
// stored file. Its path, or empty when nothing was written.
std::string storeSnapshot(CaptureJob& job, const std::string& pageAddress,
                          const std::string& document, LogWriter& log) {
  const std::string path = snapshotPathFor(job.tally.savedPagePath);
  if (pathExists(path)) {
    log.add(path + " 已存在", LogColour::Black);
    return {};
  }
  const std::string text =
      snapshotForLocalView(job.tally, job.captureFolder, pageAddress, document);
  if (!writeFileAtomically(path, text)) {
    log.add("渲染快照保存失败 " + path, LogColour::Orange);
    log.add("原因: " + withErrnoText(path), LogColour::Grey);
    return {};
  }
  log.add("渲染快照保存为 " + path, LogColour::Black);
  appendToFile(job.fileListPath, path + "\r\n");
  job.tally.noteStoredFile(path, static_cast<std::int64_t>(text.size()));
  return path;
}

PictureComparison compared(const std::string& folder, const char* title, const char* pictureName,
                           const char* marksName, const PagePicture& live,
                           const PagePicture& other) {
  PictureComparison comparison{title, storePicture(folder, pictureName, other), {}, {}};
  const PictureDifference difference = comparePictures(live, other);
  if (!difference.compared) return comparison;
  comparison.share = difference.share();
  comparison.marks = storePicture(folder, marksName, difference.marks);
  return comparison;
}

// Each load the report makes is named before it starts, saying whether it may reach the
// network: the live page's loads may, the copy's never; so a request a site sees during the
// report is told apart in the log.
void logLiveLoad(LogWriter& log, const std::string& pageAddress) {
  log.add("捕获报告实时加载 (允许联网): " + pageAddress, LogColour::Grey);
}
void logCopyLoad(LogWriter& log, const std::string& path) {
  log.add("捕获报告从副本加载 (网络已阻止): " + path, LogColour::Grey);
}

std::optional<LiveRendering> loadLive(OfflineChecker& checker, const std::string& pageAddress,
                                      bool withDocument, LogWriter& log) {
  logLiveLoad(log, pageAddress);
  std::optional<LiveRendering> live = checker.renderLive(pageAddress, withDocument);
  if (live && !live->stoppedEarly.empty())
    log.add("捕获报告实时加载提前结束: " + live->stoppedEarly, LogColour::Orange);
  return live;
}

void logNoSnapshot(LogWriter& log, const std::string& reason) {
  log.add("渲染快照没有保存: " + reason, LogColour::Orange);
}

// The pictures and the snapshot; fills `content`'s picture part.
void renderAndCompare(CaptureJob& job, const CaptureServices& services, CheckOutcome& checks,
                      const std::string& pageAddress, ReportContent& content, LogWriter& log) {
  OfflineChecker& checker = *services.offlineChecker;
  // Each rendering takes seconds: a stop request is looked at between them.
  const auto stopped = [&] { return services.stop && services.stop->load(); };
  const std::optional<LiveRendering> live = loadLive(checker, pageAddress, true, log);
  if (!live || live->picture.empty()) {
    content.noPicturesReason = "浏览器引擎未能加载实时页面";
    logNoSnapshot(log, content.noPicturesReason);
    return;
  }
  const std::string& folder = job.captureFolder;
  content.livePicture = storePicture(folder, kLivePictureName, live->picture);
  if (stopped()) return;
  if (const std::optional<LiveRendering> again = loadLive(checker, pageAddress, false, log)) {
    const PictureDifference noise = comparePictures(live->picture, again->picture);
    if (noise.compared) content.liveNoise = noise.share();
  }
  if (stopped()) return;
  // Without the check, the copy is loaded for its picture alone.
  if (!checks.fromDisk) {
    logCopyLoad(log, job.tally.savedPagePath);
    checks.fromDisk = checker.check(job.tally.savedPagePath);
  }
  const PagePicture noPicture;
  content.comparisons.push_back(compared(folder, "保存的网页", kCopyPictureName, kCopyMarksName,
                                         live->picture,
                                         checks.fromDisk ? checks.fromDisk->picture : noPicture));
  if (stopped()) return;
  if (live->document.empty()) {
    logNoSnapshot(log, "浏览器引擎没有给出可以安全保存的渲染文档");
    return;
  }
  content.snapshotPath = storeSnapshot(job, pageAddress, live->document, log);
  if (content.snapshotPath.empty()) return;
  logCopyLoad(log, content.snapshotPath);
  const std::optional<OfflineReport> snapshot = checker.check(content.snapshotPath);
  content.comparisons.push_back(compared(folder, "渲染快照", kSnapshotPictureName,
                                         kSnapshotMarksName, live->picture,
                                         snapshot ? snapshot->picture : noPicture));
}

}  // namespace

std::string snapshotPathFor(const std::string& pagePath) {
  const std::size_t nameStart = pagePath.rfind('/') + 1;
  const std::size_t dot = pagePath.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) return pagePath + kSnapshotInfix;
  return pagePath.substr(0, dot) + kSnapshotInfix + pagePath.substr(dot);
}

void prepareReport(const CaptureServices& services) {
  if (services.offlineChecker)
    services.offlineChecker->setPicturesWanted(services.settings.current()->reportOption);
}

std::string finishReport(CaptureJob& job, const CaptureServices& services, CheckOutcome& checks,
                         std::chrono::steady_clock::time_point started, LogWriter& log) {
  const auto settings = services.settings.current();
  if (!settings->reportOption) return {};
  const std::string pageAddress = withScheme(job.pageAddress);
  ReportContent content;
  content.pageAddress = pageAddress;
  content.captureFolder = job.captureFolder;
  const auto stopped = [&] { return services.stop && services.stop->load(); };
  if (stopped())
    content.noPicturesReason = "捕获已停止";
  else if (job.tally.savedPagePath.empty())
    content.noPicturesReason = "网页没有保存";
  else if (!engineInUse(services))
    content.noPicturesReason = "没有浏览器引擎 (预处理和离线检查都已关闭, 或程序不含引擎)";
  else
    renderAndCompare(job, services, checks, pageAddress, content, log);
  // A stop during the pictures too leaves a report of a capture that did not finish.
  content.stopped = stopped();

  const CaptureTally& tally = job.tally;
  content.downloadCount = tally.downloadCount;
  content.errorCount = tally.errorCount;
  content.totalBytes = tally.totalBytes;
  content.files = tally.storedFiles;
  content.filesNotKept = tally.storedFilesNotKept;
  content.failures = tally.failures;
  content.failuresNotKept = tally.failuresNotKept;
  if (settings->offlineCheckOption) {
    if (checks.fromDisk) content.checks.push_back(figuresOf("从磁盘打开", *checks.fromDisk));
    if (checks.throughPreview)
      content.checks.push_back(figuresOf("本地预览", *checks.throughPreview));
  }
  content.settings = settingsShown(*settings);
  content.savedPagePath = tally.savedPagePath;
  content.logPath = job.logFilePath;
  content.fileListPath = job.fileListPath;
  content.addressOfFile = addressesOfFiles(job);
  content.pages = pagesShown(job);
  content.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const std::string path = job.captureFolder + kReportFileName;
  if (!writeFileAtomically(path, captureReportHtml(content))) {
    log.add("捕获报告保存失败 " + path, LogColour::Orange);
    log.add("原因: " + withErrnoText(path), LogColour::Grey);
    return {};
  }
  log.add("捕获报告: " + path, LogColour::Red);
  services.sink.showReportButton(path);
  return path;
}

}  // namespace qz

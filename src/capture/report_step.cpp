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

// Why a picture cannot be compared; empty when it can.
std::string whyNotComparable(const PagePicture& picture, const std::string& whose) {
  if (picture.empty()) return whose + "没有截图";
  if (isBlank(picture)) return whose + "的截图是空白的 (页面没有画出)";
  return {};
}

PictureComparison compared(const std::string& folder, const char* title, const char* pictureName,
                           const char* marksName, const PagePicture& live,
                           const PictureOutcome& other) {
  PictureComparison comparison{title, storePicture(folder, pictureName, other.picture), {}, {}, {}};
  std::string why = whyNotComparable(live, "实时页面");
  if (why.empty()) why = other.whyNone.empty() ? whyNotComparable(other.picture, title) : other.whyNone;
  if (!why.empty()) {
    comparison.whyNotCompared = why;
    return comparison;
  }
  const PictureDifference difference = comparePictures(live, other.picture);
  if (!difference.compared) {
    comparison.whyNotCompared = "两张截图大小不同";
    return comparison;
  }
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

std::optional<LiveRendering> awaitLive(OfflineChecker& checker, const std::string& pageAddress,
                                       LogWriter& log) {
  logLiveLoad(log, pageAddress);
  std::optional<LiveRendering> live = checker.renderLive(pageAddress, true);
  if (live && !live->stoppedEarly.empty())
    log.add("捕获报告实时加载提前结束: " + live->stoppedEarly, LogColour::Orange);
  return live;
}

void logNoSnapshot(LogWriter& log, const std::string& reason) {
  log.add("渲染快照没有保存: " + reason, LogColour::Orange);
}

bool stopRequested(const CaptureServices& services) {
  return services.stop && services.stop->load();
}

// The live page's picture against a second one of the same page: the floor.
void measureFloor(OfflineChecker& checker, const PagePicture& live, ReportContent& content) {
  if (const std::string why = whyNotComparable(live, "实时页面"); !why.empty()) {
    content.liveNoiseWhyNot = why;
    return;
  }
  const PictureOutcome again = checker.liveAgain();
  std::string why = again.whyNone.empty() ? whyNotComparable(again.picture, "第二次截图") : again.whyNone;
  const PictureDifference noise = why.empty() ? comparePictures(live, again.picture)
                                              : PictureDifference{};
  if (why.empty() && !noise.compared) why = "两张截图大小不同";
  if (!why.empty()) {
    content.liveNoiseWhyNot = why;
    return;
  }
  content.liveNoise = noise.share();
}

// The pictures gathered, compared and stored; fills `content`'s picture part.
void compareRenderings(CaptureJob& job, const CaptureServices& services,
                       const CheckOutcome& checks, ReportRenderings& renderings,
                       ReportContent& content, LogWriter& log) {
  if (!renderings.live) {
    content.noPicturesReason = "浏览器引擎未能加载实时页面";
    logNoSnapshot(log, content.noPicturesReason);
    return;
  }
  const PagePicture& live = renderings.live->picture;
  const std::string& folder = job.captureFolder;
  content.livePicture = storePicture(folder, kLivePictureName, live);
  measureFloor(*services.offlineChecker, live, content);
  PictureOutcome copy = renderings.copyWithoutCheck;
  if (checks.throughPreview) copy = {checks.throughPreview->picture, {}};
  else if (services.settings.current()->offlineCheckOption) copy.whyNone = "本地预览检查没有完成";
  content.comparisons.push_back(
      compared(folder, "保存的网页", kCopyPictureName, kCopyMarksName, live, copy));
  content.snapshotPath = renderings.snapshotPath;
  if (content.snapshotPath.empty()) return;
  content.comparisons.push_back(compared(folder, "渲染快照", kSnapshotPictureName,
                                         kSnapshotMarksName, live, renderings.snapshot));
}

}  // namespace

std::string snapshotPathFor(const std::string& pagePath) {
  const std::size_t nameStart = pagePath.rfind('/') + 1;
  const std::size_t dot = pagePath.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) return pagePath + kSnapshotInfix;
  return pagePath.substr(0, dot) + kSnapshotInfix + pagePath.substr(dot);
}

void beginReport(const CaptureJob& job, const CaptureServices& services) {
  if (!services.settings.current()->reportOption || !engineInUse(services)) return;
  services.offlineChecker->beginLive(withScheme(job.pageAddress));
}

std::vector<std::function<void()>> reportPasses(CaptureJob& job, const CaptureServices& services,
                                                bool checkRuns, ReportRenderings& renderings,
                                                LogWriter& log) {
  renderings.wanted = services.settings.current()->reportOption && engineInUse(services) &&
                      !job.tally.savedPagePath.empty();
  if (!renderings.wanted) return {};
  OfflineChecker& checker = *services.offlineChecker;
  std::vector<std::function<void()>> passes;
  // The snapshot needs the live document: it is stored, and rendered, once the live page has
  // been awaited. Its line comes before the check's, which are logged once all passes ended.
  passes.emplace_back([&job, &services, &checker, &renderings, &log] {
    const std::string pageAddress = withScheme(job.pageAddress);
    renderings.live = awaitLive(checker, pageAddress, log);
    if (!renderings.live || stopRequested(services)) return;
    if (renderings.live->document.empty()) {
      logNoSnapshot(log, "浏览器引擎没有给出可以安全保存的渲染文档");
      return;
    }
    renderings.snapshotPath = storeSnapshot(job, pageAddress, renderings.live->document, log);
    if (renderings.snapshotPath.empty()) return;
    logCopyLoad(log, renderings.snapshotPath);
    renderings.snapshot = checker.renderStored(renderings.snapshotPath);
  });
  if (!checkRuns)
    passes.emplace_back([&job, &checker, &renderings, &log] {
      logCopyLoad(log, job.tally.savedPagePath);
      const std::optional<OfflineReport> copy =
          checker.checkThroughPreview(job.tally.savedPagePath, true);
      if (copy) renderings.copyWithoutCheck.picture = copy->picture;
      else renderings.copyWithoutCheck.whyNone = "浏览器引擎未能打开保存的网页";
    });
  return passes;
}

void endReport(const CaptureServices& services) {
  if (services.offlineChecker) services.offlineChecker->endLive();
}

std::string finishReport(CaptureJob& job, const CaptureServices& services,
                         const CheckOutcome& checks, ReportRenderings& renderings,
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
    compareRenderings(job, services, checks, renderings, content, log);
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

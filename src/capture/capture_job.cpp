#include "capture/capture_job.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "address/address_tools.h"
#include "capture/document_collection.h"
#include "capture/offline_check.h"
#include "capture/pattern_collection.h"
#include "capture/progress_reporter.h"
#include "capture/reanalysis.h"
#include "capture/report_step.h"
#include "capture/run_ahead.h"
#include "fetch/page_fetcher.h"
#include "fetch/transfer_pool.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "store/batch_download.h"
#include "store/fetch_ledger.h"
#include "store/local_view.h"
#include "store/page_save.h"

namespace qz {
namespace {

constexpr const char* kFolderFailureBox = "无法创建保存目录!";
constexpr const char* kFolderFailureCaption = "信息：";
constexpr const char* kFolderFailureLine = "无法创建保存目录!原因:目录编号超过了100、或磁盘操作权限不够!";

void writeSummary(const CaptureTally& tally, LogWriter& log) {
  log.add("文件总大小:" + formatSize(tally.totalBytes) + ",下载数:" +
              std::to_string(tally.downloadCount) + ",错误数:" + std::to_string(tally.errorCount),
          LogColour::Red);
  if (!tally.savedPagePath.empty())
    log.add("您要求下载的网页已被保存在 " + tally.savedPagePath, LogColour::Red);
  log.add("所有任务完成!", LogColour::Red);
}

// The collector of the mode in force when the materials are collected.
MaterialCollector& chooseCollector(const CaptureServices& services, PatternCollector& pattern,
                                   DocumentCollector& noDocument) {
  if (!services.settings.current()->preprocessOption) return pattern;
  return services.documentCollector ? *services.documentCollector : noDocument;
}

PoolOptions poolOptionsFor(const Settings& settings, bool oneAtATime) {
  PoolOptions options;
  options.limits.maxSeconds = settings.maxTransferSeconds;
  options.limits.maxBytes = std::int64_t{settings.maxMaterialMegabytes} << 20;
  options.limits.maxDecodedRatio = settings.maxDecodedRatio;
  options.perHost = oneAtATime ? 1 : settings.transfersPerHost;
  options.total = oneAtATime ? 1 : kMaxTransfersInFlight;
  return options;
}

// Stylesheets and scripts (modules too) are read into memory to be analysed.
bool isReadForAnalysis(const std::string& address) {
  return analysedKindOf(address) != AnalysedKind::None;
}

// Everything between the capture folder and the summary: the page, its materials, the
// re-analysis. Every transfer and every staged body ends with this function.
void captureInto(CaptureJob& job, const CaptureServices& services, ProgressLog& log,
                 const std::string& workingAddress, ProgressReporter& progress) {
  TransferPool pool(poolOptionsFor(*services.settings.current(), services.oneTransferAtATime),
                    services.stop);
  FetchLedger ledger(pool, job.captureFolder, !services.oneTransferAtATime);
  ledger.setMemoryReadRule(isReadForAnalysis, services.inMemoryLimit);
  StoreContext context{job.captureFolder, job.fileListPath, job.tally, log,
                       ledger,            services.settings, services.stop};
  context.progress = &progress;
  RunAhead runAhead(context, workingAddress);

  progress.enterStage(CaptureStage::Page);
  log.add("开始下载页面源代码 ", LogColour::Black);
  FetchResult page = ledger.body(workingAddress, services.inMemoryLimit, runAhead.pageArrival());
  // The text the capture reads ends at the first zero byte; cut in place, never copied.
  cutAtFirstZero(page.body);
  savePage(context, workingAddress, page);
  job.tally.stylesheetList.clear();
  job.tally.scriptList.clear();
  job.tally.recordedForReanalysis.clear();

  PatternCollector pattern;
  DocumentCollector noDocument(nullptr);
  progress.enterStage(CaptureStage::Materials);
  chooseCollector(services, pattern, noDocument).collect(page.body, workingAddress, context);
  runAhead.pageBatchesDone();

  progress.enterStage(CaptureStage::Stylesheets);
  reanalyseStylesheets(context);
  progress.enterStage(CaptureStage::Scripts);
  reanalyseScripts(context, workingAddress);
  // Once, after every pass, so that references found late are covered as well.
  if (services.settings.current()->localViewOption && !context.stopRequested())
    rewriteForLocalView(context, workingAddress, page.body);
}

}  // namespace

bool createCaptureFolder(CaptureJob& job, SettingsStore& settings, const std::string& folderStem,
                         std::string* whyNot) {
  for (int n = 1; n <= kMaxCaptureFolders; ++n) {
    const std::string root = withTrailingSeparator(settings.current()->saveRoot);
    settings.setSaveRoot(root);
    const std::string folder = root + folderStem + "_" + std::to_string(n);
    if (!createSingleDirectory(folder)) {
      if (whyNot) *whyNot = withErrnoText(folder);
      removeAbandonedStaging(withTrailingSeparator(folder));
      continue;
    }
    job.captureFolder = folder + "/";
    job.lastCaptureFolder = job.captureFolder;
    job.logFilePath = job.captureFolder + kLogFileName;
    job.fileListPath = job.captureFolder + kFileListName;
    return true;
  }
  return false;
}

bool runCapture(CaptureJob& job, const CaptureServices& services) {
  const auto started = std::chrono::steady_clock::now();
  ProgressLog log(&services.sink);
  services.sink.setDownloadEnabled(false);
  job.tally = CaptureTally{};

  const std::string workingAddress = withScheme(job.pageAddress);
  const std::string folderStem = replaceText(siteFolderStem(workingAddress), ":", "_");
  std::string whyNot;
  if (!createCaptureFolder(job, services.settings, folderStem, &whyNot)) {
    services.sink.showMessage(kFolderFailureBox, kFolderFailureCaption);
    log.add(kFolderFailureLine, LogColour::Black);
    log.add("原因: " + whyNot, LogColour::Grey);
    return false;
  }
  log.setLogFilePath(job.logFilePath);
  log.add("创建了本地保存目录  " + job.captureFolder, LogColour::Red);
  services.sink.showOpenFolderButton(job.lastCaptureFolder);

  // A stop request (the window closing, a signal) abandons the capture without its summary,
  // also when it arrives during the offline check.
  const auto stopped = [&] { return services.stop && services.stop->load(); };
  ProgressReporter progress(services.sink, job.tally);
  captureInto(job, services, log, workingAddress, progress);
  if (stopped()) return false;
  CheckOutcome checks;
  prepareReport(services);
  if (services.offlineChecker && services.settings.current()->offlineCheckOption &&
      !job.tally.savedPagePath.empty()) {
    progress.enterStage(CaptureStage::Check);
    if ((checks.fromDisk = services.offlineChecker->check(job.tally.savedPagePath)))
      logOfflineReport(*checks.fromDisk, log, OfflinePass::FromDisk);
    if (stopped()) return false;
    checks.throughPreview =
        services.offlineChecker->checkThroughPreview(job.tally.savedPagePath);
    if (checks.throughPreview)
      logOfflineReport(*checks.throughPreview, log, OfflinePass::ThroughPreview);
  }
  if (stopped()) return false;
  finishReport(job, services, checks, started, log);
  if (stopped()) return false;
  writeSummary(job.tally, log);
  progress.finish();
  services.sink.showOpenFolderButton(job.lastCaptureFolder);
  return true;
}

}  // namespace qz

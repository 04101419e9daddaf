#include "capture/capture_job.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "address/address_tools.h"
#include "capture/browser_cookies.h"
#include "capture/document_collection.h"
#include "capture/offline_check.h"
#include "capture/pattern_collection.h"
#include "capture/progress_reporter.h"
#include "capture/reanalysis.h"
#include "capture/passes_together.h"
#include "capture/report_step.h"
#include "capture/run_ahead.h"
#include "capture/site_pages.h"
#include "fetch/cookie_jar.h"
#include "fetch/page_fetcher.h"
#include "fetch/transfer_pool.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "store/batch_download.h"
#include "store/empty_folders.h"
#include "store/fetch_ledger.h"
#include "store/local_view.h"
#include "store/page_save.h"

namespace qz {
namespace {

// Connections set up to the first page's host while it is requested: enough for the
// stylesheets and scripts of a page's head, which start the longest chains, and few enough
// that a page with a single picture leaves little unused.
constexpr int kWarmConnections = 3;

// The settings' default and the fetcher's fallback are one language.
static_assert(std::string_view(kDefaultAcceptLanguage) == kDefaultRequestLanguage);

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

// The last line of a capture whose page (every start page) could not be stored: the summary's
// "所有任务完成!" says the work ended, this says it failed, and why.
void writePageFailure(const CaptureJob& job, const SitePages& pages, LogWriter& log) {
  if (!job.tally.savedPagePath.empty()) return;
  const std::string scheme = schemeOf(job.pageAddress);
  std::string why = pages.firstStartFailure();
  if (!scheme.empty() && asciiLower(scheme) != "http" && asciiLower(scheme) != "https")
    why = "不支持的协议 " + scheme + "://, 只能下载 http:// 和 https:// 的网页";
  log.add("网页未能下载: 原因 " + (why.empty() ? std::string("未知") : why), LogColour::Red);
}

// Why the page just handled was not stored, when it arrived: its store's failure line.
std::string lastFailureReason(const CaptureTally& tally) {
  if (tally.failures.empty() || tally.failuresNotKept > 0) return "未能保存";
  return tally.failures.back().reason;
}

// The user's own cookies (a cookies.txt named in the settings or on the command line), so that
// a capture can fetch what the user sees logged in. One line tells what was read.
void loadUsersCookies(const std::string& path, CookieJar& cookies, LogWriter& log) {
  if (path.empty()) return;
  const CookieFileReading reading = loadCookieFile(cookies, path);
  if (!reading.read) {
    log.add("无法读取Cookie文件 " + path, LogColour::Red);
    log.add("原因: " + reading.failureReason, LogColour::Grey);
    return;
  }
  std::string line = "读取了Cookie文件 " + path + " : " + std::to_string(reading.count.added) +
                     " 个Cookie";
  if (reading.count.expired > 0)
    line += ", " + std::to_string(reading.count.expired) + " 个已过期";
  if (reading.count.bad > 0) line += ", 跳过 " + std::to_string(reading.count.bad) + " 行无效内容";
  log.add(line, reading.count.bad > 0 ? LogColour::Orange : LogColour::Black);
}

void saveCookies(const std::string& path, const CookieJar& cookies, LogWriter& log) {
  if (path.empty()) return;
  std::string reason;
  if (saveCookieFile(cookies, path, reason)) {
    log.add("Cookie已保存到 " + path, LogColour::Black);
    return;
  }
  log.add("无法保存Cookie文件 " + path, LogColour::Red);
  log.add("原因: " + reason, LogColour::Grey);
}

// The engine's cookies (the login window's; in preprocessing mode those the page set) go into
// the capture's jar as they become known, so its requests carry what the engine's carried.
void takeBrowserCookies(BrowserCookies* offered, CookieJar& jar) {
  if (!offered) return;
  for (const BrowserCookie& cookie : offered->takeNew())
    jar.addNetscapeText(netscapeCookieLine(cookie));
}

// The collector of the mode in force when the materials are collected.
MaterialCollector& chooseCollector(const CaptureServices& services, PatternCollector& pattern,
                                   DocumentCollector& noDocument) {
  if (!services.settings.current()->preprocessOption) return pattern;
  return services.documentCollector ? *services.documentCollector : noDocument;
}

PoolOptions poolOptionsFor(const Settings& settings, bool oneAtATime, CookieJar& cookies) {
  PoolOptions options;
  options.session.cookies = &cookies;
  options.session.acceptLanguage = usableAcceptLanguage(settings.acceptLanguage);
  options.limits.maxSeconds = settings.maxTransferSeconds;
  options.limits.maxBytes = std::int64_t{settings.maxMaterialMegabytes} << 20;
  options.limits.maxDecodedRatio = settings.maxDecodedRatio;
  options.perHost = oneAtATime ? 1 : settings.transfersPerHost;
  options.total = oneAtATime ? 1 : kMaxTransfersInFlight;
  if (oneAtATime) options.streamsPerHost = options.totalStreams = 1;
  // The page's materials want the host's connections at once, the moment it has arrived.
  options.warmConnections = oneAtATime ? 0 : std::min(options.perHost - 1, kWarmConnections);
  return options;
}

// Stylesheets and scripts (modules too) are read into memory to be analysed.
bool isReadForAnalysis(const std::string& address) {
  return analysedKindOf(address) != AnalysedKind::None;
}

// The start pages as the capture requests them, the typed one that names the folder first.
std::vector<std::string> startAddressesOf(const CaptureJob& job) {
  std::vector<std::string> addresses{withScheme(job.pageAddress)};
  for (const std::string& typed : job.morePages) addresses.push_back(withScheme(typed));
  return addresses;
}

// The browser's document shows the first page; another page is read by pattern unless the
// collector can bring it into its document.
MaterialCollector& collectorForPage(const CaptureServices& services, const QueuedPage& page,
                                    PatternCollector& pattern, DocumentCollector& noDocument,
                                    LogWriter& log) {
  MaterialCollector& chosen = chooseCollector(services, pattern, noDocument);
  if (page.number <= 1 || &chosen == &pattern) return chosen;
  if (services.documentCollector &&
      services.documentCollector->openPage(page.address, services.stop))
    return chosen;
  log.add("预处理: 此页面未在浏览器中打开, 按源代码分析", LogColour::Grey);
  return pattern;
}

// One page: the page itself, its materials, the re-analysis, and the pages its links lead to
// queued. The transfers go through the capture's one ledger.
void capturePage(CaptureJob& job, const CaptureServices& services, StoreContext& context,
                 SitePages& pages, const QueuedPage& queued, ProgressReporter& progress) {
  const std::string& workingAddress = queued.address;
  // Until its head is read, the page names its materials under the default referrer policy.
  context.page = NamedBy{workingAddress, kDefaultReferrerPolicy, workingAddress};
  RunAhead runAhead(context, workingAddress);
  const CaptureTally& tally = job.tally;
  CapturedPageFigures figures{workingAddress, {}, queued.depth, queued.isStart,
                              tally.downloadCount, tally.errorCount, tally.totalBytes};

  progress.enterStage(CaptureStage::Page);
  context.log.add("开始下载页面源代码 ", LogColour::Black);
  FetchResult page = context.ledger.body(workingAddress, services.inMemoryLimit,
                                         runAhead.pageArrival(), pageRequestHeaders(queued));
  // The text the capture reads ends at the first zero byte; cut in place, never copied.
  cutAtFirstZero(page.body);
  context.page = namedByPage(workingAddress, page.body);
  const SitePages::Answer answer{context.ledger.contentTypeOf(workingAddress),
                                 context.ledger.finalAddressOf(workingAddress)};
  if (!pages.admits(queued, page, answer, context.log)) return;
  job.tally.savedPagePath.clear();
  savePage(context, workingAddress, page);
  pages.stored(queued, job.tally.savedPagePath);
  if (queued.isStart && job.tally.savedPagePath.empty())
    pages.startFailed(page.received ? lastFailureReason(job.tally) : page.failureReason);
  // A full disk: what this page names could not be kept either.
  if (context.stopRequested()) return;
  job.tally.stylesheetList.clear();
  job.tally.scriptList.clear();

  progress.enterStage(CaptureStage::Materials);
  PatternCollector pattern;
  DocumentCollector noDocument(nullptr);
  collectorForPage(services, queued, pattern, noDocument, context.log)
      .collect(page.body, workingAddress, context);
  runAhead.pageBatchesDone();
  // Before the re-analysis, so that the linked pages' transfers run while it goes on; after
  // the page's own materials, whose transfers are not held up behind them.
  if (!job.tally.savedPagePath.empty()) pages.follow(queued, page.body, context);

  progress.enterStage(CaptureStage::Stylesheets);
  reanalyseStylesheets(context, runAhead.extractions());
  progress.enterStage(CaptureStage::Scripts);
  reanalyseScripts(context, workingAddress, runAhead.extractions());

  figures.path = tally.savedPagePath;
  figures.downloads = tally.downloadCount - figures.downloads;
  figures.errors = tally.errorCount - figures.errors;
  figures.bytes = tally.totalBytes - figures.bytes;
  job.pageFigures.push_back(std::move(figures));
}

// Once, after every page and pass, so that references found late are covered as well, and
// every link between two stored pages leads to the stored page.
void rewriteStoredPages(StoreContext& context, const SitePages& pages,
                        const CaptureServices& services) {
  std::vector<std::pair<std::string, std::string>> stored;
  for (const StoredPage& page : pages.storedPages()) {
    context.tally.localFileOf.emplace(page.address, page.path);
    stored.emplace_back(page.address, page.path);
  }
  rewriteStylesheetsForLocalView(context);
  // Each page as fetched, read back from where the ledger keeps it.
  const auto textOf = [&](const std::string& address) -> std::optional<std::string> {
    FetchResult text = context.ledger.body(address, services.inMemoryLimit);
    if (!text.received) return std::nullopt;
    cutAtFirstZero(text.body);
    return std::move(text.body);
  };
  // In a capture of several pages, a link to a page left out still leads to it online.
  rewritePagesForLocalView(context, stored, textOf,
                           pages.several() ? LinksNotStored::MadeAbsolute : LinksNotStored::Kept);
}

// Everything between the capture folder and the summary: every page, its materials, the
// re-analysis. Every transfer and every staged body ends with this function.
void captureInto(CaptureJob& job, const CaptureServices& services, ProgressLog& log,
                 SitePages& pages, ProgressReporter& progress, CookieJar& cookies) {
  TransferPool pool(
      poolOptionsFor(*services.settings.current(), services.oneTransferAtATime, cookies),
      services.stop);
  FetchLedger ledger(pool, job.captureFolder, !services.oneTransferAtATime);
  // Pages are read into memory as well, also those whose transfers run ahead.
  ledger.setMemoryReadRule(
      [&pages](const std::string& address) {
        return isReadForAnalysis(address) || pages.isPage(address);
      },
      services.inMemoryLimit);
  ledger.setUrgentRule(isReadForAnalysis);
  StoreContext context{job.captureFolder, job.fileListPath, job.tally, log,
                       ledger,            services.settings, services.stop};
  context.progress = &progress;

  pages.prefetchWaiting(ledger);
  pages.prefetchRobots(ledger);
  while (const std::optional<QueuedPage> page = pages.next(log)) {
    if (context.stopRequested()) return;
    if (pages.several())
      progress.enterPage(static_cast<std::int64_t>(page->number),
                         static_cast<std::int64_t>(pages.pagesKnown()));
    takeBrowserCookies(services.browserCookies, cookies);
    capturePage(job, services, context, pages, *page, progress);
  }
  if (services.settings.current()->localViewOption && !context.stopRequested())
    rewriteStoredPages(context, pages, services);
  job.tally.savedPagePath = pages.firstStoredStart();
  // The page is as it will stay: it may be looked at while the check and report go on.
  if (!job.tally.savedPagePath.empty() && !context.stopRequested())
    services.sink.showStoredPage(job.tally.savedPagePath);
}

// The last line of a stopped capture: it says so, with what the capture had done by then in
// the summary's words, so that a log file read later never passes for a whole capture.
std::string stoppedLine(const CaptureTally& tally) {
  return "已停止: 捕获未完成 (文件总大小:" + formatSize(tally.totalBytes) + ",下载数:" +
         std::to_string(tally.downloadCount) + ",错误数:" + std::to_string(tally.errorCount) +
         ")";
}

}  // namespace

bool createCaptureFolder(CaptureJob& job, SettingsStore& settings, const std::string& folderStem,
                         std::string* whyNot) {
  for (int n = 1; n <= kMaxCaptureFolders; ++n) {
    // Absolute once, for the window as for the command line: the check and the report open
    // the copy from folders of their own.
    const std::string root = withTrailingSeparator(absolutePath(settings.current()->saveRoot));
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
  job.pageFigures.clear();

  const std::vector<std::string> startAddresses = startAddressesOf(job);
  const std::string& workingAddress = startAddresses.front();
  const std::string folderStem = replaceText(siteFolderStem(workingAddress), ":", "_");
  std::string whyNot;
  if (!createCaptureFolder(job, services.settings, folderStem, &whyNot)) {
    services.sink.showMessage(kFolderFailureBox, kFolderFailureCaption);
    log.add(kFolderFailureLine, LogColour::Black);
    log.add("原因: " + whyNot, LogColour::Grey);
    return false;
  }
  log.setLogFilePath(job.logFilePath);
  log.setByteLimit(services.logByteLimit);
  log.add("创建了本地保存目录  " + job.captureFolder, LogColour::Red);
  services.sink.showOpenFolderButton(job.lastCaptureFolder);

  // A stop request (the stop button, the window closing, a signal) ends the capture without
  // its summary, also when it arrives during the offline check or the report; the report is
  // still written, marked as incomplete, and the last line says the capture was stopped.
  const auto stopped = [&] { return services.stop && services.stop->load(); };
  SitePages pages(*services.settings.current(), startAddresses);
  ProgressReporter progress(services.sink, job.tally);
  // The live page the report shows may load beside the capture (the checker decides: the
  // engine's own loads it when the report first asks for it); it is closed however the run
  // ends.
  beginReport(job, services);
  struct LivePageClosed {
    const CaptureServices& services;
    ~LivePageClosed() { endReport(services); }
  } livePageClosed{services};
  // One jar for every transfer of the capture, all its pages included.
  CookieJar ownCookies;
  CookieJar& cookies = services.cookieJar ? *services.cookieJar : ownCookies;
  loadUsersCookies(services.settings.current()->cookiesFile, cookies, log);
  takeBrowserCookies(services.browserCookies, cookies);
  captureInto(job, services, log, pages, progress, cookies);
  saveCookies(services.saveCookiesTo, cookies, log);
  // Folders made for files that then failed (a full disk) are no part of the copy.
  const std::size_t emptyFolders = removeEmptyFoldersBelow(job.captureFolder);
  if (emptyFolders > 0)
    log.add("删除了 " + std::to_string(emptyFolders) + " 个空目录", LogColour::Grey);
  // On a full disk neither a check nor a report can be written: the summary ends it.
  const bool diskFull = job.tally.diskFull;
  // The report shows the first stored start page: its passes and pictures. The report's own
  // renderings go with the check's passes, run side by side where the checker allows it.
  CheckOutcome checks;
  ReportRenderings renderings;
  const bool goOn = !stopped() && !diskFull;
  const bool checkRuns = goOn && services.offlineChecker &&
                         services.settings.current()->offlineCheckOption;
  std::vector<std::function<void()>> reportWork;
  if (goOn) reportWork = reportPasses(job, services, checkRuns, renderings, log);
  if (checkRuns) {
    progress.enterStage(CaptureStage::Check);
    PagesToCheck toCheck{pages.storedPages(), pages.several(), job.tally.savedPagePath,
                         renderings.wanted, std::move(reportWork)};
    checkStoredPagesOffline(toCheck, *services.offlineChecker, log, services.stop, checks);
  } else if (!reportWork.empty()) {
    runPassesTogether(reportWork, kPassesAtOnce, services.offlineChecker->passesRunTogether(),
                      services.stop);
  }
  if (!diskFull) {
    if (services.settings.current()->reportOption) progress.enterStage(CaptureStage::Report);
    finishReport(job, services, checks, renderings, started, log);
  }
  log.endLimit();
  if (stopped()) {
    log.add(stoppedLine(job.tally), LogColour::Red);
    progress.stopped();
    return false;
  }
  pages.logTotals(log);
  writeSummary(job.tally, log);
  writePageFailure(job, pages, log);
  progress.finish();
  services.sink.showOpenFolderButton(job.lastCaptureFolder);
  return true;
}

}  // namespace qz

/*
 * Decides, for a capture of several pages, which page comes next, whether a fetched page is kept
 * and which links lead further, then checks the stored pages offline. SitePages wraps a PageQueue:
 * the job takes pages from next(), passes each answer through admits(), reports the path to
 * stored() and hands the text to follow(). follow() queues same-site links and frames and starts
 * their transfers through the ledger. It consults each site's robots.txt once, cached per site.
 * checkStoredPagesOffline runs two passes per stored page side by side, then logs them in page
 * order.
 */
#include "capture/site_pages.h"

#include "address/request_key.h"
#include "capture/offline_check.h"
#include "capture/passes_together.h"
#include "settings/settings_store.h"
#include "store/fetch_ledger.h"

namespace qz {
namespace {

// A robots.txt is read up to kMaxRobotsBytes; its transfer may run somewhat past that so
// that a slightly longer file still yields its first part rather than nothing.
constexpr std::size_t kRobotsTransferLimit = 4 * kMaxRobotsBytes;
// A robots.txt is consulted, not stored: a server that trickles it must not hold the capture
// for as long as a material may take.
constexpr long kRobotsSeconds = 10;

// The rules a robots.txt answer gives, by the convention crawlers keep: a file read is
// obeyed; a server error (5xx) says the site cannot tell what it allows, so no link of it is
// followed; any other failure (no file, no answer, a redirect loop, a limit) sets no rules.
// One line says which it was.
RobotsRules rulesFromAnswer(const std::string& address, const FetchResult& robots, long status,
                            LogWriter& log) {
  // A body that arrived is obeyed whatever else the answer says; the status is looked at only when
  // nothing was received.
  if (robots.received) {
    log.add("robots.txt 已读取, 按其规则跟随链接 " + address, LogColour::Grey);
    return RobotsRules::parse(robots.body);
  }
  const std::string why = robots.failureReason.empty() ? "未知" : robots.failureReason;
  // For example, a 503 answer refuses every link of the site, while a 404 or a timeout sets no
  // rules and allows them all.
  if (status >= 500 && status <= 599) {
    log.add("robots.txt 服务器错误 (" + why + "), 不跟随此站点的链接 " + address,
            LogColour::Orange);
    return RobotsRules::refusingAll();
  }
  log.add("robots.txt 无法读取 (" + why + "), 允许所有链接 " + address, LogColour::Grey);
  return RobotsRules();
}

}  // namespace

// The queue and this class take the same depth and cap, so the queue decides what fits and this
// class only counts and reports.
SitePages::SitePages(const Settings& settings, const std::vector<std::string>& startAddresses)
    : queue_(settings.followDepth(), static_cast<std::size_t>(settings.maxPages)),
      maxDepth_(settings.followDepth()),
      maxPages_(static_cast<std::size_t>(settings.maxPages)),
      obeyRobots_(settings.robotsOption) {
  for (const std::string& address : startAddresses)
    if (!queue_.addStart(address)) ++startsLeftOut_;
  startCount_ = startAddresses.size();
}

// A depth above zero counts as several even with one start page, since links may add pages;
// known() grows as follow() queues pages.
bool SitePages::several() const { return maxDepth_ > 0 || startCount_ > 1 || queue_.known() > 1; }

std::optional<QueuedPage> SitePages::next(LogWriter& log) {
  std::optional<QueuedPage> page = queue_.next();
  // N is queue_.known() at this moment, so it can rise from one page to the next as links are
  // found.
  if (page && several())
    log.add("开始下载第 " + std::to_string(page->number) + "/" + std::to_string(queue_.known()) +
                " 个页面 " + page->address,
            LogColour::Red);
  return page;
}

bool SitePages::isKnownPage(const std::string& address) const {
  // Compared by request key, so two spellings of the same request count as one page.
  return queue_.knows(address) || redirectTargets_.count(requestKey(address)) > 0;
}

bool SitePages::redirectsToKnownPage(const QueuedPage& page, const std::string& finalAddress,
                                     LogWriter& log) {
  if (finalAddress.empty()) return false;
  std::string key = requestKey(finalAddress);
  // A redirect that ends at the page's own request key is treated as no redirect at all.
  if (key == requestKey(page.address)) return false;
  // An unknown target is remembered, so a later page redirecting to it, or a link to it, is taken
  // as already known. For example, if A redirects to C, a page D that also ends at C is passed
  // over.
  if (!isKnownPage(finalAddress)) {
    redirectTargets_.insert(std::move(key));
    return false;
  }
  ++redirectedToKnown_;
  log.add("重定向到已有的页面, 不再保存 " + page.address, LogColour::Grey);
  log.add("原因: 重定向到 " + finalAddress, LogColour::Grey);
  return true;
}

bool SitePages::admits(const QueuedPage& page, const FetchResult& fetched, const Answer& answer,
                       LogWriter& log) {
  // The redirect test comes before the start-page exemption, so a start page redirecting to a
  // known page is dropped too. It only applies when a body was received.
  if (fetched.received && redirectsToKnownPage(page, answer.finalAddress, log)) return false;
  const std::string& contentType = answer.contentType;
  // Start pages and failed fetches go on regardless of content type; only a linked page with a
  // non-HTML type is counted and dropped.
  if (page.isStart || !fetched.received || isHtmlContentType(contentType)) return true;
  ++notHtml_;
  log.add("不是网页, 不作为页面保存 " + page.address, LogColour::Grey);
  log.add("原因: 内容类型 " + (contentType.empty() ? std::string("未知") : contentType),
          LogColour::Grey);
  return false;
}

RequestHeaders pageRequestHeaders(const QueuedPage& page) {
  RequestHeaders headers;
  headers.kind = RequestKind::Document;
  headers.referrer = page.referrer;
  return headers;
}

void SitePages::stored(const QueuedPage& page, const std::string& path) {
  // An empty path records nothing, so stored_ and firstStoredStart() only see pages that reached
  // disk.
  if (!path.empty()) stored_.push_back({page.address, path, page.isStart});
}

const RobotsRules& SitePages::robotsFor(const std::string& site, StoreContext& context) {
  const auto known = robotsOfSite_.find(site);
  // Each site's rules are fetched once; the reference returned stays valid because unordered_map
  // keeps elements in place when it grows.
  if (known != robotsOfSite_.end()) return known->second;
  const std::string address = site + "/robots.txt";
  // The transfer is bounded in both size and time by the constants above, so a large or slow
  // robots.txt cannot hold the capture.
  const FetchResult robots =
      context.ledger.boundedBody(address, kRobotsTransferLimit, kRobotsSeconds);
  RobotsRules rules =
      rulesFromAnswer(address, robots, context.ledger.statusOf(address), context.log);
  return robotsOfSite_.emplace(site, std::move(rules)).first->second;
}

void SitePages::follow(const QueuedPage& page, std::string_view pageText, StoreContext& context) {
  // Frames are tested first because links never fit where frames do not. When no frame fits at
  // this depth, nothing is walked at all.
  if (!queue_.hasRoomFor(PageLinkKind::Frame, page.depth)) return;
  // When links no longer fit, only frames are still queued from this page.
  const bool linksWanted = queue_.hasRoomFor(PageLinkKind::Link, page.depth);
  const std::shared_ptr<const Settings> settings = context.settings.current();
  const auto isSkipped = [&](const std::string& suffix) {
    return isSkippedSuffix(*settings, suffix);
  };
  forEachSameSiteLink(pageText, page.address, [&](const PageLink& link) {
    // Answers false once a stop is requested or the queue has no room left.
    if (context.stopRequested() || !queue_.hasRoomFor(PageLinkKind::Frame, page.depth))
      return false;
    if (link.kind == PageLinkKind::Link && !linksWanted) return true;
    // Pages already known and addresses whose suffix is skipped are passed over before any
    // robots.txt is fetched.
    if (isKnownPage(link.address) || !mayBePage(link.address, isSkipped)) return true;
    // Frames are part of the page that shows them, as its materials are.
    if (link.kind == PageLinkKind::Link && obeyRobots_ && refusedByRobots(link.address, context))
      return true;
    // Its transfer may run while this page's materials are still being stored. It is asked
    // for as a browser follows the link (or loads the frame) from this page.
    const std::string referrer =
        requestHeadersFor(link.address, context.page, RequestKind::Document).referrer;
    // The page just offered is read back as the last waiting page, and its transfer starts at once
    // with the headers it will be fetched with.
    if (queue_.offer(link, page.depth, referrer))
      context.ledger.prefetch(link.address, 0, pageRequestHeaders(queue_.waiting().back()));
    return true;
  }, linksWanted);
}

// A refusal is remembered (as many as the cap: memory stays bounded), so an address linked
// again is neither judged nor counted again.
bool SitePages::refusedByRobots(const std::string& address, StoreContext& context) {
  std::string key = requestKey(address);
  // A remembered refusal answers without asking the rules again.
  if (refusedByRobots_.count(key)) return true;
  if (robotsFor(siteOf(address), context).allows(pathAndQueryOf(address))) return false;
  // Past maxPages_ refusals, a refusal is still returned but not remembered; logTotals then
  // reports the count as a lower bound.
  if (refusedByRobots_.size() < maxPages_) refusedByRobots_.insert(std::move(key));
  return true;
}

void SitePages::prefetchRobots(FetchLedger& ledger) const {
  // Nothing is fetched ahead when links are never followed (depth 0) or robots rules are off. Only
  // start pages' sites are named, skipping any whose site part is empty.
  if (maxDepth_ == 0 || !obeyRobots_) return;
  for (const QueuedPage& page : queue_.waiting())
    if (page.isStart && !siteOf(page.address).empty())
      ledger.prefetch(siteOf(page.address) + "/robots.txt", kRobotsTransferLimit, {},
                      kRobotsSeconds);
}

void SitePages::prefetchWaiting(FetchLedger& ledger) const {
  // Uses the same headers as follow(), so the later request matches the transfer started here.
  for (const QueuedPage& page : queue_.waiting())
    ledger.prefetch(page.address, 0, pageRequestHeaders(page));
}

std::string SitePages::firstStoredStart() const {
  for (const StoredPage& page : stored_)
    if (page.isStart) return page.path;
  return {};
}

void SitePages::logTotals(LogWriter& log) const {
  if (!several()) return;
  log.add("一共保存了 " + std::to_string(stored_.size()) + " 个页面 (共 " +
              std::to_string(queue_.taken()) + " 个页面地址)",
          LogColour::Red);
  if (startsLeftOut_ > 0)
    log.add(std::to_string(startsLeftOut_) + " 个起始页面重复或超出页面上限, 未下载",
            LogColour::Grey);
  if (redirectedToKnown_ > 0)
    log.add(std::to_string(redirectedToKnown_) + " 个页面重定向到已有的页面, 未重复保存",
            LogColour::Grey);
  if (notHtml_ > 0)
    log.add(std::to_string(notHtml_) + " 个链接不是网页, 未作为页面保存", LogColour::Grey);
  // When the set is full (size equal to maxPages_), the count is written with "以上" ("or more"),
  // because further refusals were not kept.
  if (!refusedByRobots_.empty())
    log.add("robots.txt 不允许的页面 " + std::to_string(refusedByRobots_.size()) +
                (refusedByRobots_.size() >= maxPages_ ? " 个以上" : " 个") + ", 未下载",
            LogColour::Grey);
}

namespace {

// Sums the reports of one pass over all pages checked in it.
struct PassTotals {
  long loaded = 0, failed = 0, online = 0;
  void add(const OfflineReport& report) {
    loaded += report.loaded;
    failed += report.failedCount;
    online += report.onlineCount;
  }
};

void logPassTotals(const char* heading, std::size_t pages, const PassTotals& totals,
                   LogWriter& log) {
  // The line turns red as soon as any file failed or still points at the network.
  log.add(std::string(heading) + std::to_string(pages) + " 个页面, 加载 " +
              std::to_string(totals.loaded) + " 个文件, 失败 " + std::to_string(totals.failed) +
              " 个, 仍指向网络 " + std::to_string(totals.online) + " 个",
          totals.failed || totals.online ? LogColour::Red : LogColour::Black);
}

}  // namespace

bool checkStoredPagesOffline(const PagesToCheck& toCheck, OfflineChecker& checker,
                             LogWriter& log, const std::atomic<bool>* stop,
                             CheckOutcome& reported) {
  // A null stop pointer means the check cannot be stopped.
  const auto stopped = [&] { return stop && stop->load(); };
  const std::vector<StoredPage>& pages = toCheck.pages;
  const bool several = toCheck.several;
  // Each page gets its own outcome slot, and each closure writes a different field of it, so the
  // passes can run at once without sharing a result.
  std::vector<CheckOutcome> outcomes(pages.size());
  std::vector<std::function<void()>> passes;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string& path = pages[i].path;
    // Pictures cost a rendering each: only the reported page's preview pass takes one.
    const bool picture = toCheck.picturesWanted && path == toCheck.reportedPath;
    // The closures hold references to the page path and the outcomes vector. Both live until
    // runPassesTogether returns below.
    passes.emplace_back([&checker, &outcomes, &path, i] { outcomes[i].fromDisk = checker.check(path); });
    passes.emplace_back([&checker, &outcomes, &path, picture, i] {
      outcomes[i].throughPreview = checker.checkThroughPreview(path, picture);
    });
  }
  // The report's own passes run in the same batch, so the engine is shared between them and the
  // check.
  passes.insert(passes.end(), toCheck.alongside.begin(), toCheck.alongside.end());
  runPassesTogether(passes, kPassesAtOnce, checker.passesRunTogether(), stop);
  // After a stop nothing is logged and `reported` is left as it was.
  if (stopped()) return false;

  PassTotals fromDisk, throughPreview;
  std::size_t checked = 0, previewed = 0;
  // Logging happens only after every pass is done, so the lines come in page order whatever order
  // the passes finished in.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (several)
      log.add("离线检查第 " + std::to_string(i + 1) + "/" + std::to_string(pages.size()) +
                  " 个页面 " + pages[i].path,
              LogColour::Black);
    const CheckOutcome& outcome = outcomes[i];
    // A pass that produced no report is neither logged nor counted in the totals.
    if (outcome.fromDisk) {
      logOfflineReport(*outcome.fromDisk, log, OfflinePass::FromDisk);
      fromDisk.add(*outcome.fromDisk);
      ++checked;
    }
    if (outcome.throughPreview) {
      logOfflineReport(*outcome.throughPreview, log, OfflinePass::ThroughPreview);
      throughPreview.add(*outcome.throughPreview);
      ++previewed;
    }
    // The reported page is matched by path; its outcome is copied out with both passes.
    if (pages[i].path == toCheck.reportedPath) reported = outcomes[i];
  }
  if (several && checked > 0) logPassTotals("离线检查合计: ", checked, fromDisk, log);
  if (several && previewed > 0) logPassTotals("本地预览检查合计: ", previewed, throughPreview, log);
  return true;
}

}  // namespace qz

#pragma once
// Several pages in one capture: which page comes next, whether a page reached by a link is
// captured at all (an HTML answer, the site's robots.txt), the links of each stored page that
// lead further, and what the capture tells about its pages at the end. The job calls the one
// body it has for a page once per page; everything that knows of more than one page is here.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "capture/offline_check.h"
#include "capture/page_queue.h"
#include "fetch/page_fetcher.h"
#include "links/robots_rules.h"
#include "store/capture_record.h"

namespace qz {

struct Settings;
class FetchLedger;

// What the request of a page sends: a document is asked for, with the Referer of the page
// that links it (none for a start page). Pages are all of one site or typed by the user, so
// they carry the cookies.
RequestHeaders pageRequestHeaders(const QueuedPage& page);

struct StoredPage {
  std::string address;
  std::string path;
  bool isStart = false;
};

class SitePages {
 public:
  // The start pages in the order given (absolute addresses); each once, up to the page cap.
  SitePages(const Settings& settings, const std::vector<std::string>& startAddresses);

  // True when the capture has, or may come to have, more than one page: then each page's
  // lines begin with one naming it and the summary counts the pages.
  bool several() const;

  // The next page, after logging "开始下载第 i/N 个页面 URL" when several (N: the pages known so
  // far, those captured and those waiting).
  std::optional<QueuedPage> next(LogWriter& log);

  // A page reached by a link is captured only when it was answered as an HTML document;
  // another answer is logged and passed over. Start pages and failed fetches always go on
  // (the page store reports the failure).
  bool admits(const QueuedPage& page, const FetchResult& fetched, const std::string& contentType,
              LogWriter& log);

  // The page was stored at `path` (or not: `path` empty, nothing is recorded).
  void stored(const QueuedPage& page, const std::string& path);

  // Queues the pages the stored page's links and frames lead to, as far as depth and cap
  // allow, and names them to the ledger ahead of need; the site's robots.txt is fetched (once per site, through the capture's ledger)
  // when a link is to be followed and robots rules are on.
  void follow(const QueuedPage& page, std::string_view pageText, StoreContext& context);

  // Whether the address is one of the capture's pages, captured or waiting.
  bool isPage(const std::string& address) const { return queue_.knows(address); }

  // Names the pages waiting now to the ledger, so their transfers can run ahead.
  void prefetchWaiting(FetchLedger& ledger) const;
  // When links will be followed by robots rules: names the start sites' robots.txt to the
  // ledger, so that it has arrived when the first link is judged.
  void prefetchRobots(FetchLedger& ledger) const;

  const std::vector<StoredPage>& storedPages() const { return stored_; }
  // The first start page that was stored: the one the summary names.
  std::string firstStoredStart() const;

  // "一共保存了 N 个页面" and what was passed over, when several.
  void logTotals(LogWriter& log) const;

 private:
  const RobotsRules& robotsFor(const std::string& site, StoreContext& context);
  bool refusedByRobots(const std::string& address, StoreContext& context);

  PageQueue queue_;
  std::size_t startCount_ = 0;
  int maxDepth_;
  std::size_t maxPages_;
  bool obeyRobots_;
  std::unordered_map<std::string, RobotsRules> robotsOfSite_;
  std::vector<StoredPage> stored_;
  std::size_t startsLeftOut_ = 0;  // repeated, or past the cap
  std::size_t notHtml_ = 0;
  std::unordered_set<std::string> refusedByRobots_;  // request keys, at most maxPages_
};

struct PagesToCheck {
  const std::vector<StoredPage>& pages;
  bool several = false;
  // The page the capture report shows: its passes are kept, and take pictures when wanted.
  std::string reportedPath;
  bool picturesWanted = false;
};

// The offline check of every stored page in turn, then (for several pages) the totals of
// each pass; `reported` gets the reported page's passes. Returns false when a stop was
// requested during it.
bool checkStoredPagesOffline(const PagesToCheck& toCheck, OfflineChecker& checker,
                             LogWriter& log, const std::atomic<bool>* stop,
                             CheckOutcome& reported);

}  // namespace qz

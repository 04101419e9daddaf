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
  // (the page store reports the failure). A page is known by where its redirects ended as
  // well: one whose answer came from a page of this capture (captured, waiting, or reached
  // before by another redirect) is that page, and is logged and passed over, start page or
  // not, so that pages redirecting in a cycle store one file, not one per link.
  struct Answer {
    std::string contentType;
    std::string finalAddress;  // empty: as requested
  };
  bool admits(const QueuedPage& page, const FetchResult& fetched, const Answer& answer,
              LogWriter& log);

  // The page was stored at `path` (or not: `path` empty, nothing is recorded).
  void stored(const QueuedPage& page, const std::string& path);
  // A start page could not be stored, for `reason`; the first such reason is kept.
  void startFailed(const std::string& reason) {
    if (firstStartFailure_.empty()) firstStartFailure_ = reason;
  }
  const std::string& firstStartFailure() const { return firstStartFailure_; }

  // Queues the pages the stored page's links and frames lead to, as far as depth and cap
  // allow, and names them to the ledger ahead of need; the site's robots.txt is fetched (once per site, through the capture's ledger)
  // when a link is to be followed and robots rules are on.
  void follow(const QueuedPage& page, std::string_view pageText, StoreContext& context);

  // The pages known so far: captured, being captured and waiting.
  std::size_t pagesKnown() const { return queue_.known(); }

  // Whether the address is one of the capture's pages, captured or waiting.
  bool isPage(const std::string& address) const { return queue_.knows(address); }
  // ... or where the redirects of one of them ended.
  bool isKnownPage(const std::string& address) const;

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
  bool redirectsToKnownPage(const QueuedPage& page, const std::string& finalAddress,
                            LogWriter& log);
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
  // Request keys of where the redirects of taken pages ended, when not at the page asked for
  // (at most one per page taken), and how many pages were passed over for redirecting to a
  // page already known.
  std::unordered_set<std::string> redirectTargets_;
  std::size_t redirectedToKnown_ = 0;
  std::string firstStartFailure_;
};

struct PagesToCheck {
  const std::vector<StoredPage>& pages;
  bool several = false;
  // The page the capture report shows: its passes are kept, and its preview pass takes the
  // copy's picture when wanted.
  std::string reportedPath;
  bool picturesWanted = false;
  // Further passes of the engine run beside the check's (the report's own renderings).
  std::vector<std::function<void()>> alongside;
};

// The offline check of every stored page, both passes of a page side by side and a few pages
// at once (kPassesAtOnce engine pages, when the checker allows), then its lines in page
// order as one page after another would have logged them, and (for several pages) the totals
// of each pass; `reported` gets the reported page's passes. Returns false when a stop was
// requested during it.
bool checkStoredPagesOffline(const PagesToCheck& toCheck, OfflineChecker& checker,
                             LogWriter& log, const std::atomic<bool>* stop,
                             CheckOutcome& reported);

}  // namespace qz

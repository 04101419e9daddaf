#pragma once
// When a page being loaded has gone quiet: its document is complete, no request it made is
// still awaited, and nothing happened for a while. Times are handed in, so the rule itself
// never looks at a clock and its callers decide what "now" is.
//
// Only starts are seen for certain (the request interceptor); ends are seen when the page
// reports the finished resource (a performance entry under the same address). A request whose
// end is never reported (it failed before any response, a worker made it, a redirect changed
// its address) counts as ended once it has been awaited for kUnseenEndLimit, so one such
// request costs that much waiting at most; the caller's own upper bound still holds for a page
// that keeps asking for more.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qz {

class QuietRule {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = Clock::duration;

  // Nothing started or ended for this long: the page is quiet.
  static constexpr Duration kQuietPeriod = std::chrono::milliseconds(500);
  // The same for a page that says nothing of its own is pending (no short timer, animation
  // frame, worker, ...): long enough for the end of one request to lead to the start of the
  // next (its handler runs, the engine reports the new request).
  static constexpr Duration kIdleQuietPeriod = std::chrono::milliseconds(100);
  static constexpr Duration kUnseenEndLimit = std::chrono::milliseconds(1500);
  // More awaited requests than this and the rule gives up: the page never counts as quiet,
  // and the caller's upper bound decides.
  static constexpr std::size_t kMaxAwaited = 10000;

  // A (new) document started loading; it is not complete until documentComplete.
  void documentLoading(Clock::time_point now);
  void documentComplete(Clock::time_point now);
  // A request whose end is awaited, under its address.
  void requestStarted(const std::string& address, Clock::time_point now);
  // Something finished under `address`: every awaited request of that address has ended.
  void requestEnded(const std::string& address, Clock::time_point now);
  // Anything else that may make the page ask for more (a request not awaited, a scroll).
  void activity(Clock::time_point now);

  // Complete, nothing awaited, and quiet for kQuietPeriod. Drops requests whose end was never
  // seen once they reach kUnseenEndLimit, counting that moment as their end.
  bool quiet(Clock::time_point now);
  // As quiet, over kIdleQuietPeriod: quiet enough to ask the page whether anything of its own
  // is still pending.
  bool quietIfIdle(Clock::time_point now);

  std::size_t awaited() const { return awaited_.size(); }
  // The distinct addresses whose requests are still awaited, in address order.
  std::vector<std::string> awaitedAddresses() const;

 private:
  void noteActivity(Clock::time_point when);
  void dropUnseenEnds(Clock::time_point now);
  bool quietFor(Duration period, Clock::time_point now);

  bool complete_ = false;
  bool overwhelmed_ = false;
  bool anyActivity_ = false;
  Clock::time_point lastActivity_{};
  std::multimap<std::string, Clock::time_point> awaited_;
};

}  // namespace qz

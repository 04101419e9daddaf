// The quiet rule on a clock of the test's own: every time is given, none is waited for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/quiet_rule.h"

namespace qz {
namespace {

using std::chrono::milliseconds;
using Clock = QuietRule::Clock;

// Every time in the cases is an offset in milliseconds from this fixed zero point, so no case
// depends on the real clock.
const Clock::time_point kStart{};
Clock::time_point at(int ms) { return kStart + milliseconds(ms); }

// One scenario: the events are replayed on a fresh rule, then the rule is asked at askedAtMs and
// must answer quiet.
struct Case {
  const char* name;
  std::function<void(QuietRule&)> events;
  int askedAtMs;
  bool quiet;
};

// The cases pin a stillness of 500 ms: complete at 100 is not quiet at 599 but is at 600, and a
// request ending at 450 moves that point to 950.
TEST(QuietRuleTest, QuietOnlyOnceCompleteNothingAwaitedAndHalfASecondStill) {
  const std::vector<Case> cases = {
      {"nothing loaded yet", [](QuietRule&) {}, 10000, false},
      {"loading, never complete",
       [](QuietRule& r) { r.documentLoading(at(0)); }, 10000, false},
      {"complete, asked at once",
       [](QuietRule& r) { r.documentComplete(at(100)); }, 100, false},
      {"complete, asked just before the period is over",
       [](QuietRule& r) { r.documentComplete(at(100)); }, 599, false},
      {"complete and still for the period",
       [](QuietRule& r) { r.documentComplete(at(100)); }, 600, true},
      {"a request started after completion restarts the period",
       [](QuietRule& r) {
         r.documentComplete(at(100));
         r.requestStarted("http://h/a.gif", at(400));
         r.requestEnded("http://h/a.gif", at(450));
       },
       900, false},
      {"and the period after its end counts",
       [](QuietRule& r) {
         r.documentComplete(at(100));
         r.requestStarted("http://h/a.gif", at(400));
         r.requestEnded("http://h/a.gif", at(450));
       },
       950, true},
      {"an awaited request keeps it busy",
       [](QuietRule& r) {
         r.documentComplete(at(100));
         r.requestStarted("http://h/slow.json", at(200));
       },
       1600, false},
      {"every request of an address ends with it",
       [](QuietRule& r) {
         // Both starts share one address; the single end at 40 clears them both, so the page is
         // still from 40 and quiet at 540.
         r.requestStarted("http://h/f.woff2", at(10));
         r.requestStarted("http://h/f.woff2", at(20));
         r.documentComplete(at(30));
         r.requestEnded("http://h/f.woff2", at(40));
       },
       540, true},
      {"an end under another address leaves the request awaited",
       [](QuietRule& r) {
         r.requestStarted("http://h/a.gif", at(10));
         r.documentComplete(at(30));
         // The end names b.gif, so a.gif stays awaited and the page does not become quiet.
         r.requestEnded("http://h/b.gif", at(40));
       },
       1000, false},
      {"an end never seen counts after the limit, and the period follows it",
       [](QuietRule& r) {
         r.documentComplete(at(0));
         // No end arrives; the request counts as ended 1500 ms after it began, at 1600, so
         // quietness comes at 2100.
         r.requestStarted("http://h/lost.gif", at(100));
       },
       100 + 1500 + 499, false},
      {"and the page is quiet once the period after that has passed",
       [](QuietRule& r) {
         r.documentComplete(at(0));
         r.requestStarted("http://h/lost.gif", at(100));
       },
       100 + 1500 + 500, true},
      {"a new document is not complete",
       [](QuietRule& r) {
         r.documentComplete(at(0));
         r.documentLoading(at(100));
       },
       5000, false},
      {"other activity restarts the period",
       [](QuietRule& r) {
         r.documentComplete(at(0));
         // Activity at 700 pushes the earliest quiet moment to 1200, after the ask at 1100.
         r.activity(at(700));
       },
       1100, false},
  };
  // A new rule per case keeps one case's events from reaching the next; SCOPED_TRACE names the
  // case in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuietRule rule;
    c.events(rule);
    EXPECT_EQ(rule.quiet(at(c.askedAtMs)), c.quiet);
  }
}

// A page that says nothing of its own is pending may be asked after a shorter stillness;
// everything else about the rule stays.
TEST(QuietRuleTest, QuietEnoughToAskAnIdlePageAfterATenthOfASecond) {
  // quietIfIdle waits 100 ms instead of 500: complete at 100 becomes quiet at 200, and the lost
  // request counted as ended at 1600 gives quiet at 1700.
  const std::vector<Case> cases = {
      {"complete, asked just before", [](QuietRule& r) { r.documentComplete(at(100)); }, 199,
       false},
      {"complete and still for the shorter period",
       [](QuietRule& r) { r.documentComplete(at(100)); }, 200, true},
      {"loading, never complete", [](QuietRule& r) { r.documentLoading(at(0)); }, 10000, false},
      {"an awaited request keeps it busy",
       [](QuietRule& r) {
         r.documentComplete(at(100));
         r.requestStarted("http://h/slow.json", at(200));
       },
       1000, false},
      {"a request that ended restarts the period",
       [](QuietRule& r) {
         r.documentComplete(at(100));
         r.requestStarted("http://h/a.gif", at(400));
         r.requestEnded("http://h/a.gif", at(450));
       },
       549, false},
      {"an end never seen still counts only after the limit",
       [](QuietRule& r) {
         r.documentComplete(at(0));
         r.requestStarted("http://h/lost.gif", at(100));
       },
       100 + 1500 + 99, false},
      {"and the shorter period follows it",
       [](QuietRule& r) {
         r.documentComplete(at(0));
         r.requestStarted("http://h/lost.gif", at(100));
       },
       100 + 1500 + 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuietRule rule;
    c.events(rule);
    EXPECT_EQ(rule.quietIfIdle(at(c.askedAtMs)), c.quiet);
  }
}

TEST(QuietRuleTest, APageThatOverwhelmsTheRuleNeverCountsAsQuiet) {
  QuietRule rule;
  rule.documentComplete(at(0));
  // The loop runs kMaxAwaited + 1 times, one start more than the rule will hold, yet awaited()
  // stays at kMaxAwaited.
  for (std::size_t i = 0; i <= QuietRule::kMaxAwaited; ++i)
    rule.requestStarted("http://h/" + std::to_string(i), at(1));
  EXPECT_EQ(rule.awaited(), QuietRule::kMaxAwaited);
  for (std::size_t i = 0; i <= QuietRule::kMaxAwaited; ++i)
    rule.requestEnded("http://h/" + std::to_string(i), at(2));
  // Ending every address empties the list, but the overflow is expected to keep the page from
  // counting as quiet, even 60 s later.
  EXPECT_EQ(rule.awaited(), 0u);
  EXPECT_FALSE(rule.quiet(at(60000)));
}

}  // namespace
}  // namespace qz

/*
 * Keeps one latest-activity time that every event moves forward, and a multimap of awaited
 * requests keyed by address; the quiet checks first expire requests past the unseen-end limit,
 * then test completeness, the cap, emptiness and elapsed time.
 */
#include "browser/quiet_rule.h"

namespace qz {

// Only a later time moves the mark, so a dropped request dated at its earlier give-up moment never
// pulls it back.
void QuietRule::noteActivity(Clock::time_point when) {
  if (!anyActivity_ || when > lastActivity_) lastActivity_ = when;
  anyActivity_ = true;
}

void QuietRule::documentLoading(Clock::time_point now) {
  complete_ = false;
  noteActivity(now);
}

void QuietRule::documentComplete(Clock::time_point now) {
  complete_ = true;
  noteActivity(now);
}

void QuietRule::requestStarted(const std::string& address, Clock::time_point now) {
  noteActivity(now);
  // Past the cap the request is not stored and the overwhelmed mark stays set, so quietFor is
  // false until the rule is replaced.
  if (awaited_.size() >= kMaxAwaited) {
    overwhelmed_ = true;
    return;
  }
  awaited_.emplace(address, now);
}

void QuietRule::requestEnded(const std::string& address, Clock::time_point now) {
  awaited_.erase(address);
  noteActivity(now);
}

std::vector<std::string> QuietRule::awaitedAddresses() const {
  std::vector<std::string> addresses;
  // upper_bound skips the other entries of the same address, so each appears once.
  for (auto it = awaited_.begin(); it != awaited_.end(); it = awaited_.upper_bound(it->first))
    addresses.push_back(it->first);
  return addresses;
}

void QuietRule::activity(Clock::time_point now) { noteActivity(now); }

void QuietRule::dropUnseenEnds(Clock::time_point now) {
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    // Example: a request started at 0 ms is given up at 1500 ms; a check at 1600 ms drops it and
    // notes 1500 ms, so quiet holds from 2000 ms at the earliest.
    const Clock::time_point givenUpAt = it->second + kUnseenEndLimit;
    if (now < givenUpAt) {
      ++it;
      continue;
    }
    noteActivity(givenUpAt);
    it = awaited_.erase(it);
  }
}

bool QuietRule::quietFor(Duration period, Clock::time_point now) {
  dropUnseenEnds(now);
  if (!complete_ || overwhelmed_ || !awaited_.empty()) return false;
  return !anyActivity_ || now - lastActivity_ >= period;
}

bool QuietRule::quiet(Clock::time_point now) { return quietFor(kQuietPeriod, now); }

bool QuietRule::quietIfIdle(Clock::time_point now) { return quietFor(kIdleQuietPeriod, now); }

}  // namespace qz

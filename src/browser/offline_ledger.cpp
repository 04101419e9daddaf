/*
 * Each distinct address becomes one byte of flags in a map keyed by a hash of its text, and
 * entryFor is the only way in, so requested, finished and failed all create or find the same
 * entry. The report counts entries by their flags and adds the bounded text lists kept alongside
 * them.
 */
#include "browser/offline_ledger.h"

#include <string_view>

namespace qz {

std::uint8_t* OfflineLedger::entryFor(const std::string& address, Kind kind) {
  if (address == page_) return nullptr;
  const std::uint64_t key = std::hash<std::string_view>{}(address);
  // A finish or failure for an address that was never requested still gets a Local entry here, so
  // its outcome is counted.
  if (const auto found = entries_.find(key); found != entries_.end()) return &found->second;
  // Once full, new addresses are dropped but known ones still take outcomes. With maxAddresses
  // 1000, the 1001st distinct address sets full_ and gets nullptr.
  if (entries_.size() >= maxAddresses_) {
    full_ = true;
    return nullptr;
  }
  std::uint8_t& entry = entries_[key];
  // The kind given when the entry is first made is the one that stays: an address first seen as
  // Local never becomes Online later.
  if (kind == Kind::Online) {
    entry = kOnline;
    ++onlineCount_;
    if (online_.size() < kOfflineReportMaxAddresses) online_.push_back(address);
  } else if (keptLocal_.size() < kMaxKeptAddresses) {
    keptLocal_.push_back(address);
  }
  return &entry;
}

void OfflineLedger::requested(const std::string& address, Kind kind) { entryFor(address, kind); }

void OfflineLedger::finished(const std::string& address) {
  if (std::uint8_t* entry = entryFor(address, Kind::Local)) *entry |= kFinished;
}

void OfflineLedger::failed(const std::string& address, const std::string& error) {
  std::uint8_t* entry = entryFor(address, Kind::Local);
  // Only the first error is kept, and an online address never records a failure.
  if (!entry || (*entry & (kFailed | kOnline))) return;
  *entry |= kFailed;
  if (failures_.size() < kOfflineReportMaxAddresses) failures_.push_back({address, error});
}

OfflineReport OfflineLedger::report(const CauseOf& causeOf) const {
  OfflineReport report;
  for (const auto& [key, flags] : entries_) {
    if (flags & kOnline) continue;
    // An entry that is both finished and failed counts as failed.
    if ((flags & kFinished) && !(flags & kFailed))
      ++report.loaded;
    else
      ++report.failedCount;
  }
  report.onlineCount = onlineCount_;
  report.online = online_;
  for (const Failure& failure : failures_)
    report.failed.push_back({failure.address, causeOf(failure.address, failure.error)});
  // Addresses without any outcome come after those that failed outright.
  for (const std::string& address : keptLocal_) {
    if (report.failed.size() >= kOfflineReportMaxAddresses) break;
    const std::uint8_t flags = entries_.at(std::hash<std::string_view>{}(address));
    // Failed addresses are already listed from failures_ and finished ones loaded, so only those
    // with no outcome at all are added here.
    if (!(flags & (kFinished | kFailed))) report.failed.push_back({address, causeOf(address, {})});
  }
  return report;
}

}  // namespace qz

#include "store/fetch_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/files.h"

namespace qz {
namespace {

// Transfers submitted ahead of need, each holding an open file: enough to keep the pool busy,
// few enough that descriptors and half-read bodies stay bounded on a page of thousands.
constexpr std::size_t kMaxSubmittedAhead = 64;

constexpr std::chrono::milliseconds kWaitSlice{50};

bool readBoundedFile(const std::string& path, std::size_t limit, std::string& bytes,
                     std::string& reason) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = withErrnoText("读取失败");
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    reason = kInMemoryLimitReason;
    return false;
  }
  if (!readWholeFile(path, bytes) || bytes.size() > limit) {
    reason = "读取失败";
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace

FetchLedger::FetchLedger(TransferPool& pool, std::string captureFolder, bool runAhead)
    : pool_(pool),
      captureFolder_(std::move(captureFolder)),
      runAhead_(runAhead),
      staging_(captureFolder_) {}

FetchLedger::~FetchLedger() {
  for (auto& [address, entry] : entries_) {
    if (entry.state == State::Submitted) pool_.cancel(entry.ticket);
    if (entry.fd >= 0) ::close(entry.fd);
  }
}

FetchLedger::Entry& FetchLedger::entryFor(const std::string& address) {
  return entries_.try_emplace(address).first->second;
}

void FetchLedger::submit(const std::string& address, Entry& entry) {
  entry.state = State::Submitted;
  entry.fd = staging_.createBody(entry.bodyPath);
  if (entry.fd < 0) {
    entry.state = State::Settled;
    entry.outcome = {false, 0, writeFailureReason()};
    entry.bodyPath.clear();
    return;
  }
  ++submittedOpen_;
  entry.ticket = pool_.submit(address, entry.fd);
  addressOfTicket_[entry.ticket.get()] = address;
}

void FetchLedger::settle(Entry& entry) {
  const TransferPool::Outcome outcome = pool_.outcomeOf(entry.ticket);
  entry.outcome = {outcome.succeeded, outcome.bytes, outcome.failureReason};
  if (entry.fd >= 0 && ::close(entry.fd) != 0 && entry.outcome.succeeded)
    entry.outcome = {false, 0, withErrnoText("写入失败")};
  entry.fd = -1;
  --submittedOpen_;
  if (!entry.outcome.succeeded) {
    ::unlink(entry.bodyPath.c_str());
    entry.bodyPath.clear();
  }
  entry.state = State::Settled;
  addressOfTicket_.erase(entry.ticket.get());
  entry.ticket.reset();
}

void FetchLedger::topUp() {
  while (!wanted_.empty() && submittedOpen_ < kMaxSubmittedAhead) {
    const std::string address = wanted_.front();
    wanted_.pop_front();
    Entry& entry = entryFor(address);
    if (entry.state == State::Wanted) submit(address, entry);
  }
}

void FetchLedger::drainFinished() {
  std::vector<std::string> succeeded;
  for (const TransferPool::Ticket& ticket : pool_.takeFinished()) {
    auto found = addressOfTicket_.find(ticket.get());
    if (found == addressOfTicket_.end()) continue;
    const std::string address = found->second;
    Entry& entry = entryFor(address);
    settle(entry);
    if (entry.outcome.succeeded) succeeded.push_back(address);
  }
  topUp();
  if (!finishedHook_) return;
  for (const std::string& address : succeeded) {
    const Entry& entry = entryFor(address);
    if (entry.outcome.succeeded) finishedHook_(address, entry.bodyPath);
  }
}

void FetchLedger::prefetch(const std::string& address) {
  if (!runAhead_ || entries_.count(address)) return;
  entryFor(address);
  wanted_.push_back(address);
  topUp();
}

FetchOutcome FetchLedger::await(const std::string& address) {
  Entry& entry = entryFor(address);
  if (entry.state == State::Wanted) {
    wanted_.erase(std::remove(wanted_.begin(), wanted_.end(), address), wanted_.end());
    submit(address, entry);
  }
  if (entry.state == State::Submitted) pool_.expedite(entry.ticket);
  // Entries are never erased, and references into an unordered_map survive its growth, so
  // `entry` stays valid while hooks add entries.
  while (entry.state == State::Submitted) {
    pool_.waitFor(entry.ticket, kWaitSlice);
    drainFinished();
  }
  return entry.outcome;
}

StoreOutcome FetchLedger::publish(const std::string& address, const std::string& path) {
  Entry& entry = entryFor(address);
  if (entry.state != State::Settled || !entry.outcome.succeeded) return StoreOutcome::Failed;
  const StoreOutcome published = staging_.publish(entry.bodyPath, path);
  if (published == StoreOutcome::Written) entry.bodyPath = path;
  return published;
}

FetchResult FetchLedger::body(const std::string& address, std::size_t limit) {
  const FetchOutcome outcome = await(address);
  FetchResult result;
  result.failureReason = outcome.failureReason;
  if (!outcome.succeeded) return result;
  result.received = readBoundedFile(entryFor(address).bodyPath, limit, result.body,
                                    result.failureReason);
  return result;
}

}  // namespace qz

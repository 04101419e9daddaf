#include "store/fetch_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "address/request_key.h"
#include "platform/files.h"

namespace qz {
namespace {

// Transfers submitted ahead of need, each holding an open file: enough to keep the pool busy,
// few enough that descriptors and half-read bodies stay bounded on a page of thousands.
constexpr std::size_t kMaxSubmittedAhead = 64;

constexpr std::chrono::milliseconds kWaitSlice{50};

// How much of an arriving body is read and handed on at a time.
constexpr std::size_t kArrivalBlockBytes = std::size_t{64} << 10;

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
    if (entry.reader >= 0) ::close(entry.reader);
  }
}

FetchLedger::Entry& FetchLedger::entryFor(const std::string& key, const std::string& address,
                                          const RequestHeaders& headers) {
  const auto [place, added] = entries_.try_emplace(key);
  if (added) {
    place->second.address = address;
    place->second.headers = headers;
  }
  return place->second;
}

FetchLedger::Entry* FetchLedger::knownEntry(const std::string& address) {
  const auto found = entries_.find(requestKey(address));
  return found == entries_.end() ? nullptr : &found->second;
}

// What goes out is the key: the address as a browser requests it, one request per key.
void FetchLedger::submit(const std::string& key, Entry& entry, std::size_t inMemoryLimit) {
  if (inMemoryLimit == 0 && isReadInMemory(key)) inMemoryLimit = memoryReadLimit_;
  entry.state = State::Submitted;
  entry.fd = staging_.createBody(entry.bodyPath);
  if (entry.fd < 0) {
    entry.state = State::Settled;
    entry.outcome = {false, 0, writeFailureReason()};
    entry.bodyPath.clear();
    return;
  }
  ++submittedOpen_;
  entry.ticket =
      pool_.submit(key, entry.fd, inMemoryLimit, isUrgent(key), entry.headers, entry.maxSeconds);
  keyOfTicket_[entry.ticket.get()] = key;
}

void FetchLedger::settle(Entry& entry) {
  stopListening(entry);
  const TransferPool::Outcome outcome = pool_.outcomeOf(entry.ticket);
  entry.outcome = {outcome.succeeded, outcome.bytes, outcome.failureReason};
  entry.contentType = outcome.contentType;
  entry.finalAddress = outcome.finalAddress;
  entry.status = outcome.status;
  if (entry.fd >= 0 && ::close(entry.fd) != 0 && entry.outcome.succeeded)
    entry.outcome = {false, 0, withErrnoText("写入失败")};
  entry.fd = -1;
  --submittedOpen_;
  if (!entry.outcome.succeeded) {
    ::unlink(entry.bodyPath.c_str());
    entry.bodyPath.clear();
  }
  entry.state = State::Settled;
  keyOfTicket_.erase(entry.ticket.get());
  entry.ticket.reset();
}

void FetchLedger::topUp() {
  while ((!wantedUrgent_.empty() || !wanted_.empty()) && submittedOpen_ < kMaxSubmittedAhead) {
    std::deque<std::string>& from = wantedUrgent_.empty() ? wanted_ : wantedUrgent_;
    const std::string key = from.front();
    from.pop_front();
    Entry& entry = entries_.at(key);
    if (entry.state == State::Wanted) submit(key, entry, entry.prefetchLimit);
  }
}

void FetchLedger::drainFinished() {
  std::vector<std::string> succeeded;  // keys
  for (const TransferPool::Ticket& ticket : pool_.takeFinished()) {
    auto found = keyOfTicket_.find(ticket.get());
    if (found == keyOfTicket_.end()) continue;
    const std::string key = found->second;
    Entry& entry = entries_.at(key);
    settle(entry);
    if (entry.outcome.succeeded) succeeded.push_back(key);
  }
  topUp();
  if (!finishedHook_) return;
  for (const std::string& key : succeeded) {
    const Entry& entry = entries_.at(key);
    if (entry.outcome.succeeded) finishedHook_(entry.address, entry.bodyPath);
  }
}

void FetchLedger::prefetch(const std::string& address, std::size_t inMemoryLimit,
                           const RequestHeaders& headers, long maxSeconds) {
  if (!runAhead_) return;
  std::string key = requestKey(address);
  if (entries_.count(key)) return;
  Entry& entry = entryFor(key, address, headers);
  entry.prefetchLimit = inMemoryLimit;
  entry.maxSeconds = maxSeconds;
  (isUrgent(key) ? wantedUrgent_ : wanted_).push_back(std::move(key));
  topUp();
}

FetchOutcome FetchLedger::await(const std::string& address, const RequestHeaders& headers) {
  return awaitStarting(address, 0, headers);
}

// Reads what the pool has written of the entry's body so far, behind the transfer, through a
// descriptor of its own; the pieces go to `onArrival` as they come. Ends when the transfer does
// (or when the staged file cannot be read: then it waits as without a hook).
void FetchLedger::waitWhileArriving(Entry& entry, const ArrivalHook& onArrival) {
  Entry own;  // the reading state of this wait alone; the entry's own is for its listener
  own.bodyPath = entry.bodyPath;
  own.ticket = entry.ticket;
  while (entry.state == State::Submitted) {
    handOnArrived(own, onArrival);
    if (own.reader < 0) return;
    waitAndDrain();
  }
  // The last bytes may have come with the end; the descriptor still reads them when a failed
  // transfer's file is gone.
  handOnArrived(own, onArrival);
  stopListening(own);
}

void FetchLedger::handOnArrived(Entry& entry, const ArrivalHook& hook) {
  if (entry.reader < 0) {
    entry.reader = ::open(entry.bodyPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (entry.reader < 0) return;
  }
  const std::int64_t written = pool_.arrivedBytes(entry.ticket);
  std::vector<char> block(static_cast<std::size_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(written - entry.heard, 0),
                             static_cast<std::int64_t>(kArrivalBlockBytes))));
  while (entry.heard < written) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
        written - entry.heard, static_cast<std::int64_t>(block.size())));
    const ssize_t got = ::pread(entry.reader, block.data(), want, entry.heard);
    if (got <= 0) break;
    entry.heard += got;
    hook(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
}

void FetchLedger::stopListening(Entry& entry) {
  if (entry.reader >= 0) ::close(entry.reader);
  entry.reader = -1;
  entry.listener = {};
  listening_.erase(&entry);
}

// Called twice for every page of a capture: only the entries that listen are visited, never
// every address the capture has met, so a crawl does not grow with pages times addresses.
void FetchLedger::setArrivalWatch(ArrivalWatch watch) {
  for (Entry* entry : std::vector<Entry*>(listening_.begin(), listening_.end()))
    stopListening(*entry);
  arrivalWatch_ = std::move(watch);
}

// Hooks may prefetch, which submits transfers: the running ones are listed first.
void FetchLedger::drainArrivals() {
  if (!arrivalWatch_) return;
  std::vector<std::string> running;  // keys
  running.reserve(keyOfTicket_.size());
  for (const auto& [ticket, key] : keyOfTicket_) running.push_back(key);
  for (const std::string& key : running) {
    Entry& entry = entries_.at(key);
    // A body that is whole already goes to the finished hook at once, which reads it whole:
    // reading it in pieces as well would only scan it twice.
    if (entry.state != State::Submitted || pool_.isDone(entry.ticket)) continue;
    if (!entry.listener) entry.listener = arrivalWatch_(entry.address);
    if (!entry.listener) continue;
    listening_.insert(&entry);
    const ArrivalHook listener = entry.listener;  // the hook may be replaced while it runs
    handOnArrived(entry, listener);
  }
}

void FetchLedger::waitAndDrain() {
  progressSeen_ = pool_.waitForProgress(progressSeen_, kWaitSlice);
  drainArrivals();
  drainFinished();
}

FetchOutcome FetchLedger::awaitStarting(const std::string& address, std::size_t inMemoryLimit,
                                        const RequestHeaders& headers,
                                        const ArrivalHook& onArrival) {
  const std::string key = requestKey(address);
  Entry& entry = entryFor(key, address, headers);
  if (entry.state == State::Wanted) {
    for (std::deque<std::string>* queue : {&wantedUrgent_, &wanted_})
      queue->erase(std::remove(queue->begin(), queue->end(), key), queue->end());
    submit(key, entry, inMemoryLimit);
  }
  if (entry.state == State::Submitted) pool_.expedite(entry.ticket);
  if (onArrival && entry.state == State::Submitted) waitWhileArriving(entry, onArrival);
  // Entries are never erased, and references into an unordered_map survive its growth, so
  // `entry` stays valid while hooks add entries.
  while (entry.state == State::Submitted) waitAndDrain();
  return entry.outcome;
}

StoreOutcome FetchLedger::publish(const std::string& address, const std::string& path) {
  Entry* entry = knownEntry(address);
  if (!entry || entry->state != State::Settled || !entry->outcome.succeeded)
    return StoreOutcome::Failed;
  if (entry->published) return copyPublished(*entry, path);
  const StoreOutcome published = staging_.publish(entry->bodyPath, path);
  if (published == StoreOutcome::Written) {
    entry->bodyPath = path;
    entry->published = true;
  }
  return published;
}

// Two spellings of one address may name two files (a host in capitals, a port written out):
// the second gets a copy of the one body, as it got its own request before.
StoreOutcome FetchLedger::copyPublished(const Entry& entry, const std::string& path) {
  if (placeStateOf(captureFolder_, path) == PlaceState::Taken) return StoreOutcome::NameTaken;
  return staging_.publishCopy(entry.bodyPath, path);
}

std::string FetchLedger::contentTypeOf(const std::string& address) {
  const Entry* entry = knownEntry(address);
  return entry && entry->state == State::Settled ? entry->contentType : std::string();
}

FetchResult FetchLedger::boundedBody(const std::string& address, std::size_t limit,
                                     long maxSeconds, const RequestHeaders& headers) {
  Entry& entry = entryFor(requestKey(address), address, headers);
  if (entry.state == State::Wanted) entry.maxSeconds = maxSeconds;
  return body(address, limit, {}, headers);
}

std::string FetchLedger::finalAddressOf(const std::string& address) {
  const Entry* entry = knownEntry(address);
  return entry && entry->state == State::Settled ? entry->finalAddress : std::string();
}

long FetchLedger::statusOf(const std::string& address) {
  const Entry* entry = knownEntry(address);
  return entry && entry->state == State::Settled ? entry->status : 0;
}

FetchResult FetchLedger::body(const std::string& address, std::size_t limit,
                              const ArrivalHook& onArrival, const RequestHeaders& headers) {
  const FetchOutcome outcome = awaitStarting(address, limit, headers, onArrival);
  FetchResult result;
  result.failureReason = outcome.failureReason;
  if (!outcome.succeeded) return result;
  result.received = readBoundedFile(knownEntry(address)->bodyPath, limit, result.body,
                                    result.failureReason);
  return result;
}

}  // namespace qz

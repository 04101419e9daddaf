#include "store/fetch_ledger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// An exclusive lock on the folder, held until the descriptor is closed or the process dies.
int lockFolder(const std::string& folder, bool wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

void removeAbandonedStaging(const std::string& captureFolder) {
  DIR* folder = ::opendir(captureFolder.c_str());
  if (!folder) return;
  std::vector<std::string> abandoned;
  while (const dirent* item = ::readdir(folder)) {
    const std::string name = item->d_name;
    if (name.rfind(kStagingPrefix, 0) == 0) abandoned.push_back(captureFolder + name);
  }
  ::closedir(folder);
  for (const std::string& path : abandoned) {
    const int lock = lockFolder(path, false);
    if (lock < 0) continue;  // not a folder, or a living capture's
    removeFolderTree(path);
    ::close(lock);
  }
}

FetchLedger::FetchLedger(TransferPool& pool, std::string captureFolder, bool runAhead)
    : pool_(pool), captureFolder_(std::move(captureFolder)), runAhead_(runAhead) {}

FetchLedger::~FetchLedger() {
  for (auto& [address, entry] : entries_) {
    if (entry.state == State::Submitted) pool_.cancel(entry.ticket);
    if (entry.fd >= 0) ::close(entry.fd);
  }
  if (!stagingFolder_.empty()) removeFolderTree(stagingFolder_);
  if (stagingLock_ >= 0) ::close(stagingLock_);
}

FetchLedger::Entry& FetchLedger::entryFor(const std::string& key, const std::string& address) {
  const auto [place, added] = entries_.try_emplace(key);
  if (added) place->second.address = address;
  return place->second;
}

FetchLedger::Entry* FetchLedger::knownEntry(const std::string& address) {
  const auto found = entries_.find(requestKey(address));
  return found == entries_.end() ? nullptr : &found->second;
}

std::string FetchLedger::nextStagingPath() {
  if (stagingFolder_.empty()) {
    std::string pattern = captureFolder_ + kStagingPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    stagingFolder_ = pattern + "/";
    stagingLock_ = lockFolder(pattern, true);
  }
  return stagingFolder_ + std::to_string(++stagedCount_);
}

// What goes out is the key: the address as a browser requests it, one request per key.
void FetchLedger::submit(const std::string& key, Entry& entry, std::size_t inMemoryLimit) {
  if (inMemoryLimit == 0 && memoryReadRule_ && memoryReadRule_(key))
    inMemoryLimit = memoryReadLimit_;
  entry.state = State::Submitted;
  entry.bodyPath = nextStagingPath();
  entry.fd = entry.bodyPath.empty()
                 ? -1
                 : ::open(entry.bodyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (entry.fd < 0) {
    entry.state = State::Settled;
    entry.outcome = {false, 0, withErrnoText("写入失败")};
    entry.bodyPath.clear();
    return;
  }
  ++submittedOpen_;
  entry.ticket = pool_.submit(key, entry.fd, inMemoryLimit);
  keyOfTicket_[entry.ticket.get()] = key;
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
  keyOfTicket_.erase(entry.ticket.get());
  entry.ticket.reset();
}

void FetchLedger::topUp() {
  while (!wanted_.empty() && submittedOpen_ < kMaxSubmittedAhead) {
    const std::string key = wanted_.front();
    wanted_.pop_front();
    Entry& entry = entries_.at(key);
    if (entry.state == State::Wanted) submit(key, entry);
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

void FetchLedger::prefetch(const std::string& address) {
  if (!runAhead_) return;
  std::string key = requestKey(address);
  if (entries_.count(key)) return;
  entryFor(key, address);
  wanted_.push_back(std::move(key));
  topUp();
}

FetchOutcome FetchLedger::await(const std::string& address) { return awaitStarting(address, 0); }

FetchOutcome FetchLedger::awaitStarting(const std::string& address, std::size_t inMemoryLimit) {
  const std::string key = requestKey(address);
  Entry& entry = entryFor(key, address);
  if (entry.state == State::Wanted) {
    wanted_.erase(std::remove(wanted_.begin(), wanted_.end(), key), wanted_.end());
    submit(key, entry, inMemoryLimit);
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
  Entry* entry = knownEntry(address);
  if (!entry || entry->state != State::Settled || !entry->outcome.succeeded)
    return StoreOutcome::Failed;
  if (entry->published) return copyPublished(*entry, path);
  bool existed = false;
  if (!moveWithoutReplacing(entry->bodyPath, path, &existed))
    return existed ? StoreOutcome::NameTaken : StoreOutcome::Failed;
  entry->bodyPath = path;
  entry->published = true;
  return StoreOutcome::Written;
}

// Two spellings of one address may name two files (a host in capitals, a port written out):
// the second gets a copy of the one body, as it got its own request before.
StoreOutcome FetchLedger::copyPublished(const Entry& entry, const std::string& path) {
  if (pathExists(path)) return StoreOutcome::NameTaken;
  const std::string staged = nextStagingPath();
  if (staged.empty() || !copyFileReplacing(entry.bodyPath, staged)) {
    if (!staged.empty()) ::unlink(staged.c_str());
    return StoreOutcome::Failed;
  }
  bool existed = false;
  if (moveWithoutReplacing(staged, path, &existed)) return StoreOutcome::Written;
  ::unlink(staged.c_str());
  return existed ? StoreOutcome::NameTaken : StoreOutcome::Failed;
}

FetchResult FetchLedger::body(const std::string& address, std::size_t limit) {
  const FetchOutcome outcome = awaitStarting(address, limit);
  FetchResult result;
  result.failureReason = outcome.failureReason;
  if (!outcome.succeeded) return result;
  result.received = readBoundedFile(knownEntry(address)->bodyPath, limit, result.body,
                                    result.failureReason);
  return result;
}

}  // namespace qz

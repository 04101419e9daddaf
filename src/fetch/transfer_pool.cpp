#include "fetch/transfer_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <utility>

#include "fetch/easy_transfer.h"
#include "fetch/page_fetcher.h"

namespace qz {

struct TransferPool::Transfer {
  enum class State { Queued, Running, Done };
  State state = State::Queued;
  std::unique_ptr<EasyTransfer> easy;  // touched by the pool's thread only while running
  Outcome outcome;
  std::int64_t written = 0;  // by the pool's thread, while running
  bool urgent = false;
  // For those who watch a body arrive, under the pool's arrival mutex: the bytes written so
  // far, and whether the transfer has ended.
  std::int64_t arrived = 0;
  bool ended = false;
};

namespace {

CURLM* multiOf(void* multi) { return static_cast<CURLM*>(multi); }

// How long the pool's thread sleeps in curl when nothing happens; bounds how late it notices
// a stop request that no callback reports (a transfer queued, none running).
constexpr int kPollMilliseconds = 100;

}  // namespace

TransferPool::TransferPool(const PoolOptions& options, const std::atomic<bool>* stop)
    : options_(options), stop_(stop), warmSockets_(options.warmConnections) {
  initialiseFetching();
  options_.perHost = std::max(1, options_.perHost);
  options_.total = std::max(1, options_.total);
  options_.streamsPerHost = std::max(options_.perHost, options_.streamsPerHost);
  options_.totalStreams = std::max(options_.streamsPerHost, options_.totalStreams);
  CURLM* multi = curl_multi_init();
  multi_ = multi;
  if (multi) {
    // Several transfers on one HTTP/2 connection (curl's default, named here since the pool's
    // limits count on it).
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS,
                      static_cast<long>(options_.streamsPerHost));
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(options_.perHost));
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(options_.total));
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(options_.total));
  }
  thread_ = std::thread([this] { run(); });
}

TransferPool::~TransferPool() {
  {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
  }
  if (multi_) curl_multi_wakeup(multiOf(multi_));
  thread_.join();
  if (multi_) curl_multi_cleanup(multiOf(multi_));
}

TransferPool::Ticket TransferPool::submit(const std::string& address, int fd,
                                          std::size_t inMemoryLimit, bool urgent,
                                          const RequestHeaders& headers, long maxSeconds) {
  auto ticket = std::make_shared<Transfer>();
  ticket->urgent = urgent;
  TransferLimits limits = options_.limits;
  limits.inMemoryBytes = static_cast<std::int64_t>(inMemoryLimit);
  if (maxSeconds > 0) {
    limits.maxSeconds = std::min(limits.maxSeconds, maxSeconds);
    limits.connectSeconds = std::min(limits.connectSeconds, maxSeconds);
    limits.stallSeconds = std::min(limits.stallSeconds, maxSeconds);
  }
  // The transfer outlives its EasyTransfer (and this sink), so a plain pointer to it is safe.
  Transfer* transfer = ticket.get();
  ChunkSink sink = [this, transfer, write = descriptorSink(fd, &transfer->written)](
                       const char* data, std::size_t size, std::string& why) {
    if (!write(data, size, why)) return false;
    noteArrival(*transfer, transfer->written);
    return true;
  };
  ticket->easy = std::make_unique<EasyTransfer>(address, std::move(sink), limits, stop_, headers,
                                                &options_.session);
  {
    std::lock_guard lock(mutex_);
    if (!multi_ || shuttingDown_) {
      ticket->state = Transfer::State::Done;
      ticket->outcome.failureReason = multi_ ? kStoppedReason : "内存不足";
      ticket->easy.reset();
      finished_.push_back(ticket);
      noteEnded(*ticket);
      return ticket;
    }
    if (urgent)
      queue_.insert(std::find_if(queue_.begin(), queue_.end(),
                                 [](const Ticket& queued) { return !queued->urgent; }),
                    ticket);
    else
      queue_.push_back(ticket);
  }
  curl_multi_wakeup(multiOf(multi_));
  return ticket;
}

void TransferPool::expedite(const Ticket& ticket) {
  std::lock_guard lock(mutex_);
  auto found = std::find(queue_.begin(), queue_.end(), ticket);
  if (found == queue_.end()) return;
  ticket->urgent = true;  // nothing queued later goes before what somebody waits for
  if (found == queue_.begin()) return;
  queue_.erase(found);
  queue_.push_front(ticket);
  if (multi_) curl_multi_wakeup(multiOf(multi_));
}

void TransferPool::cancel(const Ticket& ticket) {
  std::unique_lock lock(mutex_);
  if (ticket->state == Transfer::State::Done) return;
  if (ticket->state == Transfer::State::Queued) {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), ticket), queue_.end());
    ticket->state = Transfer::State::Done;
    ticket->outcome = {false, 0, kStoppedReason, {}, {}, 0};
    ticket->easy.reset();
    finished_.push_back(ticket);
    changed_.notify_all();
    noteEnded(*ticket);
    return;
  }
  cancelled_.push_back(ticket);
  curl_multi_wakeup(multiOf(multi_));
  changed_.wait(lock, [&] { return ticket->state == Transfer::State::Done; });
}

bool TransferPool::isDone(const Ticket& ticket) const {
  std::lock_guard lock(mutex_);
  return ticket->state == Transfer::State::Done;
}

bool TransferPool::waitFor(const Ticket& ticket, std::chrono::milliseconds maxWait) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, maxWait,
                           [&] { return ticket->state == Transfer::State::Done; });
}

std::int64_t TransferPool::waitForArrival(const Ticket& ticket, std::int64_t known,
                                          std::chrono::milliseconds maxWait) const {
  std::unique_lock lock(arrivalMutex_);
  arrivalChanged_.wait_for(lock, maxWait, [&] { return ticket->ended || ticket->arrived > known; });
  return ticket->arrived;
}

// Called from inside curl (the body's sink) on the pool's thread. It takes only the arrival
// mutex, which is never held while the pool's own mutex is taken, so it cannot deadlock with a
// pool thread that holds the pool's mutex around a call into curl.
void TransferPool::noteArrival(Transfer& transfer, std::int64_t written) {
  {
    std::lock_guard lock(arrivalMutex_);
    transfer.arrived = written;
    ++progress_;
  }
  arrivalChanged_.notify_all();
}

void TransferPool::noteEnded(Transfer& transfer) {
  {
    std::lock_guard lock(arrivalMutex_);
    transfer.ended = true;
    ++progress_;
  }
  arrivalChanged_.notify_all();
}

std::int64_t TransferPool::arrivedBytes(const Ticket& ticket) const {
  std::lock_guard lock(arrivalMutex_);
  return ticket->arrived;
}

std::uint64_t TransferPool::waitForProgress(std::uint64_t seen,
                                            std::chrono::milliseconds maxWait) const {
  std::unique_lock lock(arrivalMutex_);
  arrivalChanged_.wait_for(lock, maxWait, [&] { return progress_ != seen; });
  return progress_;
}

TransferPool::Outcome TransferPool::outcomeOf(const Ticket& ticket) const {
  std::lock_guard lock(mutex_);
  return ticket->outcome;
}

std::vector<TransferPool::Ticket> TransferPool::takeFinished() {
  std::lock_guard lock(mutex_);
  return std::exchange(finished_, {});
}

// Called with the mutex held.
void TransferPool::finishTransfer(const Ticket& ticket, bool succeeded,
                                  const std::string& reason) {
  ticket->state = Transfer::State::Done;
  ticket->outcome = {succeeded, ticket->written, succeeded ? std::string() : reason,
                     ticket->easy ? ticket->easy->contentType() : std::string(),
                     ticket->easy ? ticket->easy->finalAddress() : std::string(),
                     ticket->easy ? ticket->easy->finalStatus() : 0};
  ticket->easy.reset();
  finished_.push_back(ticket);
  changed_.notify_all();
  noteEnded(*ticket);
}

namespace {

// Over HTTP/2 from the host it was sent to: an answer that came after a redirect may be
// another host's.
bool answeredOverHttp2(CURL* easy) {
  long version = 0;
  long redirects = 0;
  return easy && curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
         version == CURL_HTTP_VERSION_2_0 &&
         curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
         redirects == 0;
}

}  // namespace

void TransferPool::noteMultiplexing(const Transfer& transfer) {
  if (!transfer.easy || multiplexes(transfer.easy->hostKey())) return;
  if (answeredOverHttp2(transfer.easy->handle()))
    multiplexedHosts_.insert(transfer.easy->hostKey());
}

// Starts queued transfers in queue order while the limits allow; a transfer whose host is
// at its limit waits without holding up transfers to other hosts. A running transfer whose
// answer has begun tells whether its host multiplexes, so the transfers queued behind the
// page's own start side by side as soon as the page's first bytes are here.
void TransferPool::startQueued() {
  std::lock_guard lock(mutex_);
  std::map<std::string, int> perHost;
  int connectionsInUse = 0;  // transfers to hosts that do not multiplex
  int streams = 0;           // transfers to hosts that do
  for (const Ticket& ticket : running_) {
    noteMultiplexing(*ticket);
    ++perHost[ticket->easy->hostKey()];
    ++(multiplexes(ticket->easy->hostKey()) ? streams : connectionsInUse);
  }
  for (auto it = queue_.begin();
       it != queue_.end() &&
       (connectionsInUse < options_.total || streams < options_.totalStreams);) {
    const Ticket ticket = *it;
    const bool multiplexed = multiplexes(ticket->easy->hostKey());
    int& hostCount = perHost[ticket->easy->hostKey()];
    const bool full = multiplexed ? hostCount >= options_.streamsPerHost ||
                                        streams >= options_.totalStreams
                                  : hostCount >= options_.perHost ||
                                        connectionsInUse >= options_.total;
    if (full) {
      ++it;
      continue;
    }
    it = queue_.erase(it);
    if (!ticket->easy->prepare()) {
      finishTransfer(ticket, false, ticket->easy->failureReason());
      continue;
    }
    curl_easy_setopt(ticket->easy->handle(), CURLOPT_PRIVATE, static_cast<void*>(ticket.get()));
    warmSockets_.attachTo(ticket->easy->handle());
    if (curl_multi_add_handle(multiOf(multi_), ticket->easy->handle()) != CURLM_OK) {
      finishTransfer(ticket, false, "传输设置失败");
      continue;
    }
    ticket->state = Transfer::State::Running;
    running_.push_back(ticket);
    ++hostCount;
    ++(multiplexed ? streams : connectionsInUse);
  }
}

int TransferPool::collectFinished() {
  int ended = 0;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multiOf(multi_), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    std::lock_guard lock(mutex_);
    auto found = std::find_if(running_.begin(), running_.end(),
                              [&](const Ticket& t) { return t->easy->handle() == easy; });
    if (found == running_.end()) continue;
    const Ticket ticket = *found;
    running_.erase(found);
    noteMultiplexing(*ticket);
    curl_multi_remove_handle(multiOf(multi_), easy);
    const bool succeeded = ticket->easy->finish(code);
    finishTransfer(ticket, succeeded, ticket->easy->failureReason());
    ++ended;
  }
  return ended;
}

void TransferPool::abortAll(const std::string& reason) {
  std::lock_guard lock(mutex_);
  for (const Ticket& ticket : running_) {
    curl_multi_remove_handle(multiOf(multi_), ticket->easy->handle());
    finishTransfer(ticket, false, reason);
  }
  running_.clear();
  for (const Ticket& ticket : queue_) finishTransfer(ticket, false, reason);
  queue_.clear();
  cancelled_.clear();
}

void TransferPool::run() {
  if (!multi_) return;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (shuttingDown_) break;
      for (const Ticket& ticket : cancelled_) {
        auto found = std::find(running_.begin(), running_.end(), ticket);
        if (found == running_.end()) continue;
        running_.erase(found);
        curl_multi_remove_handle(multiOf(multi_), ticket->easy->handle());
        finishTransfer(ticket, false, kStoppedReason);
      }
      cancelled_.clear();
    }
    if (stopRequested(stop_)) abortAll(kStoppedReason);
    startQueued();
    warmSockets_.dropStale();
    int stillRunning = 0;
    curl_multi_perform(multiOf(multi_), &stillRunning);
    // A transfer that ended made room: queued ones start at once instead of after the poll,
    // which nothing else may wake (a queue fed ahead of need sends no wake-up of its own).
    if (collectFinished() > 0) continue;
    curl_multi_poll(multiOf(multi_), nullptr, 0, kPollMilliseconds, nullptr);
  }
  abortAll(kStoppedReason);
}

}  // namespace qz

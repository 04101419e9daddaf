#pragma once
// Transfers running side by side on one thread of their own (libcurl's multi interface), so
// that materials a capture will need next arrive while it still handles the ones before.
// Connections are reused between transfers. At most `perHost` transfers run against one host
// and at most `total` at once; the rest wait in a queue, in the order they were submitted,
// unless one is expedited because somebody waits for it. A host whose answers came over HTTP/2
// carries many transfers on one connection side by side (streams): once the pool has seen
// that, up to `streamsPerHost` transfers run against it, counted apart from `total` (at most
// `totalStreams` such transfers over all hosts), and new transfers wait for that connection
// rather than opening more. Each body is streamed into the
// descriptor given with it, so memory does not grow with the size of the bodies.
//
// A stop request (the flag given at construction) aborts every running and queued transfer at
// once; they fail with the reason "已停止".
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "fetch/request_headers.h"
#include "fetch/transfer_limits.h"
#include "fetch/warm_sockets.h"

namespace qz {

struct PoolOptions {
  TransferLimits limits;
  int perHost = 6;
  int total = 16;
  // For hosts that answer over HTTP/2: transfers in flight to one such host, and to all.
  int streamsPerHost = 64;
  int totalStreams = 64;
  // Connections set up ahead beside the pool's first one (warm_sockets.h); 0 for none.
  int warmConnections = 0;
  // The cookie jar (which must outlive the pool) and language every transfer sends.
  TransferSession session;
};

class TransferPool {
 public:
  struct Transfer;
  using Ticket = std::shared_ptr<Transfer>;

  struct Outcome {
    bool succeeded = false;
    std::int64_t bytes = 0;
    std::string failureReason;
    // The Content-Type of the final response as the server sent it; empty when it sent none.
    std::string contentType;
    // Where the redirects ended (as sent) and the status of the last response (0: none).
    std::string finalAddress;
    long status = 0;
  };

  TransferPool(const PoolOptions& options, const std::atomic<bool>* stop);
  // Aborts whatever still runs and waits for the pool's thread.
  ~TransferPool();
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;

  // Queues a GET of `address` whose body goes to `fd`. The descriptor must stay open until
  // the transfer is done (or cancelled); the pool never closes it. `inMemoryLimit`, when not
  // 0, is set for a body that will be read into memory whole: the transfer fails with
  // kInMemoryLimitReason once the body passes it (or earlier at the pool's size limit).
  //
  // An `urgent` transfer is queued before every one that is not (after the urgent ones before
  // it): a file that names further files starts a chain, and a picture queued before it would
  // hold a connection the chain could use.
  //
  // `headers` are those of this request alone (its kind, its Referer). `maxSeconds`, when not
  // 0, bounds this transfer's whole time below the pool's limit: a file the capture only
  // consults (robots.txt) must not hold it as long as a material may.
  Ticket submit(const std::string& address, int fd, std::size_t inMemoryLimit = 0,
                bool urgent = false, const RequestHeaders& headers = {}, long maxSeconds = 0);
  // Moves a queued transfer to the front of the queue.
  void expedite(const Ticket& ticket);
  // Aborts a queued or running transfer; it fails as stopped. Returns once the pool no longer
  // touches its descriptor.
  void cancel(const Ticket& ticket);

  bool isDone(const Ticket& ticket) const;
  // Waits until the transfer is done, or until `maxWait` passed; true when done.
  bool waitFor(const Ticket& ticket, std::chrono::milliseconds maxWait) const;
  // Waits until more than `known` body bytes of the transfer have been written to its
  // descriptor, until it is done, or until `maxWait` passed; returns how many have been written
  // by then. Those bytes may be read from the descriptor's file while the transfer runs on.
  std::int64_t waitForArrival(const Ticket& ticket, std::int64_t known,
                              std::chrono::milliseconds maxWait) const;
  // How many body bytes of the transfer have been written to its descriptor so far.
  std::int64_t arrivedBytes(const Ticket& ticket) const;
  // A count that grows whenever any transfer writes body bytes or ends. Waits until it differs
  // from `seen` or until `maxWait` passed, and returns it: whoever waits for one transfer can
  // also look at the others (hand on what arrived, take what finished) as soon as they move,
  // instead of a slice later.
  std::uint64_t waitForProgress(std::uint64_t seen, std::chrono::milliseconds maxWait) const;
  // Valid once isDone.
  Outcome outcomeOf(const Ticket& ticket) const;

  // Transfers that ended since the last call, in the order they ended. Every submitted
  // transfer is handed out here exactly once, cancelled ones included.
  std::vector<Ticket> takeFinished();

 private:
  void run();
  void startQueued();
  // Returns how many transfers ended.
  int collectFinished();
  void abortAll(const std::string& reason);
  void finishTransfer(const Ticket& ticket, bool succeeded, const std::string& reason);
  void noteArrival(Transfer& transfer, std::int64_t written);
  void noteEnded(Transfer& transfer);
  // Called with the mutex held, on the pool's thread: notes the host of a transfer whose
  // answer came over a connection that multiplexes.
  void noteMultiplexing(const Transfer& transfer);
  bool multiplexes(const std::string& hostKey) const {
    return multiplexedHosts_.count(hostKey) > 0;
  }

  PoolOptions options_;
  const std::atomic<bool>* stop_;
  void* multi_ = nullptr;  // CURLM*, kept out of this header
  WarmSockets warmSockets_;  // touched by the pool's thread only

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::mutex arrivalMutex_;  // taken after mutex_ when both are needed, never before
  mutable std::condition_variable arrivalChanged_;
  std::uint64_t progress_ = 0;  // under the arrival mutex
  std::deque<Ticket> queue_;
  std::vector<Ticket> running_;
  std::vector<Ticket> finished_;
  std::vector<Ticket> cancelled_;  // running ones to take out of the multi handle
  std::unordered_set<std::string> multiplexedHosts_;  // under the mutex
  bool shuttingDown_ = false;
  std::thread thread_;
};

}  // namespace qz

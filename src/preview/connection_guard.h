#pragma once
// Keeps clients that never finish asking from holding the preview. A connection must bring
// a whole request (its head, and any body it announces) within a bounded time, counted from
// when it opened or from the end of its last answer, so an idle kept-alive connection is
// bounded the same way; a client that sends one byte a second, or nothing at all, is cut when
// its time is up. And a share of the connections is kept for new clients: once the open
// connections pass the mark, each new one cuts the connection that has waited longest for its
// request, so a legitimate request is answered even while hundreds of idle or trickling
// connections knock.
//
// Cutting is a shutdown of the connection's socket: the server's own loop then sees the
// connection end and closes it as usual. The guard learns of every connection from the
// server's notifications; a connection's socket is only ever touched between its "opened"
// and its "closed", under the guard's lock, so a number reused by a later socket is safe.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qz {

class ConnectionGuard {
 public:
  using Clock = std::chrono::steady_clock;
  struct Connection;  // one open connection, owned by the guard

  // `requestTime` bounds the wait for a request; once more than `markOpen` connections are
  // open, a new one cuts the longest-waiting connection that has not brought its request yet.
  ConnectionGuard(std::chrono::milliseconds requestTime, std::size_t markOpen);
  ~ConnectionGuard();  // stops its watch; cuts nothing more
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  Connection* opened(int socket);         // starts waiting for its first request
  void requestRead(Connection* connection);
  void answered(Connection* connection);  // waits again, for the next request of a kept-alive one
  void closed(Connection* connection);    // forgets it; its socket is never touched again

  std::size_t cutCount() const;  // connections cut so far, for the tests

 private:
  void cut(Connection& connection);
  void cutLongestWaitingBut(const Connection* spared);
  Clock::time_point cutOverdue(Clock::time_point now);
  void watch();

  const std::chrono::milliseconds requestTime_;
  const std::size_t markOpen_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::unique_ptr<Connection>> open_;
  std::size_t cuts_ = 0;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace qz

/*
 * Tracks each open connection under one mutex and runs a watcher thread that sleeps until the
 * earliest request deadline, then shuts down overdue sockets. The server's notifications drive the
 * state: opened adds a record and may cut the longest waiter, requestRead stops its clock,
 * answered restarts it, and closed frees the record. A cut connection stays listed, and counted,
 * until its closed arrives.
 */
#include "preview/connection_guard.h"

#include <sys/socket.h>

#include <algorithm>

namespace qz {

struct ConnectionGuard::Connection {
  int socket = -1;
  Clock::time_point waitingSince;
  bool waitingForRequest = true;
  bool cut = false;
};

ConnectionGuard::ConnectionGuard(std::chrono::milliseconds requestTime, std::size_t markOpen)
    : requestTime_(requestTime), markOpen_(markOpen), watcher_([this] { watch(); }) {}

ConnectionGuard::~ConnectionGuard() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

ConnectionGuard::Connection* ConnectionGuard::opened(int socket) {
  auto connection = std::make_unique<Connection>();
  connection->socket = socket;
  connection->waitingSince = Clock::now();
  Connection* const added = connection.get();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_.push_back(std::move(connection));
    // Cut connections still count toward the size until closed, so cutLongestWaitingBut skips them
    // and may find none left to cut.
    if (open_.size() > markOpen_) cutLongestWaitingBut(added);
  }
  // Wakes the watcher, which may be waiting with no deadline at all and must now time this
  // connection.
  wake_.notify_all();
  return added;
}

void ConnectionGuard::requestRead(Connection* connection) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // No wake is needed here: the watcher at worst wakes early and finds nothing due.
  connection->waitingForRequest = false;
}

void ConnectionGuard::answered(Connection* connection) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    connection->waitingForRequest = true;
    connection->waitingSince = Clock::now();
  }
  wake_.notify_all();
}

void ConnectionGuard::closed(Connection* connection) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(open_, [connection](const std::unique_ptr<Connection>& held) {
    return held.get() == connection;
  });
}

std::size_t ConnectionGuard::cutCount() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return cuts_;
}

// Called with the lock held, so the socket is still the connection's own.
void ConnectionGuard::cut(Connection& connection) {
  connection.cut = true;
  ++cuts_;
  ::shutdown(connection.socket, SHUT_RDWR);
}

void ConnectionGuard::cutLongestWaitingBut(const Connection* spared) {
  Connection* longest = nullptr;
  for (const std::unique_ptr<Connection>& held : open_) {
    if (held.get() == spared || held->cut || !held->waitingForRequest) continue;
    if (longest == nullptr || held->waitingSince < longest->waitingSince) longest = held.get();
  }
  if (longest != nullptr) cut(*longest);
}

// Cuts every connection whose request is overdue; the next time one falls due, or max().
ConnectionGuard::Clock::time_point ConnectionGuard::cutOverdue(Clock::time_point now) {
  Clock::time_point next = Clock::time_point::max();
  for (const std::unique_ptr<Connection>& held : open_) {
    if (held->cut || !held->waitingForRequest) continue;
    const Clock::time_point due = held->waitingSince + requestTime_;
    // With a 10 s request time, a connection waiting since t falls due at t + 10 s.
    if (due <= now)
      cut(*held);
    else
      next = std::min(next, due);
  }
  return next;
}

void ConnectionGuard::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const Clock::time_point next = cutOverdue(Clock::now());
    if (next == Clock::time_point::max())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, next);
  }
}

}  // namespace qz

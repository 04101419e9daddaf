// Connections set up ahead beside the pool's first one: they are there before the first answer
// leaves, later transfers go out on them, and one the server has closed meanwhile is never
// trusted with a request.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fetch/page_fetcher.h"
#include "fetch/transfer_pool.h"
#include "support/scripted_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);

// A keep-alive HTTP server on 127.0.0.1 that answers every request "ok", one thread per
// connection. With `closesIdle`, a connection that sends no request within 50 ms is closed, as
// a server does with one that sends nothing for long. The first answer waits (a bounded time)
// until `firstAnswerAfter` connections have been accepted and, with `closesIdle`, all but one
// of them closed; it notes how many were accepted by then.
class CountingServer {
 public:
  CountingServer(bool closesIdle, int firstAnswerAfter)
      : closesIdle_(closesIdle), firstAnswerAfter_(firstAnswerAfter) {
    listener_ = test::listenOnLoopback(16, port_);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~CountingServer() {
    closing_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (std::thread& thread : threads_) thread.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  int acceptedAtFirstAnswer() const {
    std::lock_guard lock(mutex_);
    return acceptedAtFirstAnswer_;
  }

 private:
  void acceptLoop() {
    while (!closing_) {
      pollfd watched{listener_, POLLIN, 0};
      if (::poll(&watched, 1, 50) != 1) continue;
      const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++accepted_;
        changed_.notify_all();
      }
      threads_.emplace_back([this, socket] { serve(socket); });
    }
  }
  void serve(int socket) {
    std::string buffer;
    char block[4096];
    if (closesIdle_) {
      pollfd first{socket, POLLIN, 0};
      if (::poll(&first, 1, 50) != 1) {
        ::close(socket);
        std::lock_guard lock(mutex_);
        ++closedIdle_;
        changed_.notify_all();
        return;
      }
    }
    while (!closing_) {
      pollfd watched{socket, POLLIN, 0};
      if (::poll(&watched, 1, 50) != 1) continue;
      const ssize_t got = ::recv(socket, block, sizeof block, 0);
      if (got <= 0) break;
      buffer.append(block, static_cast<std::size_t>(got));
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
        buffer.erase(0, end + 4);
        // The later answers take a while, so that the transfers after the first overlap.
        if (!noteFirstAnswer()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        ::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    }
    ::close(socket);
  }
  bool noteFirstAnswer() {
    std::unique_lock lock(mutex_);
    if (acceptedAtFirstAnswer_ >= 0) return false;
    changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      return accepted_ >= firstAnswerAfter_ && (!closesIdle_ || closedIdle_ >= accepted_ - 1);
    });
    acceptedAtFirstAnswer_ = accepted_;
    return true;
  }

  const bool closesIdle_;
  const int firstAnswerAfter_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> closing_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int accepted_ = 0;
  int closedIdle_ = 0;
  int acceptedAtFirstAnswer_ = -1;
  std::thread acceptor_;
  std::vector<std::thread> threads_;
};

// The first transfer alone, then three side by side (more than the first connection can carry
// at once). Returns the outcomes, the first one's first.
std::vector<TransferPool::Outcome> firstThenThree(TransferPool& pool, const CountingServer& server,
                                                 const std::string& folder) {
  std::vector<int> fds;
  std::vector<TransferPool::Outcome> outcomes;
  const auto body = [&] {
    fds.push_back(::open((folder + std::to_string(fds.size())).c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    return fds.back();
  };
  const auto first = pool.submit(server.url("/first"), body());
  pool.waitFor(first, kHangGuard);
  outcomes.push_back(pool.outcomeOf(first));
  std::vector<TransferPool::Ticket> more;
  for (const char* path : {"/a", "/b", "/c"}) more.push_back(pool.submit(server.url(path), body()));
  for (const auto& ticket : more) {
    pool.waitFor(ticket, kHangGuard);
    outcomes.push_back(pool.outcomeOf(ticket));
  }
  for (int fd : fds) ::close(fd);
  return outcomes;
}

TEST(WarmConnections, AreSetUpBeforeTheFirstAnswerAndAClosedOneIsNeverUsed) {
  initialiseFetching();
  struct Case {
    const char* name;
    int warm;
    bool closesIdle;
    int acceptedAtFirstAnswer;
    int acceptedInAll;
  };
  const std::vector<Case> cases = {
      // The three side by side go out on the first connection and the two warm ones.
      {"kept", 2, false, 3, 3},
      // Both warm ones were closed by the server: two fresh connections take their place.
      {"closed by the server", 2, true, 3, 5},
      {"none set up ahead", 0, false, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingServer server(c.closesIdle, 1 + c.warm);
    PoolOptions options;
    options.perHost = 3;
    options.total = 3;
    options.warmConnections = c.warm;
    std::vector<TransferPool::Outcome> outcomes;
    {
      TransferPool pool(options, nullptr);
      outcomes = firstThenThree(pool, server, test::makeScratchFolder("warm"));
    }
    ASSERT_EQ(outcomes.size(), 4u);
    for (const TransferPool::Outcome& outcome : outcomes)
      EXPECT_TRUE(outcome.succeeded) << outcome.failureReason;
    EXPECT_EQ(server.acceptedAtFirstAnswer(), c.acceptedAtFirstAnswer);
    EXPECT_EQ(server.accepted(), c.acceptedInAll);
  }
}

}  // namespace
}  // namespace qz

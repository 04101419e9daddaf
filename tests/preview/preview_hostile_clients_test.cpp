// Clients that open connections and never finish asking: the preview must still answer a
// browser's request, and must close what does not bring its request in time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "preview/preview_client.h"
#include "preview/preview_server.h"
#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

int connectTo(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sock >= 0 &&
      ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

void sendText(int sock, const std::string& text) {
  ::send(sock, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Connections that stay open for the life of the object: silent ones, or ones that begin a
// request and then add one byte to its head at every tick, never ending it.
class Knockers {
 public:
  Knockers(int port, int count, bool trickle) {
    for (int i = 0; i < count; ++i) {
      const int sock = connectTo(port);
      if (sock < 0) continue;
      sockets_.push_back(sock);
      if (trickle) sendText(sock, "GET /docs/index.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    if (trickle)
      trickler_ = std::thread([this] {
        while (!stop_) {
          for (const int sock : sockets_) sendText(sock, "a");
          std::this_thread::sleep_for(250ms);
        }
      });
  }
  ~Knockers() {
    stop_ = true;
    if (trickler_.joinable()) trickler_.join();
    for (const int sock : sockets_) ::close(sock);
  }
  std::size_t connected() const { return sockets_.size(); }

 private:
  std::vector<int> sockets_;
  std::atomic<bool> stop_{false};
  std::thread trickler_;
};

// Room for `needed` more descriptors, raising the soft limit up to the hard one when it must.
int descriptorsFor(int needed) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t wanted = static_cast<rlim_t>(needed) + 256;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? wanted
                                                                                 : limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur >= wanted ? needed : static_cast<int>(limit.rlim_cur) - 256;
}

// Whether the server closes the connection while the client keeps it as it is (trickling one
// byte each tenth of a second when `trickle`), waiting at most `most`.
bool serverCloses(int sock, bool trickle, std::chrono::seconds most) {
  const auto giveUp = std::chrono::steady_clock::now() + most;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (trickle) sendText(sock, "a");
    pollfd ready{sock, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) return true;  // the end of the stream, or a reset
  }
  return false;
}

class PreviewHostileClientsTest : public ::testing::Test {
 protected:
  void startServer(std::chrono::milliseconds requestTime) {
    const fs::path capture = fs::path(test::makeScratchFolder("hostile")) / "SITE_1";
    fs::copy(test::fixturePath("preview/SITE_1"), capture, fs::copy_options::recursive);
    std::string reason;
    PreviewLimits limits;
    limits.requestTime = requestTime;
    server_ = PreviewServer::start(capture.string(), reason, limits);
    ASSERT_NE(server_, nullptr) << reason;
  }

  std::unique_ptr<PreviewServer> server_;
};

// The attackers stay connected (and the trickling ones keep trickling) for the whole request;
// the request time is far beyond the test, so only the room kept for new clients can answer.
TEST_F(PreviewHostileClientsTest, ABrowsersRequestIsAnsweredWhileOthersHoldConnections) {
  struct Row {
    const char* what;
    int count;
    bool trickle;
  };
  const std::vector<Row> rows = {
      {"80 clients sending one byte at a time", 80, true},
      {"2,000 clients sending nothing", 2000, false},
  };
  startServer(10min);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Knockers knockers(server_->port(), descriptorsFor(row.count), row.trickle);
    ASSERT_GT(knockers.connected(), 64u);  // more than the preview ever holds at once
    const test::HttpReply reply = test::fetchUrl(server_->pageAddress());
    EXPECT_EQ(reply.status, 200);
  }
}

// A connection that has not brought a whole request in time is closed: one that says nothing,
// one that trickles its head, one kept alive after an answer that asks nothing more.
TEST_F(PreviewHostileClientsTest, AConnectionWithoutARequestInTimeIsClosed) {
  startServer(300ms);
  struct Row {
    const char* what;
    std::string first;  // sent at once
    bool trickle;
  };
  const std::string askAndKeep =
      "GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
      "\r\n\r\n";
  const std::vector<Row> rows = {
      {"silent", "", false},
      {"trickling", "GET /docs/index.htm HTTP/1.1\r\nX-Slow: ", true},
      {"kept alive after an answer", askAndKeep, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int sock = connectTo(server_->port());
    ASSERT_GE(sock, 0);
    sendText(sock, row.first);
    // Far beyond the request time, well short of the 30 s a stalled answer is given.
    EXPECT_TRUE(serverCloses(sock, row.trickle, 20s));
    ::close(sock);
  }
  EXPECT_EQ(server_->cutConnections(), rows.size());
  // And the server goes on answering.
  EXPECT_EQ(test::fetchUrl(server_->pageAddress()).status, 200);
}

}  // namespace
}  // namespace qz

// The transfer pool against real servers on 127.0.0.1: bodies arrive whole and in their own
// files however many run side by side, the per-host and total limits hold, and cancel and
// stop end transfers whether they run or wait.
#include "fetch/transfer_pool.h"

#include "fetch/easy_transfer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {

using test::FixtureServer;
using Ticket = TransferPool::Ticket;

// A guard against a hang, not a measure of speed: far longer than any of these transfers takes.
constexpr auto kHangGuard = std::chrono::seconds(60);

PoolOptions poolOptions(int perHost, int total) {
  PoolOptions options;
  options.perHost = perHost;
  options.total = total;
  return options;
}

bool waitUntilDone(const TransferPool& pool, const Ticket& ticket) {
  return pool.waitFor(ticket, std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard));
}

// One body file per transfer, closed when the test's files go.
class BodyFiles {
 public:
  BodyFiles() : folder_(test::makeScratchFolder("pool")) {}
  ~BodyFiles() {
    for (int fd : fds_) ::close(fd);
  }
  int open(const std::string& name) {
    const int fd = ::open((folder_ + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  std::string bytes(const std::string& name) const { return readWholeFile(folder_ + name); }

 private:
  std::string folder_;
  std::vector<int> fds_;
};

// A route that answers only once released, and tells how many requests have reached it. Its
// state outlives the test's own objects, since a held handler may still be waking up.
class HeldRoute {
 public:
  HeldRoute(FixtureServer& server, const std::string& path) : state_(std::make_shared<State>()) {
    server.serveHandler(path, [state = state_](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(state->mutex);
      ++state->arrived;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->released; });
      res.set_content("held", "text/plain");
    });
  }
  ~HeldRoute() { release(); }

  bool waitForArrival() {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, kHangGuard, [&] { return state_->arrived > 0; });
  }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

// Counts the requests a server is handling at once, per server and over all of them.
class ConcurrencyMeter {
 public:
  void serve(FixtureServer& server, int serverIndex, const std::string& path) {
    server.serveHandler(path, [this, serverIndex](const httplib::Request& req,
                                                  httplib::Response& res) {
      enter(serverIndex);
      // Long enough that transfers running side by side overlap here.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      leave(serverIndex);
      res.set_content("answer to " + req.path, "text/plain");
    });
  }
  int maxOf(int serverIndex) const {
    std::lock_guard lock(mutex_);
    return maxPerServer_[serverIndex];
  }
  int maxTotal() const {
    std::lock_guard lock(mutex_);
    return maxTotal_;
  }

 private:
  void enter(int serverIndex) {
    std::lock_guard lock(mutex_);
    maxPerServer_[serverIndex] = std::max(maxPerServer_[serverIndex], ++now_[serverIndex]);
    maxTotal_ = std::max(maxTotal_, ++nowTotal_);
  }
  void leave(int serverIndex) {
    std::lock_guard lock(mutex_);
    --now_[serverIndex];
    --nowTotal_;
  }

  mutable std::mutex mutex_;
  int now_[2] = {0, 0};
  int maxPerServer_[2] = {0, 0};
  int nowTotal_ = 0;
  int maxTotal_ = 0;
};

std::string bodyNumber(int i) {
  // Different sizes and contents, some large enough to arrive in many pieces.
  std::string body;
  for (int k = 0; k < (i % 7) * 4000 + 1; ++k) body += "body " + std::to_string(i) + ";";
  return body;
}

TEST(TransferPool, ManyTransfersEachEndWithTheirOwnBody) {
  FixtureServer server;
  constexpr int kCount = 60;
  for (int i = 0; i < kCount; ++i) {
    // Text is compressed by the server on the way, octet streams are not: both kinds run.
    server.serveText("/m/" + std::to_string(i), bodyNumber(i),
                     i % 2 ? "text/plain" : "application/octet-stream");
  }
  BodyFiles files;
  TransferPool pool(PoolOptions{}, nullptr);
  std::vector<Ticket> tickets;
  for (int i = 0; i < kCount; ++i)
    tickets.push_back(pool.submit(server.baseUrl() + "/m/" + std::to_string(i),
                                  files.open(std::to_string(i))));

  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const Ticket ticket = tickets[static_cast<std::size_t>(i)];
    ASSERT_TRUE(waitUntilDone(pool, ticket));
    const TransferPool::Outcome outcome = pool.outcomeOf(ticket);
    EXPECT_TRUE(outcome.succeeded) << outcome.failureReason;
    EXPECT_EQ(outcome.bytes, static_cast<std::int64_t>(bodyNumber(i).size()));
    EXPECT_EQ(files.bytes(std::to_string(i)), bodyNumber(i));
  }
  // Every transfer is handed out as finished exactly once.
  const std::vector<Ticket> finished = pool.takeFinished();
  EXPECT_EQ(std::set<Ticket>(finished.begin(), finished.end()),
            std::set<Ticket>(tickets.begin(), tickets.end()));
  EXPECT_EQ(finished.size(), tickets.size());
  EXPECT_TRUE(pool.takeFinished().empty());
  EXPECT_EQ(server.requestedPaths().size(), static_cast<std::size_t>(kCount));
}

TEST(TransferPool, NeverMoreTransfersThanThePerHostAndTotalLimits) {
  struct Case {
    int perHost;
    int total;
    int servers;  // each a host of its own (its own port)
  };
  const std::vector<Case> cases = {{1, 16, 1}, {2, 16, 1}, {6, 16, 1}, {4, 3, 2}, {2, 16, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("perHost " + std::to_string(c.perHost) + ", total " + std::to_string(c.total) +
                 ", servers " + std::to_string(c.servers));
    ConcurrencyMeter meter;
    FixtureServer first, second;
    FixtureServer* servers[2] = {&first, &second};
    constexpr int kPerServer = 12;
    BodyFiles files;
    TransferPool pool(poolOptions(c.perHost, c.total), nullptr);
    std::vector<Ticket> tickets;
    for (int s = 0; s < c.servers; ++s) {
      for (int i = 0; i < kPerServer; ++i) {
        const std::string path = "/slow/" + std::to_string(i);
        meter.serve(*servers[s], s, path);
        tickets.push_back(pool.submit(servers[s]->baseUrl() + path,
                                      files.open(std::to_string(s) + "-" + std::to_string(i))));
      }
    }
    for (const Ticket& ticket : tickets) {
      ASSERT_TRUE(waitUntilDone(pool, ticket));
      EXPECT_TRUE(pool.outcomeOf(ticket).succeeded) << pool.outcomeOf(ticket).failureReason;
    }
    for (int s = 0; s < c.servers; ++s) {
      EXPECT_GE(meter.maxOf(s), 1);
      EXPECT_LE(meter.maxOf(s), c.perHost);
    }
    EXPECT_LE(meter.maxTotal(), c.total);
  }
}

// Transfers to one host share their connections instead of opening one each.
TEST(TransferPool, ConnectionsAreReused) {
  FixtureServer server;
  std::mutex mutex;
  std::set<int> clientPorts;
  server.serveHandler("/port", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    clientPorts.insert(req.remote_port);
    res.set_content("ok", "text/plain");
  });
  constexpr int kCount = 20;
  BodyFiles files;
  TransferPool pool(poolOptions(1, 1), nullptr);
  for (int i = 0; i < kCount; ++i) {
    const Ticket ticket = pool.submit(server.baseUrl() + "/port", files.open(std::to_string(i)));
    ASSERT_TRUE(waitUntilDone(pool, ticket));
    EXPECT_TRUE(pool.outcomeOf(ticket).succeeded);
  }
  std::lock_guard lock(mutex);
  // The server library ends a kept connection after a few requests; far fewer than one each.
  EXPECT_LE(clientPorts.size(), static_cast<std::size_t>(kCount / 2));
}

// An error answer is read off its connection and dropped, so the next transfer to that host
// goes out on the same connection; an error body too long to be worth reading closes it. Either
// way the error answer fails with its status and leaves nothing in the body file.
TEST(TransferPool, AnErrorAnswerKeepsItsConnectionUnlessItsBodyIsTooLong) {
  FixtureServer server;
  std::mutex mutex;
  std::vector<int> clientPorts;
  const auto noting = [&](int status, std::size_t bodyBytes) {
    return [&, status, bodyBytes](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        clientPorts.push_back(req.remote_port);
      }
      res.status = status;
      res.set_content(std::string(bodyBytes, 'e'), "text/html");
    };
  };
  server.serveHandler("/missing", noting(404, 4000));
  server.serveHandler("/broken", noting(500, 0));
  server.serveHandler("/huge-error", noting(404, kMaxDrainedErrorBodyBytes * 4));
  server.serveHandler("/fine", noting(200, 10));

  struct Case {
    std::string errorPath;
    std::string reason;
    bool connectionKept;
  };
  const std::vector<Case> cases = {
      {"/missing", "HTTP 404", true},
      {"/broken", "HTTP 500", true},
      {"/huge-error", "HTTP 404", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorPath);
    {
      std::lock_guard lock(mutex);
      clientPorts.clear();
    }
    BodyFiles files;
    TransferPool pool(poolOptions(1, 1), nullptr);
    const Ticket error = pool.submit(server.baseUrl() + c.errorPath, files.open("error"));
    ASSERT_TRUE(waitUntilDone(pool, error));
    const Ticket fine = pool.submit(server.baseUrl() + "/fine", files.open("fine"));
    ASSERT_TRUE(waitUntilDone(pool, fine));

    const TransferPool::Outcome errorOutcome = pool.outcomeOf(error);
    EXPECT_FALSE(errorOutcome.succeeded);
    EXPECT_EQ(errorOutcome.failureReason, c.reason);
    EXPECT_EQ(errorOutcome.bytes, 0);
    EXPECT_EQ(files.bytes("error"), "");
    EXPECT_TRUE(pool.outcomeOf(fine).succeeded);
    EXPECT_EQ(files.bytes("fine"), std::string(10, 'e'));
    std::lock_guard lock(mutex);
    ASSERT_EQ(clientPorts.size(), 2u);
    EXPECT_EQ(clientPorts[0] == clientPorts[1], c.connectionKept);
  }
}

TEST(TransferPool, AFailedTransferSaysWhy) {
  FixtureServer server;
  server.serveText("/gone", "an error page", "text/html", 404);
  server.serveText("/big", std::string((1 << 20) + 1, 'b'), "application/octet-stream");
  server.serveText("/fine", "fine", "text/plain");
  int closedPort = 0;
  {
    FixtureServer gone;
    closedPort = gone.port();
  }
  const std::string readOnlyPath = test::makeScratchFolder("read-only") + "body";
  ASSERT_TRUE(appendToFile(readOnlyPath, ""));
  const int readOnly = ::open(readOnlyPath.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);

  struct Case {
    std::string address;
    bool readOnlyBody;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {server.baseUrl() + "/gone", false, "HTTP 404"},
      {server.baseUrl() + "/big", false, "超过单个文件最大大小 1 MB"},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", false, "连接被拒绝"},
      {"ftp://127.0.0.1/x", false, "不支持的地址"},
      {"127.0.0.1/no-scheme", false, "不支持的地址"},
      {server.baseUrl() + "/fine", true, std::string("写入失败: ") + std::strerror(EBADF)},
  };
  PoolOptions options;
  options.limits.maxBytes = std::int64_t{1} << 20;
  BodyFiles files;
  TransferPool pool(options, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const Ticket ticket = pool.submit(c.address, c.readOnlyBody ? readOnly : files.open("body"));
    ASSERT_TRUE(waitUntilDone(pool, ticket));
    const TransferPool::Outcome outcome = pool.outcomeOf(ticket);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.failureReason, c.reason);
  }
  ::close(readOnly);
  EXPECT_EQ(files.bytes("body"), "");  // not even the error page
}

TEST(TransferPool, CancelEndsAWaitingAndARunningTransfer) {
  FixtureServer server;
  HeldRoute held(server, "/held");
  server.serveText("/queued", "queued body");
  server.serveText("/later", "later body");
  BodyFiles files;
  TransferPool pool(poolOptions(1, 1), nullptr);
  const Ticket running = pool.submit(server.baseUrl() + "/held", files.open("held"));
  const Ticket waiting = pool.submit(server.baseUrl() + "/queued", files.open("queued"));
  ASSERT_TRUE(held.waitForArrival());

  pool.cancel(waiting);
  EXPECT_TRUE(pool.isDone(waiting));
  EXPECT_EQ(pool.outcomeOf(waiting).failureReason, "已停止");
  pool.cancel(running);  // returns once the pool has let go of the descriptor
  EXPECT_TRUE(pool.isDone(running));
  EXPECT_FALSE(pool.outcomeOf(running).succeeded);
  EXPECT_EQ(pool.outcomeOf(running).failureReason, "已停止");
  pool.cancel(running);  // a second cancel of a finished transfer changes nothing
  EXPECT_EQ(pool.outcomeOf(running).failureReason, "已停止");

  // The pool goes on with later transfers.
  const Ticket later = pool.submit(server.baseUrl() + "/later", files.open("later"));
  ASSERT_TRUE(waitUntilDone(pool, later));
  EXPECT_TRUE(pool.outcomeOf(later).succeeded);
  EXPECT_EQ(files.bytes("later"), "later body");

  const std::vector<Ticket> finished = pool.takeFinished();
  EXPECT_EQ(std::set<Ticket>(finished.begin(), finished.end()),
            (std::set<Ticket>{running, waiting, later}));
  EXPECT_EQ(finished.size(), 3u);
  const std::vector<std::string> paths = server.requestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/queued"), 0);
}

TEST(TransferPool, AStopRequestEndsEveryTransferRunningOrWaiting) {
  FixtureServer server;
  HeldRoute held(server, "/held");
  server.serveText("/other", "other");
  std::atomic<bool> stop{false};
  BodyFiles files;
  TransferPool pool(poolOptions(1, 4), &stop);
  std::vector<Ticket> tickets{pool.submit(server.baseUrl() + "/held", files.open("held"))};
  for (int i = 0; i < 5; ++i)
    tickets.push_back(pool.submit(server.baseUrl() + "/other", files.open(std::to_string(i))));
  ASSERT_TRUE(held.waitForArrival());

  stop = true;
  for (const Ticket& ticket : tickets) {
    ASSERT_TRUE(waitUntilDone(pool, ticket));
    EXPECT_FALSE(pool.outcomeOf(ticket).succeeded);
    EXPECT_EQ(pool.outcomeOf(ticket).failureReason, "已停止");
  }
  EXPECT_EQ(pool.takeFinished().size(), tickets.size());

  // Nothing starts any more once the stop was requested.
  const Ticket afterStop = pool.submit(server.baseUrl() + "/other", files.open("after"));
  ASSERT_TRUE(waitUntilDone(pool, afterStop));
  EXPECT_EQ(pool.outcomeOf(afterStop).failureReason, "已停止");
  const std::vector<std::string> paths = server.requestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/other"), 0);
}

TEST(TransferPool, AnExpeditedTransferRunsNext) {
  FixtureServer server;
  HeldRoute held(server, "/held");
  for (const char* path : {"/b", "/c", "/d", "/e"}) server.serveText(path, path);
  BodyFiles files;
  TransferPool pool(poolOptions(1, 1), nullptr);
  std::vector<Ticket> tickets{pool.submit(server.baseUrl() + "/held", files.open("held"))};
  ASSERT_TRUE(held.waitForArrival());
  for (const char* name : {"b", "c", "d", "e"})
    tickets.push_back(pool.submit(server.baseUrl() + "/" + name, files.open(name)));

  pool.expedite(tickets[3]);  // "/d"
  held.release();
  for (const Ticket& ticket : tickets) ASSERT_TRUE(waitUntilDone(pool, ticket));
  EXPECT_EQ(server.requestedPaths(),
            (std::vector<std::string>{"/held", "/d", "/b", "/c", "/e"}));
}

// Files read for what they name go out before pictures queued earlier, in their own order; one
// somebody waits for goes first of all, and stays ahead of urgent ones queued after it.
TEST(TransferPool, UrgentTransfersRunBeforeTheOthers) {
  FixtureServer server;
  HeldRoute held(server, "/held");
  for (const char* path : {"/b", "/c", "/d", "/e", "/f"}) server.serveText(path, path);
  BodyFiles files;
  TransferPool pool(poolOptions(1, 1), nullptr);
  std::vector<Ticket> tickets{pool.submit(server.baseUrl() + "/held", files.open("held"))};
  ASSERT_TRUE(held.waitForArrival());
  const auto submit = [&](const char* name, bool urgent) {
    tickets.push_back(pool.submit(server.baseUrl() + "/" + name, files.open(name), 0, urgent));
    return tickets.back();
  };
  submit("b", false);
  submit("c", true);
  const Ticket d = submit("d", false);
  submit("e", true);
  pool.expedite(d);
  submit("f", true);
  held.release();
  for (const Ticket& ticket : tickets) ASSERT_TRUE(waitUntilDone(pool, ticket));
  EXPECT_EQ(server.requestedPaths(),
            (std::vector<std::string>{"/held", "/d", "/c", "/e", "/f", "/b"}));
}

TEST(TransferPool, DestroyingThePoolEndsWhatStillRuns) {
  FixtureServer server;
  HeldRoute held(server, "/held");
  BodyFiles files;
  {
    TransferPool pool(poolOptions(1, 1), nullptr);
    const Ticket ticket = pool.submit(server.baseUrl() + "/held", files.open("held"));
    ASSERT_TRUE(held.waitForArrival());
  }
  // Reaching this line is the test: the server still holds its answer back, and the pool's
  // end did not wait for it.
  EXPECT_EQ(files.bytes("held"), "");
}

}  // namespace
}  // namespace qz

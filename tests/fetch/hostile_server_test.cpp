// Servers that misbehave, each against both fetchers (the blocking one and the pool), which run
// the same transfer: every way a transfer can end has its reason, and the reason says what the
// server did. A redirect that leads nowhere is no material, and a body that will be read into
// memory stops at the memory bound however long the server goes on.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fetch/page_fetcher.h"
#include "fetch/transfer_pool.h"
#include "platform/files.h"
#include "support/fixture_server.h"
#include "support/raw_reply_server.h"
#include "support/scripted_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {

using test::FixtureServer;
using test::RawReplyServer;
using test::ScriptedServer;
using test::closedLoopbackPort;

constexpr auto kHangGuard = std::chrono::seconds(60);
constexpr std::int64_t kMegabyte = std::int64_t{1} << 20;

// A listener whose queue of connections waiting to be accepted is full: the system leaves
// further attempts to connect unanswered, as a host that is down or filtered does.
class FullListener {
 public:
  FullListener() {
    listener_ = test::listenOnLoopback(0, port_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~FullListener() {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  int fillers_[3] = {-1, -1, -1};
};

// An HTTPS server whose certificate no authority signed.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer()
      : server_(test::fixturePath("tls/self-signed-cert.pem").c_str(),
                test::fixturePath("tls/self-signed-key.pem").c_str()) {
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");  // listening from here on
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~UntrustedTlsServer() {
    server_.stop();
    thread_.join();
  }
  UntrustedTlsServer(const UntrustedTlsServer&) = delete;
  UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;
  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

std::string fixtureBytes(const std::string& relative) {
  std::ifstream in(test::fixturePath(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How a transfer ended, whichever fetcher ran it. `body` is what reached the caller: the
// memory of the blocking fetcher, the descriptor of the pool.
struct Ending {
  bool succeeded = false;
  std::string body;
  std::string reason;
};

struct Request {
  std::string address;
  TransferLimits limits;
  const std::atomic<bool>* stop = nullptr;
  std::size_t inMemoryLimit = 0;  // 0: the body is streamed, not read into memory
};

Ending runBlocking(const Request& request) {
  const PageFetcher fetcher(request.stop,
                            request.inMemoryLimit ? request.inMemoryLimit : kInMemoryBodyLimit,
                            request.limits);
  if (request.inMemoryLimit) {
    const FetchResult result = fetcher.fetch(request.address);
    return {result.received, result.body, result.failureReason};
  }
  const std::string path = test::makeScratchFolder("blocking") + "body";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const StreamResult result = fetcher.fetchToDescriptor(request.address, fd);
  ::close(fd);
  return {result.received, readWholeFile(path), result.failureReason};
}

Ending runInPool(const Request& request) {
  const std::string path = test::makeScratchFolder("pooled") + "body";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  PoolOptions options;
  options.limits = request.limits;
  Ending ending;
  {
    TransferPool pool(options, request.stop);
    const TransferPool::Ticket ticket = pool.submit(request.address, fd, request.inMemoryLimit);
    EXPECT_TRUE(pool.waitFor(ticket, kHangGuard));
    const TransferPool::Outcome outcome = pool.outcomeOf(ticket);
    ending = {outcome.succeeded, {}, outcome.failureReason};
  }
  ::close(fd);
  ending.body = readWholeFile(path);
  return ending;
}

struct Fetcher {
  const char* name;
  std::function<Ending(const Request&)> run;
};

const std::vector<Fetcher>& bothFetchers() {
  static const std::vector<Fetcher> fetchers = {{"blocking", runBlocking},
                                                {"pool", runInPool}};
  return fetchers;
}

TransferLimits limits(long maxSeconds, long stallSeconds, std::int64_t maxBytes) {
  TransferLimits chosen;
  chosen.maxSeconds = maxSeconds;
  chosen.stallSeconds = stallSeconds;
  chosen.maxBytes = maxBytes;
  return chosen;
}

const TransferLimits kTestLimits = limits(30, 10, 8 * kMegabyte);

TransferLimits connectWithin(long seconds) {
  TransferLimits chosen = kTestLimits;
  chosen.connectSeconds = seconds;
  return chosen;
}

// The answer's head and `body`, then an orderly close.
std::string answer(const std::string& statusLine, const std::string& headers,
                   const std::string& body) {
  return statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string manyHeaders(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "X-Filler-" + std::to_string(i) + ": value\r\n";
  return lines;
}

// Every reason a transfer can fail with, next to a server that causes it; and the
// misbehaviours a transfer must survive. Host names are never looked up (that would leave
// loopback), so "无法解析主机" has no row.
TEST(HostileServer, EveryEndingHasTheReasonOfWhatTheServerDid) {
  FixtureServer server;
  server.serveText("/missing", "<h1>Not here</h1>", "text/html", 404);
  server.serveText("/broken", "server trouble", "text/plain", 500);
  server.serveRedirect("/loop", "/loop");
  server.serveRedirect("/to-ftp", "ftp://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/");
  server.serveRedirect("/to-file", "file:///etc/passwd");
  server.serveDribble("/dribble");
  const std::string bomb = fixtureBytes("fetch/zeros-20m.gz");
  server.serveHandler("/bomb", [&bomb](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/octet-stream");
  });
  server.serveHandler("/not-gzip", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content("these bytes were never compressed", "application/octet-stream");
  });
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
  FullListener unanswered;
  UntrustedTlsServer untrusted;
  // A plain HTTP server asked for a TLS handshake answers it with an HTTP error page.
  const std::string plainAsTls = "https://" + server.hostAndPort();

  RawReplyServer silent("");
  RawReplyServer cutInHeaders("HTTP/1.1 200 OK\r\nContent-Le");
  RawReplyServer statusLineOnly("HTTP/1.1 200 OK\r\n");
  RawReplyServer truncated("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
  RawReplyServer longHeaderLine(
      answer("HTTP/1.1 200 OK", "X-Long: " + std::string(200 * 1024, 'a') + "\r\n", "ok"));
  RawReplyServer headerFlood(answer("HTTP/1.1 200 OK", manyHeaders(40000), "ok"));
  // Below curl's own bound of 300 KiB, above ours.
  RawReplyServer headersOverOurBound(answer("HTTP/1.1 200 OK", manyHeaders(13000), "ok"));
  RawReplyServer garbageStatus("HELLO THERE\r\n\r\nwhatever");
  RawReplyServer garbledVersion(answer("HTTP/1.1 abc", "", "ok"));
  RawReplyServer http09("<html><body>an answer from 1991</body></html>");
  RawReplyServer badChunks(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n");
  RawReplyServer informationalFirst("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n"
                                    "Link: </a.css>\r\n\r\n" +
                                    answer("HTTP/1.1 200 OK", "", "ok"));
  RawReplyServer redirectToNowhere(answer("HTTP/1.1 302 Found", "", "<p>moved</p>"));
  RawReplyServer unparsableTarget(answer("HTTP/1.1 301 Moved", "Location: http://[::1\r\n", ""));
  ScriptedServer resetMidBody([](ScriptedServer::Connection& connection) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'));
    connection.idle(std::chrono::milliseconds(200));
    connection.reset();
  });
  ScriptedServer stallAfterHeaders([](ScriptedServer::Connection& connection) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
    connection.idle(std::chrono::seconds(20));
  });
  ScriptedServer stallBeforeHeaders(
      [](ScriptedServer::Connection& connection) { connection.idle(std::chrono::seconds(20)); });
  std::atomic<bool> stop{false};
  ScriptedServer stopsTheCapture([&stop](ScriptedServer::Connection& connection) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
    stop = true;  // as the window does when closed mid-transfer
    connection.idle(std::chrono::seconds(20));
  });
  ScriptedServer endless(test::endlessBody());

  struct Case {
    const char* what;
    Request request;
    std::string reason;  // empty: the transfer succeeds
  };
  const std::string base = server.baseUrl();
  const std::vector<Case> cases = {
      {"error status", {base + "/missing", kTestLimits}, "HTTP 404"},
      {"server error", {base + "/broken", kTestLimits}, "HTTP 500"},
      {"nothing listens", {closed + "/", kTestLimits}, "连接被拒绝"},
      {"connection never opens", {unanswered.baseUrl() + "/", connectWithin(1)}, "连接超时"},
      {"untrusted certificate", {untrusted.baseUrl() + "/", kTestLimits}, "TLS 证书验证失败"},
      {"no TLS on the port", {plainAsTls + "/", kTestLimits}, "TLS 连接失败"},
      {"reset mid-body", {resetMidBody.baseUrl() + "/", kTestLimits}, "连接中断"},
      {"closed before headers", {silent.baseUrl() + "/", kTestLimits}, "服务器没有回应"},
      {"closed within headers", {cutInHeaders.baseUrl() + "/", kTestLimits}, "响应头不完整"},
      {"closed after the status line", {statusLineOnly.baseUrl() + "/", kTestLimits},
       "响应头不完整"},
      {"closed mid-body", {truncated.baseUrl() + "/", kTestLimits}, "传输不完整"},
      {"one header line of 200 KiB", {longHeaderLine.baseUrl() + "/", kTestLimits}, "响应头过大"},
      {"header flood", {headerFlood.baseUrl() + "/", kTestLimits}, "响应头过大"},
      {"headers over 256 KiB", {headersOverOurBound.baseUrl() + "/", kTestLimits}, "响应头过大"},
      {"garbage status line", {garbageStatus.baseUrl() + "/", kTestLimits}, "响应无效"},
      {"garbled version", {garbledVersion.baseUrl() + "/", kTestLimits}, "响应无效"},
      {"HTTP/0.9 answer", {http09.baseUrl() + "/", kTestLimits}, "响应无效"},
      {"broken chunked body", {badChunks.baseUrl() + "/", kTestLimits}, "响应无效"},
      {"1xx answers first", {informationalFirst.baseUrl() + "/", kTestLimits}, ""},
      {"redirect loop", {base + "/loop", kTestLimits}, "重定向次数过多"},
      {"redirect to ftp", {base + "/to-ftp", kTestLimits}, "重定向到不支持的协议"},
      {"redirect to a file", {base + "/to-file", kTestLimits}, "重定向到不支持的协议"},
      {"redirect without target", {redirectToNowhere.baseUrl() + "/", kTestLimits}, "重定向没有目标"},
      {"unparsable redirect target", {unparsableTarget.baseUrl() + "/", kTestLimits}, "重定向目标无效"},
      {"body over the size limit",
       {endless.baseUrl() + "/", limits(30, 10, kMegabyte)},
       "超过单个文件最大大小 1 MB"},
      {"body over the memory bound",
       {endless.baseUrl() + "/", kTestLimits, nullptr, 64 * 1024},
       kInMemoryLimitReason},
      {"decompression bomb", {base + "/bomb", limits(30, 10, 64 * kMegabyte)},
       "解压后大小超过传输大小的 200 倍"},
      {"coding that does not decode", {base + "/not-gzip", kTestLimits}, "内容解码失败"},
      {"time limit", {base + "/dribble", limits(1, 10, kMegabyte)}, "超过单个传输最长时间 1 秒"},
      {"stall after the headers",
       {stallAfterHeaders.baseUrl() + "/", limits(30, 1, kMegabyte)},
       "1 秒内没有收到数据"},
      {"stall before the headers",
       {stallBeforeHeaders.baseUrl() + "/", limits(30, 1, kMegabyte)},
       "1 秒内没有收到数据"},
      {"stop request", {stopsTheCapture.baseUrl() + "/", kTestLimits, &stop}, "已停止"},
  };
  for (const Fetcher& fetcher : bothFetchers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fetcher.name) + ": " + c.what);
      stop = false;
      const Ending ending = fetcher.run(c.request);
      EXPECT_EQ(ending.succeeded, c.reason.empty());
      EXPECT_EQ(ending.reason, c.reason);
      if (c.reason.empty()) {
        EXPECT_EQ(ending.body, "ok");
      }
    }
  }
}

// A 3xx answer that stays final is no material: curl follows every one that names a target,
// so what remains points nowhere (the redirecting codes without a Location, or with an empty
// one), or answers a conditional request that was never made (304). Its body, a "moved" page
// as a rule, never reaches the caller; with a target, the same answers are followed.
TEST(HostileServer, AnAnswerThatPointsNowhereIsNoMaterial) {
  FixtureServer target;
  target.serveText("/image.gif", "GIF89a");
  struct Case {
    std::string statusLine;
    std::string headers;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 300 Multiple Choices", "", "重定向没有目标"},
      {"HTTP/1.1 301 Moved Permanently", "", "重定向没有目标"},
      {"HTTP/1.1 302 Found", "", "重定向没有目标"},
      {"HTTP/1.1 303 See Other", "", "重定向没有目标"},
      {"HTTP/1.1 307 Temporary Redirect", "", "重定向没有目标"},
      {"HTTP/1.1 308 Permanent Redirect", "", "重定向没有目标"},
      {"HTTP/1.1 301 Moved Permanently", "Location:\r\n", "重定向没有目标"},
      {"HTTP/1.1 302 Found", "Location:    \r\n", "重定向没有目标"},
      {"HTTP/1.1 304 Not Modified", "", "HTTP 304"},
      {"HTTP/1.1 305 Use Proxy", "", "HTTP 305"},
      {"HTTP/1.1 399 Unknown", "", "HTTP 399"},
      {"HTTP/1.0 302 Found", "", "重定向没有目标"},
      {"HTTP/1.1 302 Found", "Location: " + target.baseUrl() + "/image.gif\r\n", ""},
      {"HTTP/1.1 304 Not Modified", "Location: " + target.baseUrl() + "/image.gif\r\n", ""},
  };
  for (const Case& c : cases) {
    for (const std::string body : {"", "<html><body>This page has moved.</body></html>"}) {
      RawReplyServer server(answer(c.statusLine, c.headers, body));
      for (const Fetcher& fetcher : bothFetchers()) {
        for (const std::size_t inMemory : {std::size_t{0}, kInMemoryBodyLimit}) {
          SCOPED_TRACE(std::string(fetcher.name) + ": " + c.statusLine + " " + c.headers +
                       (body.empty() ? " without body" : " with body") +
                       (inMemory ? " in memory" : " streamed"));
          const Ending ending =
              fetcher.run({server.baseUrl() + "/image.gif", kTestLimits, nullptr, inMemory});
          EXPECT_EQ(ending.reason, c.reason);
          EXPECT_EQ(ending.succeeded, c.reason.empty());
          EXPECT_EQ(ending.body, c.reason.empty() ? "GIF89a" : "");
        }
      }
    }
  }
}

// A body read into memory ends at the memory bound, not at the far larger size limit of a
// streamed material: the endless page stops after a few blocks, while the same body streamed
// runs on to the size limit. The bound is the smaller of the two.
TEST(HostileServer, ABodyForMemoryStopsAtTheMemoryBound) {
  ScriptedServer endless(test::endlessBody());
  constexpr std::size_t kBound = 64 * 1024;
  struct Case {
    std::int64_t maxBytes;
    std::size_t inMemoryLimit;
    std::string reason;
    std::int64_t mostReceived;
  };
  const std::vector<Case> cases = {
      {4 * kMegabyte, kBound, kInMemoryLimitReason, kBound},
      {4 * kMegabyte, 0, "超过单个文件最大大小 4 MB", 4 * kMegabyte},
      {kMegabyte, 8 * kMegabyte, "超过单个文件最大大小 1 MB", kMegabyte},
  };
  for (const Fetcher& fetcher : bothFetchers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fetcher.name) + ": " + c.reason);
      const std::int64_t sentBefore = endless.bytesSent();
      const Ending ending =
          fetcher.run({endless.baseUrl() + "/", limits(30, 10, c.maxBytes), nullptr,
                       c.inMemoryLimit});
      EXPECT_FALSE(ending.succeeded);
      EXPECT_EQ(ending.reason, c.reason);
      EXPECT_LE(static_cast<std::int64_t>(ending.body.size()), c.mostReceived);
      // What the server got rid of: the bound plus what the sockets' buffers hold.
      EXPECT_LT(endless.bytesSent() - sentBefore, c.mostReceived + 16 * kMegabyte);
    }
  }
}

}  // namespace
}  // namespace qz

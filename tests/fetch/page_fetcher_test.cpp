// The fetcher against a real server on 127.0.0.1. Each table runs through both ways of
// fetching (into memory and into a descriptor), because callers rely on them behaving alike.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fetch/page_fetcher.h"
#include "support/fixture_server.h"
#include "support/raw_reply_server.h"
#include "support/test_environment.h"

namespace {

using qz::PageFetcher;
using qz::test::FixtureServer;
using qz::test::fixturePath;
using qz::test::RawReplyServer;

// Reads the whole file in binary mode, so NUL and CR bytes come back unchanged; the image and
// zeros cases compare on exactly those bytes.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a fetch gave back, whichever way it ran.
struct Outcome {
  // A failure is read from this flag, never from an empty body, because an empty page such as
  // /empty is a success.
  bool received = false;
  std::string body;
  std::string failureReason;
};

// Copies the three fields of FetchResult into an Outcome, so every table can check both fetch
// modes on the same shape.
Outcome fetchIntoMemory(const PageFetcher& fetcher, const std::string& address) {
  qz::FetchResult result = fetcher.fetch(address);
  return {result.received, result.body, result.failureReason};
}

Outcome fetchIntoFile(const PageFetcher& fetcher, const std::string& address) {
  const std::string path = qz::test::makeScratchFolder("stream") + "body";
  // O_TRUNC empties a body file left by an earlier call, so the bytes read back are this
  // transfer's alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  qz::StreamResult result = fetcher.fetchToDescriptor(address, fd);
  ::close(fd);
  Outcome outcome{result.received, fileBytes(path), result.failureReason};
  // The count the stream reports must match what actually reached the file, so a count that drifts
  // from the writes fails every table that runs in this mode.
  EXPECT_EQ(result.bytes, static_cast<std::int64_t>(outcome.body.size()));
  return outcome;
}

// Pairs a label for SCOPED_TRACE with a runner; failureLeavesNoBody lets the failure tables skip
// the empty-body check for the descriptor mode.
struct FetchMode {
  const char* name;
  std::function<Outcome(const PageFetcher&, const std::string&)> run;
  bool failureLeavesNoBody;  // a stream may have written part of a body before it failed
};

// Built once on the first call; every table loops over it, so each case runs in memory first and
// then into a descriptor.
const std::vector<FetchMode>& fetchModes() {
  static const std::vector<FetchMode> modes = {{"in memory", fetchIntoMemory, true},
                                               {"to descriptor", fetchIntoFile, false}};
  return modes;
}

// A loopback port that nothing listens on: bound to get a free number, then closed.
int closedLoopbackPort() {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding with port 0 makes the system pick a free port, and getsockname reads it back. length
  // starts as the size of address because getsockname treats it as both input and output. Closing
  // the socket then leaves that port unused.
  socklen_t length = sizeof address;
  ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(sock);
  // ntohs turns the port from network byte order into a host integer before it goes into an
  // address string.
  return ntohs(address.sin_port);
}

// The fixture is read once, when the handler is registered. The lambda captures bytes and encoding
// by value, so the handler keeps its own copies after this function's locals are gone.
void serveFileWithEncoding(FixtureServer& server, const std::string& path,
                           const std::string& fixture, const std::string& encoding) {
  const std::string bytes = fileBytes(fixturePath(fixture));
  server.serveHandler(path, [bytes, encoding](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", encoding);
    // Not a text type, so the server library leaves the prepared bytes as they are.
    res.set_content(bytes, "application/octet-stream");
  });
}

// Members are built when the fixture is constructed, before SetUp runs, so the PageFetcher
// constructor runs ahead of initialiseFetching; only the fetch calls come after it.
class PageFetcherTest : public testing::Test {
 protected:
  void SetUp() override { qz::initialiseFetching(); }

  // /index.html and /images/dot.png are requested without ever being registered, and their bodies
  // are compared against the files under fetch in the fixtures.
  FixtureServer server{"fetch"};
  PageFetcher fetcher;
};

TEST_F(PageFetcherTest, ASuccessfulResponseArrivesByteForByte) {
  server.serveText("/empty", "", "text/plain", 200);
  serveFileWithEncoding(server, "/packed-gzip", "fetch/greeting.txt.gz", "gzip");
  serveFileWithEncoding(server, "/packed-deflate", "fetch/greeting.txt.zz", "deflate");
  // Half a megabyte of zeros expands a thousandfold, but stays below the size at which the
  // expansion is looked at.
  serveFileWithEncoding(server, "/zeros-gzip", "fetch/zeros-512k.gz", "gzip");
  const std::string greeting = fileBytes(fixturePath("fetch/greeting.txt"));
  const std::string base = server.baseUrl();
  const std::string page = fileBytes(fixturePath("fetch/index.html"));
  const std::string image = fileBytes(fixturePath("fetch/images/dot.png"));
  // The image must really contain a NUL byte; otherwise this case could not show that a body is
  // not cut at the first zero, as a C string would be.
  ASSERT_NE(image.find('\0'), std::string::npos);
  struct Case {
    std::string address;
    std::string expectedBody;
  };
  const std::vector<Case> cases = {
      {base + "/empty", ""},
      {base + "/index.html", page},
      {"HTTP://" + server.hostAndPort() + "/index.html", page},
      {base + "/images/dot.png", image},
      {base + "/packed-gzip", greeting},
      {base + "/packed-deflate", greeting},
      {base + "/zeros-gzip", std::string(512 * 1024, '\0')},
  };
  for (const FetchMode& mode : fetchModes()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + " " + c.address);
      const Outcome outcome = mode.run(fetcher, c.address);
      EXPECT_TRUE(outcome.received);
      EXPECT_EQ(outcome.body, c.expectedBody);
      EXPECT_EQ(outcome.failureReason, "");
    }
  }
}

// Every way a transfer can fail gives the short reason the log shows, and no body in memory
// (not even an error page's). Host names are never looked up here: that would leave loopback.
TEST_F(PageFetcherTest, EveryFailureGivesNoBodyAndItsReason) {
  const std::string closed = "127.0.0.1:" + std::to_string(closedLoopbackPort());
  // An empty reply gives the case where the connection ends before any header arrives.
  RawReplyServer silent("");
  // Content-Length promises 100 bytes but only 11 follow ("only a part"), so the transfer ends
  // short.
  RawReplyServer truncated("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
  server.serveText("/missing-page", "<h1>Not here</h1>", "text/html", 404);
  server.serveText("/broken", "server trouble", "text/plain", 500);
  server.serveText("/teapot", "short and stout", "text/plain", 418);
  // The redirect lands on a 404, so the reason is that of the final answer, not of the redirect.
  server.serveRedirect("/to-missing", "/missing-page");
  server.serveRedirect("/to-local-file", "file:///etc/passwd");
  server.serveRedirect("/to-ftp", "ftp://" + closed + "/");
  server.serveRedirect("/loop", "/loop");
  server.serveHandler("/not-gzip", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content("these bytes were never compressed", "application/octet-stream");
  });
  const std::string base = server.baseUrl();
  struct Case {
    std::string address;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {base + "/missing-page", "HTTP 404"},
      {base + "/broken", "HTTP 500"},
      {base + "/teapot", "HTTP 418"},
      {base + "/to-missing", "HTTP 404"},
      {"http://" + closed + "/index.html", "连接被拒绝"},
      {server.hostAndPort() + "/index.html", "不支持的地址"},  // no scheme at all
      {"http://", "不支持的地址"},                            // no host
      {"http:///", "不支持的地址"},
      {"not an address", "不支持的地址"},
      {"", "不支持的地址"},
      {"file:///etc/passwd", "不支持的地址"},
      {"ftp://" + closed + "/", "不支持的地址"},
      {base + "/to-local-file", "重定向到不支持的协议"},
      {base + "/to-ftp", "重定向到不支持的协议"},
      {base + "/loop", "重定向次数过多"},
      {base + "/not-gzip", "内容解码失败"},
      {silent.baseUrl() + "/index.html", "服务器没有回应"},
      {truncated.baseUrl() + "/index.html", "传输不完整"},
  };
  for (const FetchMode& mode : fetchModes()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + " " + c.address);
      const Outcome outcome = mode.run(fetcher, c.address);
      EXPECT_FALSE(outcome.received);
      // A stream may have written part of a body before it failed, but never an error page.
      if (mode.failureLeavesNoBody || c.reason.rfind("HTTP ", 0) == 0) {
        EXPECT_EQ(outcome.body, "");
      }
      EXPECT_EQ(outcome.failureReason, c.reason);
    }
  }
}

TEST_F(PageFetcherTest, RedirectsAreFollowedUpToTen) {
  server.serveText("/target", "arrived");
  for (int status : {301, 302, 303, 307, 308})
    server.serveRedirect("/moved-" + std::to_string(status), "/target", status);
  // /hop-N redirects to /hop-(N-1); /hop-0 is the page.
  server.serveText("/hop-0", "end of the chain");
  // /hop-11 needs eleven redirects to reach /hop-0 and fails, while /hop-10 needs ten and
  // succeeds; together they pin the bound at exactly ten followed redirects.
  for (int hop = 1; hop <= 11; ++hop)
    server.serveRedirect("/hop-" + std::to_string(hop), "/hop-" + std::to_string(hop - 1));
  struct Case {
    std::string path;
    bool received;
    std::string body;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"/moved-301", true, "arrived", ""},
      {"/moved-302", true, "arrived", ""},
      {"/moved-303", true, "arrived", ""},
      {"/moved-307", true, "arrived", ""},
      {"/moved-308", true, "arrived", ""},
      {"/hop-10", true, "end of the chain", ""},
      {"/hop-11", false, "", "重定向次数过多"},
  };
  // Unlike the other tables, this one runs only through the in-memory fetch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const qz::FetchResult result = fetcher.fetch(server.baseUrl() + c.path);
    EXPECT_EQ(result.received, c.received);
    EXPECT_EQ(result.body, c.body);
    EXPECT_EQ(result.failureReason, c.reason);
  }
}

TEST_F(PageFetcherTest, RequestIsAPlainGetWithTheHeaderOnAKeptConnection) {
  std::mutex mutex;
  httplib::Request seen;
  // The handler runs on a server thread, so the mutex guards seen between it and the checks below.
  // Copying the whole Request keeps its headers after the handler returns.
  server.serveHandler("/inspect", [&](const httplib::Request& request, httplib::Response& res) {
    std::lock_guard lock(mutex);
    seen = request;
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(fetcher.fetch(server.baseUrl() + "/inspect").received);

  std::lock_guard lock(mutex);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.version, "HTTP/1.1");
  EXPECT_EQ(seen.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
  // The connection is left open for the next request (HTTP/1.1 keeps it by default).
  EXPECT_FALSE(seen.has_header("Connection")) << seen.get_header_value("Connection");
  EXPECT_EQ(seen.body, "");
  // rfind with position 0 returns 0 only when the User-Agent begins with "Mozilla/5.0 (".
  EXPECT_EQ(seen.get_header_value("User-Agent").rfind("Mozilla/5.0 (", 0), 0u);
  EXPECT_NE(seen.get_header_value("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(PageFetcherTest, BlanksAndNonAsciiGoOnTheWireEncoded) {
  server.serveText("/a b/中.html", "found");
  const std::string address = server.baseUrl() + "/a b/中.html?q=中 文";
  const qz::FetchResult result = fetcher.fetch(address);
  EXPECT_TRUE(result.received);
  EXPECT_EQ(result.body, "found");
  // Exactly one recorded request shows the fetcher sent a single encoded spelling and made no
  // second attempt.
  ASSERT_EQ(server.requestedPaths().size(), 1u);
  // The space becomes %20 and each UTF-8 byte of a non-ASCII character becomes %XX, in the path
  // and in the query alike; the three bytes of 中 give %E4%B8%AD.
  EXPECT_EQ(server.requestedPaths().front(), "/a%20b/%E4%B8%AD.html?q=%E4%B8%AD%20%E6%96%87");
}

// Sends its body slowly, a chunk at a time, and raises `stop` once the first chunk is out,
// as the window would when closed mid-transfer. Left alone, it ends after a few seconds.
void serveSlowBodyThatRequestsStop(FixtureServer& server, std::atomic<bool>& stop) {
  server.serveHandler("/slow", [&stop](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [&stop](size_t offset, httplib::DataSink& sink) {
          constexpr std::size_t kChunk = 1024, kChunks = 150;
          // offset counts the bytes already sent: after 150 chunks of 1024 it reaches 153600, and
          // the provider calls done.
          if (offset >= kChunk * kChunks) {
            sink.done();
            return true;
          }
          const std::string chunk(kChunk, 'x');
          // Returning false when a write fails ends the provider once the client has gone away.
          if (!sink.write(chunk.data(), chunk.size())) return false;
          // The flag is raised only after the first chunk is out, so the fetcher meets it in the
          // middle of the body rather than before the transfer starts.
          stop = true;
          // At 20 ms per chunk, 150 chunks take at least three seconds, which gives the fetcher
          // time to notice the flag.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return true;
        });
  });
}

TEST_F(PageFetcherTest, StopRequestAbortsARunningTransfer) {
  for (const FetchMode& mode : fetchModes()) {
    SCOPED_TRACE(mode.name);
    std::atomic<bool> stop{false};
    // Each mode gets a fresh server, because the handler captures this iteration's stop by
    // reference. slowServer is declared after stop, so it is destroyed first and the handler never
    // outlives the flag.
    FixtureServer slowServer;
    serveSlowBodyThatRequestsStop(slowServer, stop);
    const PageFetcher stoppable(&stop);
    const Outcome outcome = mode.run(stoppable, slowServer.baseUrl() + "/slow");
    // A raised flag proves the server wrote a chunk, so the stop came during the transfer and not
    // before it.
    EXPECT_TRUE(stop.load());
    EXPECT_FALSE(outcome.received);
    EXPECT_EQ(outcome.failureReason, "已停止");
    if (mode.failureLeavesNoBody) {
      EXPECT_EQ(outcome.body, "");
    }
  }
}

TEST_F(PageFetcherTest, NoTransferStartsOnceStopIsRequested) {
  const std::atomic<bool> stop{true};
  const PageFetcher stopped(&stop);
  for (const FetchMode& mode : fetchModes()) {
    SCOPED_TRACE(mode.name);
    const Outcome outcome = mode.run(stopped, server.baseUrl() + "/index.html");
    EXPECT_FALSE(outcome.received);
    EXPECT_EQ(outcome.failureReason, "已停止");
  }
  // No recorded path, after both modes, shows that the fetcher checks the flag before it opens any
  // connection.
  EXPECT_TRUE(server.requestedPaths().empty());
}

// Byte i of the large body; not periodic at any power of two, so a lost or repeated
// block shows up.
char largeBodyByte(std::size_t i) { return static_cast<char>((i * 7 + i / 1000) & 0xFF); }

TEST_F(PageFetcherTest, BodyOverTheInMemoryLimitIsNotReceived) {
  // 1000 bytes against a limit of 1000 succeeds while 1001 fails, so the bound is inclusive.
  server.serveText("/at-limit.css", std::string(1000, 'a'), "application/octet-stream");
  server.serveText("/over-limit.css", std::string(1001, 'a'), "application/octet-stream");
  const PageFetcher limited(nullptr, 1000);
  const qz::FetchResult atLimit = limited.fetch(server.baseUrl() + "/at-limit.css");
  EXPECT_TRUE(atLimit.received);
  EXPECT_EQ(atLimit.body.size(), 1000u);
  const qz::FetchResult over = limited.fetch(server.baseUrl() + "/over-limit.css");
  EXPECT_FALSE(over.received);
  EXPECT_TRUE(over.body.empty());
  EXPECT_EQ(over.failureReason, qz::kInMemoryLimitReason);
}

TEST_F(PageFetcherTest, LargeBodyIsStreamedWhole) {
  constexpr std::size_t kSize = 20 * 1024 * 1024;
  server.serveHandler("/large", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kSize, "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               // The library may ask for any length; capping each block at 64 KiB
                               // keeps it small, and computing bytes from the absolute offset lets
                               // the blocks join up seamlessly.
                               const std::size_t block = std::min<std::size_t>(length, 65536);
                               std::string bytes(block, '\0');
                               for (std::size_t i = 0; i < block; ++i)
                                 bytes[i] = largeBodyByte(offset + i);
                               return sink.write(bytes.data(), bytes.size());
                             });
  });
  const Outcome outcome = fetchIntoFile(fetcher, server.baseUrl() + "/large");
  EXPECT_TRUE(outcome.received);
  ASSERT_EQ(outcome.body.size(), kSize);
  std::size_t firstWrong = kSize;
  // The loop stops at the first mismatch, so on failure the message names the first wrong offset.
  // firstWrong stays at kSize only when every byte matches.
  for (std::size_t i = 0; i < kSize && firstWrong == kSize; ++i)
    if (outcome.body[i] != largeBodyByte(i)) firstWrong = i;
  EXPECT_EQ(firstWrong, kSize);
}

TEST_F(PageFetcherTest, WriteFailureAbortsTheStream) {
  const std::string path = qz::test::makeScratchFolder("read-only") + "body";
  // Creates the file empty, so that the read-only open below succeeds.
  std::ofstream(path) << "";
  const int readOnly = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  const qz::StreamResult result =
      fetcher.fetchToDescriptor(server.baseUrl() + "/index.html", readOnly);
  ::close(readOnly);
  EXPECT_FALSE(result.received);
  // Nothing is counted, because the very first write fails.
  EXPECT_EQ(result.bytes, 0);
  // Writing to a descriptor opened only for reading fails with EBADF, and the reason is a fixed
  // prefix followed by strerror of that errno.
  EXPECT_EQ(result.failureReason, std::string("写入失败: ") + std::strerror(EBADF));
}

// The limits every transfer runs within, each failure naming the limit it met.
qz::TransferLimits limitsWith(long maxSeconds, std::int64_t maxBytes, std::int64_t maxRatio) {
  // Fields not set below keep their TransferLimits defaults.
  qz::TransferLimits limits;
  limits.maxSeconds = maxSeconds;
  limits.maxBytes = maxBytes;
  limits.maxDecodedRatio = maxRatio;
  return limits;
}

TEST_F(PageFetcherTest, ABodyOverTheSizeLimitIsCut) {
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  // Exactly 1 MiB passes and one byte more fails, so the size limit is inclusive.
  server.serveText("/at-limit.bin", std::string(kMegabyte, 'a'), "application/octet-stream");
  server.serveText("/over-limit.bin", std::string(kMegabyte + 1, 'a'), "application/octet-stream");
  // The limit counts decoded bytes: 20 MiB of zeros arrive as 20 KB.
  serveFileWithEncoding(server, "/packed-zeros", "fetch/zeros-20m.gz", "gzip");
  // The ratio of 1000000 is high enough that the packed zeros meet the size limit rather than the
  // ratio limit.
  const PageFetcher limited(nullptr, qz::kInMemoryBodyLimit,
                            limitsWith(60, kMegabyte, 1000000));
  struct Case {
    std::string path;
    bool received;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"/at-limit.bin", true, ""},
      {"/over-limit.bin", false, "超过单个文件最大大小 1 MB"},
      {"/packed-zeros", false, "超过单个文件最大大小 1 MB"},
  };
  for (const FetchMode& mode : fetchModes()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + " " + c.path);
      const Outcome outcome = mode.run(limited, server.baseUrl() + c.path);
      EXPECT_EQ(outcome.received, c.received);
      EXPECT_EQ(outcome.failureReason, c.reason);
      if (c.received) {
        EXPECT_EQ(outcome.body.size(), kMegabyte);
      }
      // Never more than the limit reaches the caller.
      EXPECT_LE(outcome.body.size(), kMegabyte);
    }
  }
}

TEST_F(PageFetcherTest, ATransferOverTheTimeLimitIsCut) {
  server.serveDribble("/dribble");
  // The 1 MiB size and ratio of 200 are far from what the dribble sends, leaving the one-second
  // time limit as the only one it can meet.
  const PageFetcher limited(nullptr, qz::kInMemoryBodyLimit, limitsWith(1, 1 << 20, 200));
  for (const FetchMode& mode : fetchModes()) {
    SCOPED_TRACE(mode.name);
    const Outcome outcome = mode.run(limited, server.baseUrl() + "/dribble");
    EXPECT_FALSE(outcome.received);
    EXPECT_EQ(outcome.failureReason, "超过单个传输最长时间 1 秒");
  }
}

// A small compressed body that decodes to a huge one (a "zip bomb") is cut once it expands
// beyond the ratio, also when it is compressed twice over.
TEST_F(PageFetcherTest, ABodyThatExpandsTooFarIsCut) {
  serveFileWithEncoding(server, "/bomb", "fetch/zeros-20m.gz", "gzip");
  // Two codings listed mean the body is decoded twice, and the ratio must still be enforced across
  // both layers.
  serveFileWithEncoding(server, "/bomb-twice", "fetch/zeros-20m.gz.gz", "gzip, gzip");
  struct Case {
    std::string path;
    std::int64_t maxRatio;
    bool received;
  };
  // 20 MiB from 20405 bytes is about 1028 times; from 175 bytes, about 120000 times.
  const std::vector<Case> cases = {
      {"/bomb", 200, false},
      {"/bomb-twice", 200, false},
      {"/bomb", 2000, true},
      {"/bomb-twice", 2000, false},
  };
  // With ratio 200, about 1028 exceeds the limit and both bombs are cut. With 2000, the single
  // gzip passes (1028 < 2000), while the double one, at about 120000, is still cut.
  for (const FetchMode& mode : fetchModes()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + " " + c.path + " " + std::to_string(c.maxRatio));
      const PageFetcher limited(nullptr, qz::kInMemoryBodyLimit,
                                limitsWith(60, std::int64_t{1} << 30, c.maxRatio));
      const Outcome outcome = mode.run(limited, server.baseUrl() + c.path);
      EXPECT_EQ(outcome.received, c.received);
      if (c.received) {
        // When the ratio allows it, the full 20 MiB of NUL bytes must arrive, in memory and in the
        // file alike.
        EXPECT_EQ(outcome.body, std::string(std::size_t{20} << 20, '\0'));
        EXPECT_EQ(outcome.failureReason, "");
      } else {
        EXPECT_EQ(outcome.failureReason,
                  "解压后大小超过传输大小的 " + std::to_string(c.maxRatio) + " 倍");
        // Cut early: far less than the whole expansion reached the caller.
        EXPECT_LT(outcome.body.size(), std::size_t{20} << 20);
      }
    }
  }
}

}  // namespace

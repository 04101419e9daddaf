// The cookie jar of a capture: shared by the pool's transfers and the blocking fetcher on
// their own threads, fed from cookies.txt lines and records, kept from requests to another
// site, and written back for this user only.
#include "fetch/cookie_jar.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fetch/page_fetcher.h"
#include "fetch/transfer_pool.h"
#include "platform/files.h"
#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace qz {
namespace {

using test::FixtureServer;

// A guard against a hang, not a measure of speed.
constexpr auto kHangGuard = std::chrono::seconds(60);

// A server whose /set?name=N&value=V sets that cookie and whose /echo answers with the
// Cookie header it got.
class CookieServer {
 public:
  CookieServer() {
    server_.serveHandler("/set", [](const httplib::Request& request, httplib::Response& response) {
      response.set_header("Set-Cookie", request.get_param_value("name") + "=" +
                                            request.get_param_value("value") + "; Path=/");
      response.set_content("set", "text/plain");
    });
    server_.serveHandler("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
  }
  std::string url(const std::string& path) const { return server_.baseUrl() + path; }

 private:
  FixtureServer server_;
};

// The cookies of a Cookie header, in order of their text: the engine orders them by path,
// domain and name length, which says nothing here.
std::vector<std::string> cookiesIn(const std::string& header) {
  std::vector<std::string> cookies;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find("; ", start);
    if (end == std::string::npos) end = header.size();
    cookies.push_back(header.substr(start, end - start));
    start = end + 2;
  }
  std::sort(cookies.begin(), cookies.end());
  return cookies;
}

using Cookies = std::vector<std::string>;

std::string futureExpiry() { return std::to_string(std::time(nullptr) + 86400); }

TEST(CookieJar, CookiesTxtLinesAreReadAsBrowserAddOnsWriteThem) {
  struct Case {
    std::string line;
    bool cookie;
    CookieRecord expected;
  };
  const std::vector<Case> cases = {
      {".site.example\tTRUE\t/\tFALSE\t1900000000\t_ga\tGA1.2.3", true,
       {"site.example", true, "/", false, false, 1900000000, "_ga", "GA1.2.3"}},
      {"#HttpOnly_.site.example\tTRUE\t/app\tTRUE\t0\tsid\tabc\r", true,
       {"site.example", true, "/app", true, true, 0, "sid", "abc"}},
      {"site.example\tFALSE\t/\tFALSE\t0\tempty\t", true,
       {"site.example", false, "/", false, false, 0, "empty", ""}},
      {"site.example\tFALSE\t/\tFALSE\t0\tnovalue", true,
       {"site.example", false, "/", false, false, 0, "novalue", ""}},
      {"site.example\tMAYBE\t/\tFALSE\t0\tn\tv", false, {}},
      {"site.example\tFALSE\t/\tFALSE\tsoon\tn\tv", false, {}},
      {"site.example\tFALSE\t/\tFALSE\t-5\tn\tv", false, {}},
      {"site.example\tFALSE\t/\tFALSE\t0\tn\tv\textra", false, {}},
      {"site.example FALSE / FALSE 0 n v", false, {}},
      {"\tFALSE\t/\tFALSE\t0\tn\tv", false, {}},
      {"site.example\tFALSE\t/\tFALSE\t0\t\tv", false, {}},
      {"site.example\tFALSE\tnoslash\tFALSE\t0\tn\tv", false, {}},
      {"site.example\tFALSE\t/\tFALSE\t0\tn\tv\x01x", false, {}},
      {"site.example\tFALSE\t/\tFALSE\t0\tn\t" + std::string(kMaxCookieLineBytes, 'v'), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<CookieRecord> parsed = parseNetscapeCookieLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.cookie);
    if (!parsed) continue;
    EXPECT_EQ(parsed->domain, c.expected.domain);
    EXPECT_EQ(parsed->includeSubdomains, c.expected.includeSubdomains);
    EXPECT_EQ(parsed->path, c.expected.path);
    EXPECT_EQ(parsed->secure, c.expected.secure);
    EXPECT_EQ(parsed->httpOnly, c.expected.httpOnly);
    EXPECT_EQ(parsed->expires, c.expected.expires);
    EXPECT_EQ(parsed->name, c.expected.name);
    EXPECT_EQ(parsed->value, c.expected.value);
  }
  for (const char* comment : {"# Netscape HTTP Cookie File", "", "  \t", "#comment\ta\tb"})
    EXPECT_TRUE(isCookieFileComment(comment)) << comment;
  EXPECT_FALSE(isCookieFileComment("#HttpOnly_site.example\tFALSE\t/\tFALSE\t0\tn\tv"));
}

// A file as a browser add-on exports it: comments, HttpOnly lines, an expired cookie, lines
// that are no cookie. What is good is sent; the rest is counted.
TEST(CookieJar, AnAddOnsFileIsCountedAndItsCookiesSent) {
  const CookieServer server;
  const std::string file = test::makeScratchFolder("cookie-file") + "cookies.txt";
  ASSERT_TRUE(writeFileAtomically(
      file, "# Netscape HTTP Cookie File\n"
            "# https://curl.se/docs/http-cookies.html\n"
            "# This file was generated by an add-on! Edit at your own risk.\n\n"
            "127.0.0.1\tFALSE\t/\tFALSE\t" + futureExpiry() + "\tplain\t1\n"
            "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsecret\t2\r\n"
            "127.0.0.1\tFALSE\t/\tTRUE\t0\tonlytls\t3\n"
            "127.0.0.1\tFALSE\t/\tFALSE\t1000\told\t4\n"
            "garbage without tabs\n"
            "127.0.0.1\tFALSE\t/\tFALSE\tnever\tbad\t5\n"
            "127.0.0.1\tFALSE\t/elsewhere\tFALSE\t0\tpathed\t6"));
  CookieJar jar;
  const CookieFileReading reading = loadCookieFile(jar, file);
  ASSERT_TRUE(reading.read) << reading.failureReason;
  EXPECT_EQ(reading.count.added, 4);
  EXPECT_EQ(reading.count.expired, 1);
  EXPECT_EQ(reading.count.bad, 2);

  const TransferSession session{&jar};
  const PageFetcher fetcher(nullptr, kInMemoryBodyLimit, {}, &session);
  // Not the one for another path. The secure one goes over plain http only because the host
  // is this machine, which counts as secure for cookies (as in a browser).
  EXPECT_EQ(cookiesIn(fetcher.fetch(server.url("/echo")).body),
            (Cookies{"onlytls=3", "plain=1", "secret=2"}));
}

TEST(CookieJar, AFileTooLargeMissingOrNoFileIsRefusedWithItsReason) {
  const std::string folder = test::makeScratchFolder("cookie-bounds");
  const std::string large = folder + "large.txt";
  {
    const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kMaxCookieFileBytes + 1), 0);
    ::close(fd);
  }
  CookieJar jar;
  for (const auto& [path, reason] :
       std::vector<std::pair<std::string, std::string>>{{large, "文件超过 16 MB"},
                                                        {folder, "不是普通文件"},
                                                        {folder + "none.txt", "无法打开"}}) {
    const CookieFileReading reading = loadCookieFile(jar, path);
    EXPECT_FALSE(reading.read) << path;
    EXPECT_EQ(reading.failureReason.rfind(reason, 0), 0u) << reading.failureReason;
  }
  EXPECT_TRUE(jar.netscapeLines().empty());
}

// What one transfer's answer sets, the next sends, whichever fetcher runs it on whichever
// thread; a request to another site sends none and keeps none.
TEST(CookieJar, OneJarIsSharedByThePoolAndTheBlockingFetcher) {
  const CookieServer server;
  CookieJar jar;
  PoolOptions options;
  options.session.cookies = &jar;
  const std::atomic<bool> noStop{false};
  TransferPool pool(options, &noStop);
  const PageFetcher fetcher(nullptr, kInMemoryBodyLimit, {}, &options.session);
  const std::string folder = test::makeScratchFolder("cookie-pool");
  int fetched = 0;
  const auto poolFetch = [&](const std::string& path, const RequestHeaders& headers = {}) {
    const std::string file = folder + std::to_string(++fetched);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const TransferPool::Ticket ticket = pool.submit(server.url(path), fd, 0, false, headers);
    EXPECT_TRUE(pool.waitFor(ticket, kHangGuard));
    ::close(fd);
    return readWholeFile(file);
  };

  poolFetch("/set?name=fromPool&value=1");
  EXPECT_TRUE(fetcher.fetch(server.url("/set?name=fromFetcher&value=2")).received);
  const Cookies both{"fromFetcher=2", "fromPool=1"};
  EXPECT_EQ(cookiesIn(fetcher.fetch(server.url("/echo")).body), both);
  EXPECT_EQ(cookiesIn(poolFetch("/echo")), both);

  RequestHeaders crossSite;
  crossSite.crossSite = true;
  EXPECT_EQ(poolFetch("/echo", crossSite), "");
  poolFetch("/set?name=thirdParty&value=3", crossSite);
  EXPECT_EQ(cookiesIn(fetcher.fetch(server.url("/echo")).body), both);

  // Many transfers at once on the pool's thread while this one adds cookies.
  std::vector<std::thread> adders;
  for (int i = 0; i < 4; ++i)
    adders.emplace_back([&jar, i] {
      for (int j = 0; j < 50; ++j)
        jar.add({"127.0.0.1", false, "/other", false, false, 0,
                 "n" + std::to_string(i) + "_" + std::to_string(j), "v"});
    });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(cookiesIn(poolFetch("/echo")), both);
  for (std::thread& adder : adders) adder.join();
  EXPECT_EQ(jar.netscapeLines().size(), 202u);
}

TEST(CookieJar, TheSavedFileIsPrivateAndAPlantedLinkIsReplacedNotFollowed) {
  CookieJar jar;
  ASSERT_TRUE(jar.add({"site.example", true, "/", true, true, 0, "sid", "abc"}));
  EXPECT_FALSE(jar.add({"site.example", false, "/", false, false, 1000, "old", "x"}));
  EXPECT_FALSE(jar.add({"site.example", false, "/", false, false, 0, "bad;name", "x"}));
  const std::string folder = test::makeScratchFolder("cookie-save");
  const std::string victim = folder + "victim.txt";
  ASSERT_TRUE(writeFileAtomically(victim, "keep me"));
  const std::string saved = folder + "cookies.txt";
  ASSERT_EQ(::symlink(victim.c_str(), saved.c_str()), 0);

  std::string reason;
  ASSERT_TRUE(saveCookieFile(jar, saved, reason)) << reason;
  EXPECT_EQ(readWholeFile(victim), "keep me");
  struct stat info {};
  ASSERT_EQ(::lstat(saved.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = readWholeFile(saved);
  EXPECT_EQ(text.rfind("# Netscape HTTP Cookie File\n", 0), 0u);
  EXPECT_NE(text.find("#HttpOnly_.site.example\tTRUE\t/\tTRUE\t0\tsid\tabc\n"),
            std::string::npos)
      << text;

  // Read back, it is the same jar.
  CookieJar again;
  EXPECT_EQ(loadCookieFile(again, saved).count.added, 1);
  EXPECT_EQ(again.netscapeLines(), jar.netscapeLines());

  EXPECT_FALSE(saveCookieFile(jar, folder + "no/such/folder/c.txt", reason));
  EXPECT_EQ(reason.rfind("写入失败", 0), 0u);
}

}  // namespace
}  // namespace qz

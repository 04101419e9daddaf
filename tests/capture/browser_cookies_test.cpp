// The engine's cookies on their way to a capture's jar: the lines a cookies.txt reader takes,
// the newest value of a cookie, what is new since the jar last took, and a bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/browser_cookies.h"

namespace qz {
namespace {

BrowserCookie cookie(std::string name, std::string value, std::string domain = "site.example") {
  BrowserCookie record;
  record.domain = std::move(domain);
  record.name = std::move(name);
  record.value = std::move(value);
  return record;
}

TEST(BrowserCookies, AreWrittenAsNetscapeCookieLines) {
  struct Case {
    const char* name;
    BrowserCookie record;
    std::string line;
  };
  BrowserCookie forSubdomains = cookie("id", "7", ".site.example");
  forSubdomains.hostOnly = false;
  forSubdomains.secure = true;
  forSubdomains.expires = 1900000000;
  forSubdomains.path = "/shop";
  BrowserCookie httpOnly = cookie("session", "abc");
  httpOnly.httpOnly = true;
  BrowserCookie dotlessForSubdomains = cookie("id", "7", "site.example");
  dotlessForSubdomains.hostOnly = false;
  BrowserCookie hostile = cookie("a\tb", "x\ny\r\nz", "evil\n.example");
  hostile.path = "";
  const std::vector<Case> cases = {
      {"a host's session cookie", cookie("lang", "zh"),
       "site.example\tFALSE\t/\tFALSE\t0\tlang\tzh"},
      {"for the subdomains, secure, with an expiry", forSubdomains,
       ".site.example\tTRUE\t/shop\tTRUE\t1900000000\tid\t7"},
      {"HttpOnly", httpOnly, "#HttpOnly_site.example\tFALSE\t/\tFALSE\t0\tsession\tabc"},
      {"a domain cookie gets its dot", dotlessForSubdomains,
       ".site.example\tTRUE\t/\tFALSE\t0\tid\t7"},
      {"breaks and tabs never start a field or a line", hostile,
       "evil.example\tFALSE\t/\tFALSE\t0\tab\txyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(netscapeCookieLine(c.record), c.line);
  }
}

TEST(BrowserCookies, HandOverWhatIsNewAndTheLatestValueOfEach) {
  BrowserCookies cookies;
  cookies.offer(cookie("a", "1"));
  cookies.offer(cookie("b", "1"));
  ASSERT_EQ(cookies.takeNew().size(), 2u);
  EXPECT_TRUE(cookies.takeNew().empty());

  // A changed cookie is new again, with its new value; another site's of the same name is
  // another cookie.
  cookies.offer(cookie("a", "2"));
  cookies.offer(cookie("a", "1", "other.example"));
  const std::vector<BrowserCookie> fresh = cookies.takeNew();
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].value, "2");
  EXPECT_EQ(fresh[1].domain, "other.example");
  EXPECT_EQ(cookies.all().size(), 3u);
}

TEST(BrowserCookies, APageThatSetsCookiesWithoutEndCannotGrowThemPastTheBound) {
  BrowserCookies cookies;
  for (std::size_t i = 0; i < BrowserCookies::kMaxCookies + 25; ++i)
    cookies.offer(cookie("c" + std::to_string(i), "v"));
  EXPECT_EQ(cookies.all().size(), BrowserCookies::kMaxCookies);
  EXPECT_EQ(cookies.dropped(), 25u);
  // A cookie it already has still takes its new value.
  cookies.offer(cookie("c0", "changed"));
  EXPECT_EQ(cookies.all().back().value, "changed");
}

}  // namespace
}  // namespace qz

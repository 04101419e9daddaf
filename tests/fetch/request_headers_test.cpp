// The headers that tell one request from another: the Referer by the policy of the document
// that named the file, whether two addresses are of one site, the Accept of each kind of file
// and the Accept-Language setting.
#include <gtest/gtest.h>

#include "fetch/referrer_policy.h"
#include "fetch/request_headers.h"

namespace qz {
namespace {

// Each row gives the address of the document that names a file, the file's address, the policy in
// force and the exact Referer expected. An empty expected value means referrerFor sends no Referer
// at all.
TEST(ReferrerPolicy, TheRefererFollowsThePolicyOfTheNamingDocument) {
  using P = ReferrerPolicy;
  struct Case {
    const char* document;
    const char* target;
    P policy;
    // Compared with referrerFor's result, so a row expecting "" checks that the header is left out
    // rather than sent empty.
    const char* referrer;
  };
  const Case cases[] = {
      // The default: the whole address to the same origin, without fragment and user.
      {"https://u:pw@site.example/a/p.html?q=1#part", "https://site.example/b.png",
       kDefaultReferrerPolicy, "https://site.example/a/p.html?q=1"},
      {"http://site.example:8080/p.html", "http://site.example:8080/x.css",
       kDefaultReferrerPolicy, "http://site.example:8080/p.html"},
      // The scheme's own port written out is the same origin, and is not repeated.
      {"https://site.example:443/p.html", "https://site.example/x.css", kDefaultReferrerPolicy,
       "https://site.example/p.html"},
      // Another origin (host, port or scheme): only the origin with its "/".
      {"https://site.example/a/p.html", "https://cdn.example/x.png", kDefaultReferrerPolicy,
       "https://site.example/"},
      {"http://127.0.0.1:8000/p.html", "http://127.0.0.1:9000/x.png", kDefaultReferrerPolicy,
       "http://127.0.0.1:8000/"},
      {"http://site.example/p.html", "https://site.example/x.png", kDefaultReferrerPolicy,
       "http://site.example/"},
      // From https to http nothing, except to this machine.
      {"https://site.example/p.html", "http://site.example/x.png", kDefaultReferrerPolicy, ""},
      {"https://site.example/p.html", "http://127.0.0.1:9/x.png", kDefaultReferrerPolicy,
       "https://site.example/"},
      // Host case and the path's dot pieces do not make another address.
      {"http://Site.Example/a/../p.html", "http://site.example/x.png", kDefaultReferrerPolicy,
       "http://site.example/p.html"},
      // The other policies.
      {"https://site.example/p.html", "https://site.example/x.png", P::NoReferrer, ""},
      {"https://site.example/p.html", "https://other.example/x.png", P::UnsafeUrl,
       "https://site.example/p.html"},
      {"https://site.example/p.html", "http://other.example/x.png", P::UnsafeUrl,
       "https://site.example/p.html"},
      {"https://site.example/p.html", "https://site.example/x.png", P::Origin,
       "https://site.example/"},
      {"https://site.example/p.html", "https://other.example/x.png", P::SameOrigin, ""},
      {"https://site.example/p.html", "https://site.example/x.png", P::SameOrigin,
       "https://site.example/p.html"},
      {"https://site.example/p.html", "http://other.example/x.png", P::StrictOrigin, ""},
      {"https://site.example/p.html", "https://site.example/x.png", P::StrictOrigin,
       "https://site.example/"},
      {"https://site.example/p.html", "http://other.example/x.png", P::NoReferrerWhenDowngrade,
       ""},
      {"https://site.example/p.html", "https://other.example/x.png",
       P::NoReferrerWhenDowngrade, "https://site.example/p.html"},
      {"https://site.example/p.html", "http://other.example/x.png", P::OriginWhenCrossOrigin,
       "https://site.example/"},
      // No document, or one that is no web address: nothing.
      {"", "https://site.example/x.png", kDefaultReferrerPolicy, ""},
      {"file:///home/u/p.html", "https://site.example/x.png", kDefaultReferrerPolicy, ""},
      {"https://site.example/p.html", "ftp://site.example/x.png", kDefaultReferrerPolicy, ""},
      // Bytes that may not stand in a header go out in %XX form.
      {"http://site.example/a b\r\nX: 1.html", "http://site.example/x.png",
       kDefaultReferrerPolicy, "http://site.example/a%20b%0D%0AX:%201.html"},
  };
  // EXPECT rather than ASSERT, so every row is checked even after one fails.
  for (const Case& c : cases) {
    // Labels each failure with its document and target, so a failing row can be found among the
    // many alike.
    SCOPED_TRACE(std::string(c.document) + " -> " + c.target);
    EXPECT_EQ(referrerFor(c.document, c.target, c.policy), c.referrer);
  }
}

TEST(ReferrerPolicy, AVeryLongAddressIsCutBackToItsOrigin) {
  // A path of 5000 letters makes the whole address very long. The target is of the same origin, so
  // the full address would otherwise be sent. Expecting only the origin means that past some
  // length referrerFor falls back to the origin rather than cutting the path short.
  const std::string document = "https://site.example/" + std::string(5000, 'a');
  // Called without a policy argument, unlike the table test.
  EXPECT_EQ(referrerFor(document, "https://site.example/x.png"), "https://site.example/");
}

// referrerPolicyNamed ignores case and surrounding spaces. It also maps the other names never,
// always, default and origin-when-crossorigin onto the policies. Its result converts to false when
// the text names no policy.
TEST(ReferrerPolicy, PolicyNamesOfTheMetaTagAreUnderstood) {
  EXPECT_EQ(referrerPolicyNamed(" No-Referrer "), ReferrerPolicy::NoReferrer);
  EXPECT_EQ(referrerPolicyNamed("never"), ReferrerPolicy::NoReferrer);
  EXPECT_EQ(referrerPolicyNamed("always"), ReferrerPolicy::UnsafeUrl);
  EXPECT_EQ(referrerPolicyNamed("default"), kDefaultReferrerPolicy);
  EXPECT_EQ(referrerPolicyNamed("origin-when-crossorigin"), ReferrerPolicy::OriginWhenCrossOrigin);
  EXPECT_EQ(referrerPolicyNamed("strict-origin"), ReferrerPolicy::StrictOrigin);
  // A comma list of two names is refused whole; neither name is taken from it.
  EXPECT_FALSE(referrerPolicyNamed("no-referrer, origin"));
  EXPECT_FALSE(referrerPolicyNamed(""));
  EXPECT_FALSE(referrerPolicyNamed("nobody"));
}

// Ports do not matter here, but the scheme does. IP addresses must match in full.
TEST(SameSite, OneSiteIsOneSchemeAndOneRegistrableDomain) {
  struct Case {
    const char* one;
    const char* other;
    bool same;
  };
  const Case cases[] = {
      {"https://www.site.example/p", "https://img.site.example/x.png", true},
      {"https://site.example/p", "https://site.example:8443/x.png", true},
      {"http://127.0.0.1:80/p", "http://127.0.0.1:9000/x", true},
      {"https://a.example.co.uk/p", "https://b.example.co.uk/x", true},
      {"https://shop.com.cn/p", "https://img.shop.com.cn/x", true},
      {"https://site.example/p", "http://site.example/x", false},
      {"https://site.example/p", "https://other.example/x", false},
      {"https://one.co.uk/p", "https://two.co.uk/x", false},
      {"http://127.0.0.1/p", "http://127.0.0.2/x", false},
      {"http://localhost/p", "http://127.0.0.1/x", false},
      {"https://site.example/p", "not an address", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.one) + " ~ " + c.other);
    EXPECT_EQ(sameSite(c.one, c.other), c.same);
  }
}

TEST(RequestHeaders, EachKindOfFileIsAskedForAsADesktopBrowserAsks) {
  // Compared with STREQ, so only the characters count, not which pointer acceptHeaderFor returns.
  EXPECT_STREQ(acceptHeaderFor(RequestKind::Document),
               "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
               "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7");
  EXPECT_STREQ(acceptHeaderFor(RequestKind::Stylesheet), "text/css,*/*;q=0.1");
  EXPECT_STREQ(acceptHeaderFor(RequestKind::Image),
               "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8");
  EXPECT_STREQ(acceptHeaderFor(RequestKind::Script), "*/*");
  EXPECT_STREQ(acceptHeaderFor(RequestKind::Font), "*/*");
  EXPECT_STREQ(acceptHeaderFor(RequestKind::Other), "*/*");

  // Suffixes are given without the dot and match without regard to case, as JS and SVG show. Page
  // suffixes such as php count as documents. An unknown suffix or an empty one falls to Other.
  const std::pair<const char*, RequestKind> suffixes[] = {
      {"css", RequestKind::Stylesheet}, {"JS", RequestKind::Script},
      {"mjs", RequestKind::Script},     {"png", RequestKind::Image},
      {"SVG", RequestKind::Image},      {"woff2", RequestKind::Font},
      {"html", RequestKind::Document},  {"php", RequestKind::Document},
      {"mp4", RequestKind::Other},      {"", RequestKind::Other}};
  // The streamed suffix names the failing row in the test output.
  for (const auto& [suffix, kind] : suffixes) EXPECT_EQ(requestKindOfSuffix(suffix), kind) << suffix;
}

// usableAcceptLanguage trims surrounding spaces from a usable value. It falls back to
// kDefaultAcceptLanguage when the value is empty or blank. It also falls back when the value holds
// CR/LF that would begin a new header line, is not ASCII, or is too long, as the 300 letters are.
TEST(RequestHeaders, AnAcceptLanguageThatCouldHarmTheRequestIsReplacedByTheDefault) {
  EXPECT_EQ(usableAcceptLanguage(" en-GB,en;q=0.9 "), "en-GB,en;q=0.9");
  // Every element is built as std::string, so the 300-letter value and the literals share one
  // element type in the braced list.
  for (const std::string& bad : {std::string(""), std::string("   "), std::string("en\r\nX: 1"),
                                 std::string("中文"), std::string(300, 'a')})
    EXPECT_EQ(usableAcceptLanguage(bad), kDefaultAcceptLanguage) << bad;
}

}  // namespace
}  // namespace qz

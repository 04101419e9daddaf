// Which links of a page lead to further pages of its site, and what a robots.txt allows.
#include <gtest/gtest.h>

#include "links/page_links.h"
#include "links/robots_rules.h"

namespace qz {
namespace {

// Every case resolves against this page, so a relative link lands in /docs/ and a different port,
// scheme or host marks another site.
constexpr const char* kPage = "http://site.example/docs/guide.html";

struct LinkCase {
  const char* name;
  const char* markup;
  const char* followed;  // nullptr: not a page link
  // Defaults to an ordinary link; only the iframe and frame rows expect Frame.
  PageLinkKind kind = PageLinkKind::Link;
};

TEST(PageLinks, FollowsOnlyLinksToOtherDocumentsOfTheSameSite) {
  // Fixes which tags give page links: a, area, iframe and frame, plus link only with rel next or
  // index alone ("alternate next" and stylesheet give nothing). A fragment is dropped and a query
  // kept. An absolute same-site address is returned as written, with its upper-case letters and
  // any default port.
  const LinkCase cases[] = {
      {"relative", R"(<a href="intro.html">)", "http://site.example/docs/intro.html"},
      {"root-relative", R"(<a href='/index.html'>)", "http://site.example/index.html"},
      {"same host absolute, other case", R"(<a href="HTTP://Site.Example/x.html">)",
       "HTTP://Site.Example/x.html"},
      {"default port written out", R"(<a href="http://site.example:80/p.html">)",
       "http://site.example:80/p.html"},
      {"area", R"(<area shape=rect href=map.html>)", "http://site.example/docs/map.html"},
      {"fragment dropped", R"(<a href="intro.html#part">)", "http://site.example/docs/intro.html"},
      {"query kept", R"(<a href="list.php?p=2">)", "http://site.example/docs/list.php?p=2"},
      {"query only", R"(<a href="?p=3">)", "http://site.example/docs/guide.html?p=3"},
      {"same-site frame", R"(<iframe src="frame.html"></iframe>)",
       "http://site.example/docs/frame.html", PageLinkKind::Frame},
      {"old frame", R"(<frameset><frame src="/left.html"></frameset>)",
       "http://site.example/left.html", PageLinkKind::Frame},
      {"other port", R"(<a href="http://site.example:8080/x.html">)", nullptr},
      {"other scheme", R"(<a href="https://site.example/x.html">)", nullptr},
      {"other host", R"(<a href="//cdn.example/x.html">)", nullptr},
      {"frame on another host", R"(<iframe src="http://video.example/embed"></iframe>)", nullptr},
      {"fragment only", R"(<a href="#top">)", nullptr},
      {"empty", R"(<a href="">)", nullptr},
      {"javascript", R"x(<a href=" JavaScript:go()">)x", nullptr},
      {"mailto", R"(<a href="mailto:me@site.example">)", nullptr},
      {"tel", R"(<a href="tel:123">)", nullptr},
      {"image src is no link", R"(<img src="pic.html">)", nullptr},
      {"link to the next page", R"(<link href="ch2.html" rel="next">)",
       "http://site.example/docs/ch2.html"},
      {"link to the index", R"(<LINK REL="Index" href="/genindex.html">)",
       "http://site.example/genindex.html"},
      {"stylesheet link", R"(<link rel="stylesheet" href="s.html">)", nullptr},
      {"alternate form", R"(<link rel="alternate next" href="feed.html">)", nullptr},
      {"link without rel", R"(<link href="x.html">)", nullptr},
      {"inside a comment", R"(<!-- <a href="old.html"> -->)", nullptr},
      {"inside a script", R"(<script>s = '<a href="js.html">';</script>)", nullptr},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PageLink> links = sameSiteLinksOf(c.markup, kPage, 10);
    // The message is only built when the expectation fails, so links.front() is read only when the
    // list is not empty.
    if (!c.followed) {
      EXPECT_TRUE(links.empty()) << links.front().address;
      continue;
    }
    // ASSERT_EQ returns from the whole test on a wrong count, so links[0] is never read from an
    // empty vector.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].address, c.followed);
    EXPECT_EQ(links[0].kind, c.kind);
  }
}

// The base element moves resolution to /docs/v2/ although the page sits at the site root. The a
// tag inside the textarea is text and gives nothing, and the rest keep document order, b before a.
// The last line reruns the page with a limit of 2, so the list must be cut to two entries.
TEST(PageLinks, KeepsDocumentOrderResolvesAgainstTheBaseAndStopsAtTheLimit) {
  const std::string page =
      R"(<head><base href="/docs/v2/"></head><a href="b.html">b</a><a href="a.html">a</a>)"
      R"(<textarea><a href="no.html"></textarea><a href="c.html">c</a>)";
  const std::vector<PageLink> links = sameSiteLinksOf(page, "http://site.example/", 10);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].address, "http://site.example/docs/v2/b.html");
  EXPECT_EQ(links[1].address, "http://site.example/docs/v2/a.html");
  EXPECT_EQ(links[2].address, "http://site.example/docs/v2/c.html");
  EXPECT_EQ(sameSiteLinksOf(page, "http://site.example/", 2).size(), 2u);
}

// A page at the deepest level still shows its frames: only they are handed on, in order.
TEST(PageLinks, FramesAloneWhenLinksAreNotWanted) {
  const std::string page = R"(<a href="a.html">a</a><iframe src="f1.html"></iframe>)"
                           R"(<link rel=next href="n.html"><frame src="f2.html"><area href="x.html">)";
  std::vector<PageLink> handed;
  // The callback returns true to keep going. The last argument false drops the a, link and area
  // tags, so only the two frames are handed, in document order.
  forEachSameSiteLink(
      page, "http://site.example/",
      [&](const PageLink& link) {
        handed.push_back(link);
        return true;
      },
      false);
  const std::vector<PageLink> frames = {{"http://site.example/f1.html", PageLinkKind::Frame},
                                        {"http://site.example/f2.html", PageLinkKind::Frame}};
  EXPECT_EQ(handed, frames);
}

// mayBePage decides from the address alone. A page suffix wins even over the skip list, and a
// folder or a name without a suffix counts as a page; in v1.2/intro the dot lies in a folder. A
// suffix after "?" is not read: list.php?x=a.zip stays a page. Skipped and material suffixes give
// false in any case, and an unknown one gives true.
TEST(PageLinks, MayBePageBySuffixBeforeAnyRequest) {
  // The skip test receives suffixes without their dot, as the compared strings show.
  const auto skipped = [](const std::string& suffix) {
    return suffix == "html" || suffix == "exe" || suffix == "txt";
  };
  const struct {
    const char* address;
    bool page;
  } cases[] = {
      {"http://h/a.html", true},         // a page suffix, although the skip list names it
      {"http://h/list.php?x=a.zip", true},
      {"http://h/docs/", true},
      {"http://h/docs/intro", true},
      {"http://h/v1.2/intro", true},
      {"http://h/notes.txt", false},     // the skip list
      {"http://h/setup.exe", false},
      {"http://h/a.PNG", false},         // a material
      {"http://h/site.css", false},
      {"http://h/files/archive.zip", false},
      {"http://h/manual.pdf", false},
      {"http://h/feed.rss", true},       // unknown: the answer's type decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(mayBePage(c.address, skipped), c.page);
  }
}

// Matching ignores case and leading blanks and stops at parameters after ";", but the type must be
// whole: text/htmlx fails.
TEST(PageLinks, HtmlContentTypes) {
  EXPECT_TRUE(isHtmlContentType("text/html"));
  EXPECT_TRUE(isHtmlContentType(" Text/HTML; charset=utf-8"));
  EXPECT_TRUE(isHtmlContentType("application/xhtml+xml"));
  EXPECT_FALSE(isHtmlContentType(""));
  EXPECT_FALSE(isHtmlContentType("text/plain"));
  EXPECT_FALSE(isHtmlContentType("text/htmlx"));
  EXPECT_FALSE(isHtmlContentType("application/octet-stream"));
}

// siteOf lowercases scheme and host, drops 80 for http and 443 for https while keeping any other
// port, and cuts the path and query. ftp and mailto addresses give an empty string.
TEST(PageLinks, SiteOfComparesSchemeHostAndPortAsABrowserDoes) {
  EXPECT_EQ(siteOf("HTTP://Site.Example:80/a"), "http://site.example");
  EXPECT_EQ(siteOf("https://site.example:443"), "https://site.example");
  EXPECT_EQ(siteOf("http://site.example:8080/a?b"), "http://site.example:8080");
  EXPECT_EQ(siteOf("ftp://site.example/a"), "");
  EXPECT_EQ(siteOf("mailto:x@y"), "");
}

// A path as a robots rule sees it, and whether fetching it is allowed.
struct RobotsCase {
  const char* path;
  bool allowed;
};

// The otherbot group's Disallow: / does not reach the default agent, so "/" stays allowed, and the
// empty Disallow at the end blocks nothing.
TEST(RobotsRules, LongestMatchDecidesWithWildcardsAndAnchors) {
  const RobotsRules rules = RobotsRules::parse(
      "# comment\n"
      "User-agent: otherbot\n"
      "Disallow: /\n"
      "\n"
      "User-agent: *\n"
      "Disallow: /private/\n"
      "Allow: /private/open/\n"
      "Disallow: /*.php$\n"
      "Disallow: /tmp*/cache\n"
      "Disallow: /same\n"
      "Allow: /same\n"
      "Disallow:\n");
  const RobotsCase cases[] = {
      {"/", true},
      {"/private/", false},
      {"/private/x.html", false},
      {"/private/open/x.html", true},  // the longer Allow wins
      {"/list.php", false},
      {"/list.php?p=2", true},         // "$" anchors at the end
      {"/tmp1/a/cache/x", false},      // "*" matches any run
      {"/tmp/cache", false},
      {"/cache", true},
      {"/same/x", true},               // a tie goes to Allow
      {"/Private/x", true},            // paths compare with case
  };
  for (const RobotsCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(rules.allows(c.path), c.allowed);
  }
}

// The parser without an agent name picks the group that also names the program, even though that
// group lists two user-agent lines, over "*", so only /drafts/ is blocked. Asking as somebot falls
// back to "*" and its Disallow: /.
TEST(RobotsRules, TheProgramsOwnGroupWinsOverTheWildcard) {
  const std::string text =
      "User-agent: *\nDisallow: /\n\nUser-agent: Quenzil\nUser-agent: otherbot\n"
      "Disallow: /drafts/\n";
  const RobotsRules ours = RobotsRules::parse(text);
  EXPECT_TRUE(ours.allows("/docs/a.html"));
  EXPECT_FALSE(ours.allows("/drafts/a.html"));
  EXPECT_FALSE(RobotsRules::parse(text, "somebot").allows("/docs/a.html"));
  // No group for anyone, an empty file, text that is no robots.txt: all allowed.
  EXPECT_TRUE(RobotsRules::parse("").allows("/x"));
  EXPECT_TRUE(RobotsRules::parse("<html>Not found</html>").allows("/x"));
  // A rule before any User-agent line belongs to no group, so it blocks nothing.
  EXPECT_TRUE(RobotsRules::parse("Disallow: /\n").allows("/x"));
}

// The Allow lines fill the text up to kMaxRobotsBytes, so the Disallow: / after them lies past the
// bound and /x stays allowed. The rule of 2000 stars then "x$" must still decide 5000-character
// paths: without a final x it does not match, with one it does.
TEST(RobotsRules, AHostileFileStaysBounded) {
  // Rules past the size bound are never read; a pathological pattern is still quick.
  std::string text = "User-agent: *\n";
  while (text.size() < kMaxRobotsBytes) text += "Allow: /nothing\n";
  text += "Disallow: /\n";
  EXPECT_TRUE(RobotsRules::parse(text).allows("/x"));
  const RobotsRules stars =
      RobotsRules::parse("User-agent: *\nDisallow: /" + std::string(2000, '*') + "x$\n");
  EXPECT_TRUE(stars.allows("/" + std::string(5000, 'a')));
  EXPECT_FALSE(stars.allows("/" + std::string(5000, 'a') + "x"));
}

// pathAndQueryOf gives "/" for a bare host, drops the fragment, keeps the query, and puts "/"
// before a query that follows the host directly.
TEST(RobotsRules, PathAndQueryOfAnAddress) {
  EXPECT_EQ(pathAndQueryOf("http://h"), "/");
  EXPECT_EQ(pathAndQueryOf("http://h/a/b.html#x"), "/a/b.html");
  EXPECT_EQ(pathAndQueryOf("http://h/a?x=1"), "/a?x=1");
  EXPECT_EQ(pathAndQueryOf("http://h?x=1"), "/?x=1");
}

}  // namespace
}  // namespace qz

// Rewriting the references of a stored page and of stored stylesheets to local files, and the
// relative references between local paths.
#include "links/reference_rewriter.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "address/address_tools.h"

namespace qz {
namespace {

using namespace std::string_literals;

const std::string kPageAddress = "http://site.example/docs/guide/page.html";

// The files a capture of kPageAddress stored, each with its path relative to the page's folder
// (captureFolder/site.example/docs/guide/).
const std::map<std::string, std::string> kStoredFromPage = {
    {"http://site.example/img/a.png", "../../img/a.png"},
    {"http://site.example/img/a-2x.png", "../../img/a-2x.png"},
    {"http://site.example/img/bg.jpg", "../../img/bg.jpg"},
    {"http://site.example/img/icons.svg", "../../img/icons.svg"},
    {"http://site.example/docs/shared.css", "../shared.css"},
    {"http://site.example/docs/up.png", "../up.png"},
    {"http://site.example/docs/guide/./pic.png", "pic.png"},
    {"http://site.example/docs/guide/sub/deep.png", "sub/deep.png"},
    {"http://site.example/docs/guide/", "index.htm"},
    {"http://cdn.example.org/lib/x.js", "../../../cdn.example.org/lib/x.js"},
    {"https://fonts.example.net/f.woff2", "../../../fonts.example.net/f.woff2"},
};

// Turns a map into a lookup that returns the stored relative path for an exact address, or nullopt
// when the map has no such key. Per the tests below, an unanswered address leaves the reference as
// the page wrote it.
LocalReferenceLookup lookupIn(const std::map<std::string, std::string>& stored) {
  // The lambda captures the map by reference and keeps no copy, so the map must outlive every use
  // of the returned lookup. That holds for the namespace-level maps and for the local map used at
  // the base test.
  return [&stored](const std::string& address) -> std::optional<std::string> {
    const auto found = stored.find(address);
    if (found == stored.end()) return std::nullopt;
    return found->second;
  };
}

// A lookup that answers no address. With it, both rewriters are expected to hand back their input
// byte for byte.
const LocalReferenceLookup kNeverAnswers = [](const std::string&) -> std::optional<std::string> {
  return std::nullopt;
};

// The label is given to SCOPED_TRACE, so a failed expectation names its case. The expected text
// differs from the input only where a resolved address is in the map.
struct RewriteCase {
  std::string label, input, expected;
};

// Runs each case against kPageAddress with kStoredFromPage as the lookup. Cases are independent,
// so one mismatch does not stop the rest.
void expectPageRewrites(const std::vector<RewriteCase>& cases) {
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new lookup is built for every case; this is cheap because it only holds a reference to the
    // constant map.
    EXPECT_EQ(rewritePageReferences(c.input, kPageAddress, lookupIn(kStoredFromPage)),
              c.expected);
  }
}

// Only the characters of the value change. Quotes, the "/" of a self-closing tag, spaces around
// "=" and white space inside the quotes stay where they were. For example, the value "
// /img/a.png\n" is looked up as /img/a.png and written back as " ../../img/a.png\n".
TEST(RewritePageReferences, RewritesAttributeValuesInEveryQuotingStyle) {
  expectPageRewrites({
      {"root-relative, double quotes", R"~(<img src="/img/a.png" alt="A">)~",
       R"~(<img src="../../img/a.png" alt="A">)~"},
      {"single quotes", R"~(<img src='/img/a.png'>)~", R"~(<img src='../../img/a.png'>)~"},
      {"unquoted, then another attribute", R"~(<img src=/img/a.png alt=A>)~",
       R"~(<img src=../../img/a.png alt=A>)~"},
      {"unquoted, then the end of the tag", R"~(<img src=/img/a.png>)~",
       R"~(<img src=../../img/a.png>)~"},
      {"self-closing after a quote", R"~(<img src="/img/a.png"/>)~",
       R"~(<img src="../../img/a.png"/>)~"},
      {"self-closing after a space", R"~(<link rel="stylesheet" href="/docs/shared.css" />)~",
       R"~(<link rel="stylesheet" href="../shared.css" />)~"},
      {"protocol-relative", R"~(<script src="//cdn.example.org/lib/x.js"></script>)~",
       R"~(<script src="../../../cdn.example.org/lib/x.js"></script>)~"},
      {"absolute, same host", R"~(<a href="http://site.example/img/a.png">A</a>)~",
       R"~(<a href="../../img/a.png">A</a>)~"},
      {"absolute, other host", R"~(<link href="https://fonts.example.net/f.woff2">)~",
       R"~(<link href="../../../fonts.example.net/f.woff2">)~"},
      {"./ and ../", R"~(<img src="./pic.png"><img src="../up.png">)~",
       R"~(<img src="pic.png"><img src="../up.png">)~"},
      {"relative below the page", R"~(<img src=sub/deep.png>)~", R"~(<img src=sub/deep.png>)~"},
      {"white space around the value kept", "<img src=\" /img/a.png\n\">",
       "<img src=\" ../../img/a.png\n\">"},
      {"spaces around =", R"~(<img src = "/img/a.png">)~", R"~(<img src = "../../img/a.png">)~"},
      {"a quoted > before the value", R"~(<img alt="a > b" src="/img/a.png">)~",
       R"~(<img alt="a > b" src="../../img/a.png">)~"},
      {"names in any case", R"~(<IMG SRC="/img/a.png"><Img sRc='/img/a.png'>)~",
       R"~(<IMG SRC="../../img/a.png"><Img sRc='../../img/a.png'>)~"},
      {"tags spread over lines", "<img\n  class=\"x\"\n  src=\"/img/a.png\"\n>",
       "<img\n  class=\"x\"\n  src=\"../../img/a.png\"\n>"},
  });
}

// The attributes read are those whose names end in src or href, plus background, poster, data and
// value. Names like srcdoc, alt, title and data-x are not read. End tags and text between tags are
// not read either, even when they look like attributes or url().
TEST(RewritePageReferences, RewritesEveryReferenceAttributeAndNoOther) {
  expectPageRewrites({
      {"names ending in src or href",
       R"~(<img data-src="/img/a.png" lowsrc='/img/a.png'><use xlink:href="/img/icons.svg">)~",
       R"~(<img data-src="../../img/a.png" lowsrc='../../img/a.png'><use xlink:href="../../img/icons.svg">)~"},
      {"background, poster, data, value",
       R"~(<body background="/img/bg.jpg"><video poster=/img/a.png></video>)~"
       R"~(<object data="/img/a.png"><param name="movie" value="/img/a.png"></object>)~",
       R"~(<body background="../../img/bg.jpg"><video poster=../../img/a.png></video>)~"
       R"~(<object data="../../img/a.png"><param name="movie" value="../../img/a.png"></object>)~"},
      {"other attributes stay",
       R"~(<img alt="/img/a.png" title='/img/a.png' data-x="/img/a.png" srcdoc="/img/a.png">)~",
       R"~(<img alt="/img/a.png" title='/img/a.png' data-x="/img/a.png" srcdoc="/img/a.png">)~"},
      {"end tags are not read for references", R"~(</div href="/img/a.png">)~",
       R"~(</div href="/img/a.png">)~"},
      {"text between tags stays", R"~(<p>src="/img/a.png" and url(/img/bg.jpg)</p>)~",
       R"~(<p>src="/img/a.png" and url(/img/bg.jpg)</p>)~"},
  });
}

// A query is dropped from the written path while a fragment is appended after it. For example,
// "/img/a.png?v=2#x" becomes "../../img/a.png#x". Unstored addresses and non-http schemes stay
// exactly as written, query and fragment included.
TEST(RewritePageReferences, KeepsFragmentsDropsQueriesAndLeavesWhatWasNotStored) {
  expectPageRewrites({
      {"fragment kept", R"~(<use xlink:href="/img/icons.svg#home"/>)~",
       R"~(<use xlink:href="../../img/icons.svg#home"/>)~"},
      {"query dropped, fragment kept", R"~(<img src="/img/a.png?v=2#x">)~",
       R"~(<img src="../../img/a.png#x">)~"},
      {"query dropped", R"~(<link href="../shared.css?v=3" rel=stylesheet>)~",
       R"~(<link href="../shared.css" rel=stylesheet>)~"},
      {"not stored", R"~(<img src="/img/missing.png?v=1#x"><a href="/other/page.html">)~",
       R"~(<img src="/img/missing.png?v=1#x"><a href="/other/page.html">)~"},
      {"a directory address that was stored", R"~(<a href="/docs/guide/">)~",
       R"~(<a href="index.htm">)~"},
      // These name the page itself; they resolve to its directory, which was stored.
      {"only a fragment, a query or nothing",
       R"~(<a href="#top"><a href="?page=2"><a href=""><a href="  ">)~",
       R"~(<a href="#top"><a href="?page=2"><a href=""><a href="  ">)~"},
      {"other schemes", R"~(<a href="mailto:a@site.example"><a href="javascript:go()">)~",
       R"~(<a href="mailto:a@site.example"><a href="javascript:go()">)~"},
  });
}

// A srcset value is split into candidates, and each candidate's address is rewritten on its own
// while descriptors and separators are kept. An address runs to white space; a trailing comma ends
// a candidate with no descriptor. A comma inside a data address or inside a parenthesised
// descriptor does not split.
TEST(RewritePageReferences, RewritesEachSrcsetCandidateAndKeepsDescriptors) {
  expectPageRewrites({
      {"density descriptors", R"~(<img srcset="/img/a.png 1x, /img/a-2x.png 2x">)~",
       R"~(<img srcset="../../img/a.png 1x, ../../img/a-2x.png 2x">)~"},
      {"width descriptors, no space after commas",
       R"~(<img srcset='/img/a.png 480w,/img/a-2x.png 960w' sizes="50vw">)~",
       R"~(<img srcset='../../img/a.png 480w,../../img/a-2x.png 960w' sizes="50vw">)~"},
      {"a candidate without descriptors ends at its comma",
       R"~(<img srcset="/img/a.png, /img/a-2x.png 2x">)~",
       R"~(<img srcset="../../img/a.png, ../../img/a-2x.png 2x">)~"},
      // An address runs to white space: a browser asks for "/img/a.png,/img/a-2x.png".
      {"a comma inside an address is part of it",
       R"~(<img srcset="/img/a.png,/img/a-2x.png 2x">)~",
       R"~(<img srcset="/img/a.png,/img/a-2x.png 2x">)~"},
      {"names ending in srcset, lines and a stored and an unstored candidate",
       "<link rel=preload imagesrcset=\"/img/a.png 1x,\n /img/none.png 2x\">"
       "<img data-srcset=\"/img/a-2x.png 2x\">",
       "<link rel=preload imagesrcset=\"../../img/a.png 1x,\n /img/none.png 2x\">"
       "<img data-srcset=\"../../img/a-2x.png 2x\">"},
      {"a comma inside a data address or inside parentheses",
       R"~(<img srcset="data:image/png;base64,AA 1x, /img/a.png f(1,2), /img/a-2x.png 2x">)~",
       R"~(<img srcset="data:image/png;base64,AA 1x, ../../img/a.png f(1,2), ../../img/a-2x.png 2x">)~"},
  });
}

// Inside style attributes, url() is rewritten with quotes written plainly or as &quot; or &#39;.
// Inside style elements, @import strings and url() are rewritten, but CSS comments, strings and
// longer names like myurl( are not. The element ends at its end tag even inside an open CSS
// comment, so the img after it is rewritten.
TEST(RewritePageReferences, RewritesUrlsOfStyleAttributesAndStyleElements) {
  expectPageRewrites({
      {"inline style, no quotes", R"~(<div style="background:url(/img/bg.jpg) no-repeat">)~",
       R"~(<div style="background:url(../../img/bg.jpg) no-repeat">)~"},
      {"inline style, inner quotes",
       R"~(<div style="background-image: url('/img/bg.jpg')"><p style='x:URL("/img/a.png")'>)~",
       R"~(<div style="background-image: url('../../img/bg.jpg')"><p style='x:URL("../../img/a.png")'>)~"},
      {"inline style, quotes written as character references",
       R"~(<div style="background:url(&quot;/img/bg.jpg&quot;);b:url(&#39;/img/a.png&#39;)">)~",
       R"~(<div style="background:url(&quot;../../img/bg.jpg&quot;);b:url(&#39;../../img/a.png&#39;)">)~"},
      {"style element: @import, url(), comments and strings",
       "<STYLE type=\"text/css\">\n"
       "@import \"/docs/shared.css\";\n@import url(/docs/shared.css) screen;\n"
       "body { background: url( \"/img/bg.jpg\" ) }\n"
       "/* url(/img/bg.jpg) */ .q:after { content: \"url(/img/bg.jpg)\" }\n"
       ".w { background: myurl(/img/bg.jpg) }\n"
       "</style><img src=/img/a.png>",
       "<STYLE type=\"text/css\">\n"
       "@import \"../shared.css\";\n@import url(../shared.css) screen;\n"
       "body { background: url( \"../../img/bg.jpg\" ) }\n"
       "/* url(/img/bg.jpg) */ .q:after { content: \"url(/img/bg.jpg)\" }\n"
       ".w { background: myurl(/img/bg.jpg) }\n"
       "</style><img src=../../img/a.png>"},
      {"a style element ends at its end tag, even inside a comment",
       "<style>/* <img src=\"/img/a.png\"> </style><img src=\"/img/a.png\">",
       "<style>/* <img src=\"/img/a.png\"> </style><img src=\"../../img/a.png\">"},
  });
}

// Script text, HTML comments, doctype and processing instructions, title and textarea contents are
// passed through untouched. A script ends only at an end tag named exactly script, not
// "</scripts". Inside a "<!--" in a script, an inner "<script" keeps the script open past the
// first "</script>" until "-->". A "<" followed by a space or digit is plain text.
TEST(RewritePageReferences, LeavesScriptsCommentsAndTextElementsAlone) {
  expectPageRewrites({
      {"script text",
       "<script>var a = \"/img/a.png\"; var b = '<img src=\"/img/a.png\">';\n"
       "if (x</b) y = \"/\"; css = 'url(/img/bg.jpg)';</script><img src=\"/img/a.png\">",
       "<script>var a = \"/img/a.png\"; var b = '<img src=\"/img/a.png\">';\n"
       "if (x</b) y = \"/\"; css = 'url(/img/bg.jpg)';</script><img src=\"../../img/a.png\">"},
      {"script with a src and text", R"~(<SCRIPT src=/img/a.png>s="src=/img/a.png"</SCRIPT >)~",
       R"~(<SCRIPT src=../../img/a.png>s="src=/img/a.png"</SCRIPT >)~"},
      {"a script inside the script's comment",
       "<script><!--\ndocument.write(\"<script src='/img/a.png'></script><img src='/img/a.png'>\");"
       "\n--></script><img src='/img/a.png'>",
       "<script><!--\ndocument.write(\"<script src='/img/a.png'></script><img src='/img/a.png'>\");"
       "\n--></script><img src='../../img/a.png'>"},
      {"a longer tag name is not the end of the script",
       "<script>\"</scripts><img src=/img/a.png>\"</script>",
       "<script>\"</scripts><img src=/img/a.png>\"</script>"},
      {"comments", R"~(<!-- <img src="/img/a.png"> --><!--> <img src="/img/a.png">)~",
       R"~(<!-- <img src="/img/a.png"> --><!--> <img src="../../img/a.png">)~"},
      {"a comment closed by --!>", R"~(<!-- a -- <img src=/img/a.png> --!><img src=/img/a.png>)~",
       R"~(<!-- a -- <img src=/img/a.png> --!><img src=../../img/a.png>)~"},
      {"doctype and processing instructions",
       R"~(<!DOCTYPE html><?xml src="/img/a.png"?><img src="/img/a.png">)~",
       R"~(<!DOCTYPE html><?xml src="/img/a.png"?><img src="../../img/a.png">)~"},
      {"textarea and title",
       R"~(<title><img src="/img/a.png"></title><textarea><img src="/img/a.png"></textarea>)~",
       R"~(<title><img src="/img/a.png"></title><textarea><img src="/img/a.png"></textarea>)~"},
      {"a lone < is text", R"~(a < b <3 <img src="/img/a.png">)~",
       R"~(a < b <3 <img src="../../img/a.png">)~"},
  });
}

// A value is rewritten only once its attribute is complete, so an unclosed quote keeps it as
// written. An unclosed style element still has its finished url() values rewritten, up to the end
// of the text. In the odd-bytes case, the name "\"src\"" does not end in src, so it stays; the
// name ending in "src" after the UTF-8 bytes is rewritten.
TEST(RewritePageReferences, ToleratesTextThatStopsAnywhere) {
  expectPageRewrites({
      {"unclosed quote", R"~(<img src="/img/a.png)~", R"~(<img src="/img/a.png)~"},
      {"unclosed quote of a later attribute", R"~(<img src="/img/a.png" alt=')~",
       R"~(<img src="../../img/a.png" alt=')~"},
      {"unclosed comment", R"~(<!-- <img src="/img/a.png">)~", R"~(<!-- <img src="/img/a.png">)~"},
      {"unclosed script", R"~(<script> s = "<img src='/img/a.png'>")~",
       R"~(<script> s = "<img src='/img/a.png'>")~"},
      {"unclosed style runs to the end",
       "<style>body{background:url(/img/bg.jpg)} .a{background:url(/img/a.png",
       "<style>body{background:url(../../img/bg.jpg)} .a{background:url(../../img/a.png"},
      {"unclosed style string", R"~(<style>@import "/docs/shared.css)~",
       R"~(<style>@import "/docs/shared.css)~"},
      {"unclosed character reference quote", R"~(<div style="url(&quot;/img/bg.jpg">)~",
       R"~(<div style="url(&quot;/img/bg.jpg">)~"},
      // The first "/" ends the tag name "img\0src=", as in a browser.
      {"zero bytes", "<img\0src=/img/a.png\0 src=\"/img/a.png\">\0"s,
       "<img\0src=/img/a.png\0 src=\"../../img/a.png\">\0"s},
      {"odd bytes in names", "<img \xff\xfe=1 =\"x\" \"src\"='/img/a.png' \xe5\x9b\xbesrc=/img/a.png>",
       "<img \xff\xfe=1 =\"x\" \"src\"='/img/a.png' \xe5\x9b\xbesrc=../../img/a.png>"},
  });
}

// Inputs of every kind, well-formed or cut off anywhere.
std::vector<std::string> variedPages() {
  // Each short text ends in the middle of a construct the rewriter tracks, such as a tag, comment,
  // srcset, url(, character reference or script comment. Some also carry zero bytes, a byte order
  // mark or a trailing "/" after an unquoted value.
  std::vector<std::string> pages = {
      "",
      "<",
      "</",
      "<!",
      "<!-",
      "<!--",
      "<!---->",
      "<?",
      "<img",
      "<img src",
      "<img src=",
      "<img src=\"",
      "<img src='/a.png",
      "<img src=/a.png",
      "<img srcset=\",,, ,\">",
      "<img srcset=\"/img/a.png 1x (, /img/a-2x.png\">",
      "<style>",
      "<style>/*",
      "<style>url(",
      "<style>url(   ",
      "<style>url(/img/bg.jpg  x)</style>",
      "<style>url(\"/img/bg.jpg)\\",
      "<style>@import",
      "<style>\\",
      "<div style=\"url(&quot;\">",
      "<div style=\"url(&#x27;/img/bg.jpg&#X27;)\">",
      "<script>",
      "<script><!--",
      "<script><!--<script>",
      "<script><!--<script></script>",
      "<textarea>",
      "<plaintext><img src=/img/a.png>",
      "\0<img src=\0/a.png\0>\0"s,
      "\xef\xbb\xbf<html><body background=/img/bg.jpg>",
      "<img src=\"/img/a.png\"><IMG SRC='/img/a.png'><img src=/img/a.png/>",
      "<a href=\"/docs/guide/#x\">x</a><a href='?q'>",
  };
  // Every prefix of a realistic page: a text may stop anywhere.
  const std::string page =
      "<!DOCTYPE html><html><head><title>T</title>"
      "<link rel=\"stylesheet\" href=\"/docs/shared.css?v=1\"/>"
      "<style>@import '/docs/shared.css'; p{background:url(/img/bg.jpg)}</style>"
      "<script>if (a<b) s=\"</p>\";</script></head><body>"
      "<!-- <img src=/img/a.png> --><img srcset=\"/img/a.png 1x, /img/a-2x.png 2x\" "
      "src='/img/a.png#f' style=\"background:url('/img/bg.jpg')\"><a href=/docs/guide/>x</a>"
      "</body></html>";
  // The bound is inclusive, so the list gains page.size() + 1 prefixes: the empty text, every cut
  // and the whole page.
  for (std::size_t length = 0; length <= page.size(); ++length)
    pages.push_back(page.substr(0, length));
  return pages;
}

// Every text goes to both rewriters, HTML included into the stylesheet one. Whatever either one
// parses, it must give the input back unchanged when nothing was stored.
TEST(RewritePageReferences, OutputEqualsInputWhenNothingWasStored) {
  for (const std::string& page : variedPages()) {
    SCOPED_TRACE(page);
    EXPECT_EQ(rewritePageReferences(page, kPageAddress, kNeverAnswers), page);
    EXPECT_EQ(rewriteStylesheetReferences(page, kPageAddress, kNeverAnswers), page);
  }
}

// Every address gets the one-byte answer "L". Over every prefix of the varied pages, any rewrite
// that inserts or duplicates bytes instead of replacing an address would make the output longer.
TEST(RewritePageReferences, SurvivesALookupThatAnswersEverything) {
  const LocalReferenceLookup answersAll = [](const std::string&) {
    return std::optional<std::string>("L");
  };
  for (const std::string& page : variedPages()) {
    SCOPED_TRACE(page);
    const std::string rewritten = rewritePageReferences(page, kPageAddress, answersAll);
    EXPECT_LE(rewritten.size(), page.size());  // "L" stands in for at least one byte
  }
  // Shows what is replaced: the unquoted src value and each srcset address, including "c.png" that
  // ends the list without a descriptor. The " 2x" descriptor and the quotes are kept.
  EXPECT_EQ(rewritePageReferences("<img src=/a.png srcset='b.png 2x,c.png'>", kPageAddress,
                                  answersAll),
            "<img src=L srcset='L 2x,L'>");
}

// The recorder answers nothing, so only the order and form of the questions are checked. Per the
// expected list, "//" takes the page's scheme, "../../../../top.png" stops at the host root, "./"
// is kept in the asked address, and an upper-case scheme is passed on as written.
TEST(RewritePageReferences, AsksForTheAddressTheCaptureResolved) {
  std::vector<std::string> asked;
  const LocalReferenceLookup recorder = [&](const std::string& address) {
    asked.push_back(address);
    return std::optional<std::string>();
  };
  rewritePageReferences(
      "<img src=\"/img/a.png\"><img src='//cdn.example.org/x.png'>"
      "<img src=http://other.example/y.png><img src=\"./pic.png\"><img src=\"../up.png\">"
      "<img src=\"../../../../top.png\"><img src=\"plain.png?x=1#f\">"
      "<img src=\"HTTPS://site.example/z.png\"><img src=\"it's.png\">",
      kPageAddress, recorder);
  // Questions come in the order the references appear in the page; plain.png is asked twice
  // because of its query.
  const std::vector<std::string> expected = {
      "http://site.example/img/a.png",
      "http://cdn.example.org/x.png",
      "http://other.example/y.png",
      "http://site.example/docs/guide/./pic.png",
      "http://site.example/docs/up.png",
      "http://site.example/top.png",
      // With a query, first as a page of its own may stand for it, then without.
      "http://site.example/docs/guide/plain.png?x=1",
      "http://site.example/docs/guide/plain.png",
      "HTTPS://site.example/z.png",
      "http://site.example/docs/guide/its.png",  // quotes go, as the capture drops them
  };
  EXPECT_EQ(asked, expected);
}

// Traced through the lookup: "list.php?p=2#n" is found with its query and keeps "#n". "?p=3"
// resolves to page.html?p=3, which is stored. "?p=4" and then page.html are both unknown, so it
// stays. "list.php?p=9" misses with the query, then hits "list.php" without it, and the query is
// dropped.
TEST(RewritePageReferences, AStoredPageWithAQueryIsFoundByItsQuery) {
  const LocalReferenceLookup pages = [](const std::string& address) -> std::optional<std::string> {
    if (address == "http://site.example/docs/guide/list.php?p=2") return "list.php_p=2.htm";
    if (address == "http://site.example/docs/guide/page.html?p=3") return "page.html_p=3.htm";
    if (address == "http://site.example/docs/guide/list.php") return "list.php";
    return std::nullopt;
  };
  EXPECT_EQ(rewritePageReferences("<a href=\"list.php?p=2#n\"><a href='?p=3'><a href=?p=4>"
                                  "<a href=\"list.php?p=9\">",
                                  kPageAddress, pages),
            "<a href=\"list.php_p=2.htm#n\"><a href='page.html_p=3.htm'><a href=?p=4>"
            "<a href=\"list.php\">");
}

TEST(RewritePageReferences, LinksToPagesNotStoredCanBeMadeAbsolute) {
  const LocalReferenceLookup stored = [](const std::string& address) -> std::optional<std::string> {
    if (address == "http://site.example/docs/guide/here.html") return "here.html";
    return std::nullopt;
  };
  const std::string page =
      "<a href=\"here.html#x\"><a href=\"../other.html?p=2#y\"><area href=\"?p=3\">"
      "<a href=\"#top\"><a href=\"mailto:a@b\"><a href=\"JavaScript:go()\">"
      "<a href=\"//cdn.example/x.html\"><a href=\"https://else.example/\"><img src=\"pic.png\">";
  // This overload hands its output in pieces to the callback, so the result is gathered in out.
  std::string out;
  rewritePageReferences(page, kPageAddress, stored, [&](std::string_view piece) { out += piece; },
                        LinksNotStored::MadeAbsolute);
  EXPECT_EQ(out,
            "<a href=\"here.html#x\"><a href=\"http://site.example/docs/other.html?p=2#y\">"
            "<area href=\"http://site.example/docs/guide/page.html?p=3\">"
            "<a href=\"#top\"><a href=\"mailto:a@b\"><a href=\"JavaScript:go()\">"
            "<a href=\"//cdn.example/x.html\"><a href=\"https://else.example/\"><img src=\"pic.png\">");
  // Kept: exactly the input but for what the lookup answered.
  EXPECT_EQ(rewritePageReferences(page, kPageAddress, stored),
            std::string(page).replace(page.find("here.html#x"), 11, "here.html#x"));
}

// For each base, including one without a scheme, one in quotes, one with a port and one with a
// query that holds an address, the lookup must receive exactly resolveAddress(base,
// reference).address. Since no reference has a query, each is asked once, in page order.
TEST(RewritePageReferences, AsksExactlyWhatResolveAddressGivesForAnyBase) {
  const std::vector<std::string> bases = {
      "http://site.example/docs/guide/page.html",
      "https://site.example",
      "http://site.example/list?page=2",
      "http://site.example/lib/2.0/",
      "site.example/a/b",
      "HTTP://Site.Example/A/b.htm",
      "http://a*b.example/x/",
      "http://site.example/p.php?u=https://other.example/x",
      "https://site.example:8443/a//b/c.html",
      "'http://site.example/quoted/'",
  };
  const std::vector<std::string> references = {
      "/img/a.png", "//cdn.example.org/x.png", "http://other.example/y.png", "./pic.png",
      "../up.png", "../../../../top.png", "plain.png", "a/../b.png", "HTTPS://site.example/z.png",
      "it's.png", "\xe5\x9b\xbe.png", "/", "x://y", "a:b", "..", ".../x", "\\x\\y.png",
  };
  for (const std::string& base : bases) {
    SCOPED_TRACE(base);
    std::string page;
    std::vector<std::string> expected;
    for (const std::string& reference : references) {
      page += "<img src=\"" + reference + "\">";
      // The expectation is computed by the same resolver, so this test pins the rewriter to it
      // rather than to fixed strings.
      expected.push_back(resolveAddress(base, reference).address);
    }
    std::vector<std::string> asked;
    rewritePageReferences(page, base, [&](const std::string& address) {
      asked.push_back(address);
      return std::optional<std::string>();
    });
    EXPECT_EQ(asked, expected);
  }
}

// The callback receives views. When nothing changes, one piece is expected that starts at the
// page's own buffer. With one rewrite, three pieces are expected: the text before the value, the
// local path, and the text after it. The first and last point into the page.
TEST(RewritePageReferences, HandsUnchangedTextOnWithoutCopyingIt) {
  const std::string page = "<p>first</p><img src=\"/img/a.png\"><p>last</p>";
  // A piece lives only during the call that hands it on: keep its place and a copy.
  std::vector<const char*> starts;
  std::vector<std::string> pieces;
  // emplace_back copies each view into a std::string, so later checks do not read views that have
  // stopped living.
  const TextOutput collect = [&](std::string_view piece) {
    starts.push_back(piece.data());
    pieces.emplace_back(piece);
  };

  rewritePageReferences(page, kPageAddress, kNeverAnswers, collect);
  // One pointer equal to page.data() means the unchanged page was passed on in place rather than
  // rebuilt.
  EXPECT_EQ(starts, std::vector<const char*>{page.data()});
  EXPECT_EQ(pieces, std::vector<std::string>{page});

  starts.clear();
  pieces.clear();
  rewritePageReferences(page, kPageAddress, lookupIn(kStoredFromPage), collect);
  const std::vector<std::string> expected = {"<p>first</p><img src=\"", "../../img/a.png",
                                             "\"><p>last</p>"};
  EXPECT_EQ(pieces, expected);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0], page.data());
  // The trailing piece starts at the closing quote, so the quote is passed on from the input, not
  // written again.
  EXPECT_EQ(starts[2], page.data() + page.find("\"><p>last"));
}

// A default-constructed lookup is expected to leave the page exactly as it was.
TEST(RewritePageReferences, AnEmptyLookupAnswersNothing) {
  const std::string page = "<img src=\"/img/a.png\">";
  EXPECT_EQ(rewritePageReferences(page, kPageAddress, LocalReferenceLookup()), page);
}

// baseHrefOf returns nullopt when no base element has an href, and "" for an empty one. White
// space is trimmed and the newline inside is removed, so " ../\n../ " gives "../../". Bases inside
// comments, scripts and textarea are skipped, as are elements like basefont or base-x.
TEST(BaseHrefOf, IsTheFirstBaseElementWithAnHrefAsTheBrowserFindsIt) {
  struct Case {
    std::string label, page;
    std::optional<std::string> href;
  };
  const std::vector<Case> cases = {
      {"none", "<html><head><title>x</title></head></html>", std::nullopt},
      {"plain", "<head><base href=\"../../\"></head>", "../../"},
      {"any case, unquoted, white space", "<BASE target=_top HREF= \t ../x/ >", "../x/"},
      {"white space around and within", "<base href=\" ../\n../ \">", "../../"},
      {"the first with an href counts", "<base target=_blank><base href=a/><base href=b/>", "a/"},
      {"the first href of the element", "<base href=a/ href=b/>", "a/"},
      {"not in comments, scripts or text", "<!-- <base href=c/> --><script><base href=s/>"
       "</script><textarea><base href=t/></textarea><base href=real/>", "real/"},
      {"other elements are no base", "<basefont href=f/><a href=x/><base-x href=y/>",
       std::nullopt},
      {"empty", "<base href=\"\">", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(baseHrefOf(c.page), c.href);
  }
}

// The browser resolves the page's references against its base; the <base> element itself
// stays as the page wrote it, even where its address has a local file.
TEST(RewritePageReferences, ResolvesAgainstTheBaseAndLeavesBaseElementsAlone) {
  std::vector<std::string> asked;
  const std::map<std::string, std::string> stored = {
      {"http://site.example/img/a.png", "img/a.png"},
      {"http://site.example/", "index.htm"},
      {"http://site.example/docs/", "docs/index.htm"}};
  const std::string page =
      "<base href=\"../../\"><base href=\"docs/\"><img src=\"img/a.png\">"
      "<img src=\"/img/a.png\"><a href=\"../img/a.png\">x</a><a href=\"#top\">";
  const std::string rewritten = rewritePageReferences(page, kPageAddress, [&](const std::string& address) {
    asked.push_back(address);
    return lookupIn(stored)(address);
  });
  EXPECT_EQ(rewritten,
            "<base href=\"../../\"><base href=\"docs/\"><img src=\"img/a.png\">"
            "<img src=\"img/a.png\"><a href=\"img/a.png\">x</a><a href=\"#top\">");
  EXPECT_EQ(asked, (std::vector<std::string>{"http://site.example/img/a.png",
                                             "http://site.example/img/a.png",
                                             "http://site.example/img/a.png"}));
  // A base with a query or a fragment leads where its path leads.
  asked.clear();
  rewritePageReferences("<base href='../x/?q=1#f'><img src=b.png>", kPageAddress,
                        [&](const std::string& address) {
                          asked.push_back(address);
                          return std::optional<std::string>();
                        });
  EXPECT_EQ(asked, std::vector<std::string>{"http://site.example/docs/x/b.png"});
}

// A stylesheet stored at captureFolder/site.example/css/main.css.
const std::string kStylesheetAddress = "http://site.example/css/main.css";
// These paths are relative to the stylesheet's folder, captureFolder/site.example/css/.
const std::map<std::string, std::string> kStoredFromStylesheet = {
    {"http://site.example/css/print.css", "print.css"},
    {"http://site.example/css/fonts.css", "fonts.css"},
    {"http://site.example/img/bg.jpg", "../img/bg.jpg"},
    {"http://site.example/img/sprite.svg", "../img/sprite.svg"},
    {"http://fonts.example.net/a.woff2", "../../fonts.example.net/a.woff2"},
};

// In stylesheets, @import strings, @import url() and url() with or without quotes are rewritten.
// For example, 'print.css?v=2' loses its query, and "?#iefix" loses an empty query but keeps
// "#iefix". An unquoted url() containing a space or a quote is left alone, as are comments and
// strings. A url( still open at the end of the text is rewritten.
TEST(RewriteStylesheetReferences, RewritesUrlsAndImportsOutsideCommentsAndStrings) {
  const std::vector<RewriteCase> cases = {
      {"@import with quotes", "@import \"print.css\" print;\n@import 'print.css?v=2';",
       "@import \"print.css\" print;\n@import 'print.css';"},
      {"@import url()", "@IMPORT url('/css/fonts.css');", "@IMPORT url('fonts.css');"},
      {"url() forms",
       ".a{background:url(../img/bg.jpg)} .b{background:URL(  \"/img/bg.jpg\"  )}\n"
       ".c{background:url( ../img/bg.jpg\t)} .d{mask:url(../img/sprite.svg#m)}",
       ".a{background:url(../img/bg.jpg)} .b{background:URL(  \"../img/bg.jpg\"  )}\n"
       ".c{background:url( ../img/bg.jpg\t)} .d{mask:url(../img/sprite.svg#m)}"},
      {"font sources on another host",
       "@font-face{src:url(//fonts.example.net/a.woff2) format('woff2'),"
       "url(http://fonts.example.net/a.woff2?#iefix)}",
       "@font-face{src:url(../../fonts.example.net/a.woff2) format('woff2'),"
       "url(../../fonts.example.net/a.woff2#iefix)}"},
      {"comments, strings and longer names stay",
       "/* url(/img/bg.jpg) @import 'print.css'; */ .q:after{content:\"url(/img/bg.jpg)\"}"
       " .e{x:myurl(/img/bg.jpg)} .f{content:'it\\'s url(/img/bg.jpg)'}",
       "/* url(/img/bg.jpg) @import 'print.css'; */ .q:after{content:\"url(/img/bg.jpg)\"}"
       " .e{x:myurl(/img/bg.jpg)} .f{content:'it\\'s url(/img/bg.jpg)'}"},
      {"invalid unquoted urls stay",
       ".a{background:url(/img/bg.jpg x)} .b{background:url(/img/b'g.jpg)}",
       ".a{background:url(/img/bg.jpg x)} .b{background:url(/img/b'g.jpg)}"},
      {"not stored and data addresses", ".a{background:url(/img/none.jpg)} "
       ".b{background:url(data:image/png;base64,iVBO)}",
       ".a{background:url(/img/none.jpg)} .b{background:url(data:image/png;base64,iVBO)}"},
      {"unclosed at the end", ".a{background:url(/img/bg.jpg", ".a{background:url(../img/bg.jpg"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rewriteStylesheetReferences(c.input, kStylesheetAddress,
                                          lookupIn(kStoredFromStylesheet)),
              c.expected);
  }
}

TEST(RewriteStylesheetReferences, ResolvesAgainstTheDirectoryTheCaptureUsed) {
  // The capture fetches a stylesheet's materials with directoryOf(stylesheet) as the base;
  // for a folder whose last piece has a dot that differs from the stylesheet's own address.
  const std::string address = "http://site.example/lib/2.0/theme.css";
  std::vector<std::string> asked;
  const LocalReferenceLookup recorder = [&](const std::string& resolved) {
    asked.push_back(resolved);
    return std::optional<std::string>();
  };
  rewriteStylesheetReferences(".a{background:url(bg.png)}", address, recorder);

  EXPECT_EQ(asked, std::vector<std::string>{resolveAddress(directoryOf(address), "bg.png").address});
  EXPECT_EQ(asked, std::vector<std::string>{"http://site.example/lib/bg.png"});
}

// The result walks up with ".." for each folder of `from` beyond the shared start, then down to
// `to`. Shared folders are matched by whole pieces, so docs and docsx differ. Empty pieces from
// "//" are ignored, and a `from` without a final slash is still read as a folder. For example,
// /c/h/docs/guide/ to /c/h/img/a b.png gives "../../img/a%20b.png".
TEST(RelativeReference, StepsFromTheFolderToTheFile) {
  struct Case {
    std::string from, to, expected;
  };
  const std::vector<Case> cases = {
      {"/c/h/docs/", "/c/h/docs/a.png", "a.png"},
      {"/c/h/", "/c/h/img/x/a.png", "img/x/a.png"},
      {"/c/h/docs/guide/", "/c/h/img/a b.png", "../../img/a%20b.png"},
      {"/c/site.example/docs/", "/c/cdn.example.org/lib/x.js", "../../cdn.example.org/lib/x.js"},
      {"/c/h/docs", "/c/h/docs/a.png", "a.png"},
      {"/c//h/docs/", "/c/h//img/a.png", "../img/a.png"},
      {"/c/h/a.png/", "/c/h/a.png", "../a.png"},
      {"/c/h/docs/", "/c/h/docsx/a.png", "../docsx/a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(relativeReference(c.from, c.to), c.expected);
  }
}

// Encoded as upper-case %XX: "%" itself, "#", "?", quotes, space, parentheses, "<", ">",
// backslash, ",", "&", control bytes and 0x7F. Valid UTF-8 sequences pass as they are, while bytes
// that do not form UTF-8 are encoded. Characters like + = ~ ; @ ! $ are kept, so "&amp;" becomes
// "%26amp;".
TEST(RelativeReference, EncodesWhatABrowserWouldMisread) {
  struct Case {
    std::string name, expected;
  };
  const std::vector<Case> cases = {
      {"a%20b#c?d.png", "a%2520b%23c%3Fd.png"},
      {"it's \"1\" (2).png", "it%27s%20%221%22%20%282%29.png"},
      {"<a>\\b.png", "%3Ca%3E%5Cb.png"},
      {"a,b&amp;c.png", "a%2Cb%26amp;c.png"},
      {std::string("t\x01\x7f\t.png"), "t%01%7F%09.png"},
      {"\xe5\x9b\xbe\xe7\x89\x87.png", "\xe5\x9b\xbe\xe7\x89\x87.png"},  // UTF-8 stays
      {"\xb4\xf3.png", "%B4%F3.png"},  // bytes that are not UTF-8 (here GBK) do not
      {"a+b=c~d;e@f!g$h.png", "a+b=c~d;e@f!g$h.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(relativeReference("/c/h/", "/c/h/d/" + c.name), "d/" + c.expected);
  }
  // Folders are encoded like names.
  EXPECT_EQ(relativeReference("/c/h/x/", "/c/h/a b/c#d/e.png"), "../a%20b/c%23d/e.png");
}

// A first piece containing ":" gets a leading "./" so it cannot be read as a scheme. When the
// reference already starts with "../", no prefix is added.
TEST(RelativeReference, NeverStartsWithWhatReadsAsAScheme) {
  EXPECT_EQ(relativeReference("/c/h/", "/c/h/a:b/c.png"), "./a:b/c.png");
  EXPECT_EQ(relativeReference("/c/h/", "/c/h/mailto:x"), "./mailto:x");
  EXPECT_EQ(relativeReference("/c/h/x/", "/c/h/a:b/c.png"), "../a:b/c.png");
}

}  // namespace
}  // namespace qz

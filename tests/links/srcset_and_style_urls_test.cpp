/*
 * Tests that pull resource addresses out of page and style text: srcset candidates from attributes
 * whose names end in srcset, url() references in style text, and quoted @import strings. Each test
 * runs one extractor over a table of texts and compares the whole list it returns, so order and
 * duplicates both count. Broken or unterminated values yield nothing, and each extractor stops
 * reading at a zero byte. The zero-byte texts are built with an explicit length so that the zero
 * byte and the text after it really reach the extractor.
 */
#include "links/srcset_and_style_urls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

// One input text and the addresses expected from it, in document order; the label names the case
// in failure output.
struct Case {
  std::string label;
  std::string text;
  ResourceList expected;
};

// A plain function pointer lets extractSrcsetCandidates and extractStyleUrls share one loop, since
// both take a std::string_view. The view covers the whole std::string, embedded zero bytes
// included.
void expectAll(ResourceList (*extract)(std::string_view), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(extract(c.text), c.expected);
  }
}

// Only a candidate's first word is its address, so descriptors such as 2x or 480w are dropped. The
// attribute name matches in any case and by its ending, as imagesrcset and DATA-SrcSet show.
// Addresses are returned as written, with &amp; left undecoded.
TEST(SrcsetCandidates, ValuesAndCandidates) {
  expectAll(extractSrcsetCandidates, {
      {"density descriptors", R"x(<img srcset="a.jpg 1x, b.jpg 2x">)x", {"a.jpg", "b.jpg"}},
      {"width descriptors", R"x(<img srcset="s.jpg 480w,m.jpg 800w" sizes="50vw">)x",
       {"s.jpg", "m.jpg"}},
      {"single quotes", "<img srcset='a.jpg 1x, b.jpg 2x'>", {"a.jpg", "b.jpg"}},
      {"unquoted value ends at the blank", "<img srcset=a.jpg 1x>", {"a.jpg"}},
      {"unquoted value ends at >", "<img srcset=a.jpg>", {"a.jpg"}},
      {"candidate without descriptor", R"x(<img srcset="a.jpg">)x", {"a.jpg"}},
      {"name endings and case", R"x(<link imagesrcset="i.png 2x"><img DATA-SrcSet="d.png">)x",
       {"i.png", "d.png"}},
      {"blanks around =", "<img srcset = \"a.jpg\">", {"a.jpg"}},
      {"line breaks inside the value", "<img srcset=\"\n  a.jpg 1x,\r\n\tb.jpg 2x\n\">",
       {"a.jpg", "b.jpg"}},
      {"document order over several tags",
       R"x(<img srcset="1.jpg"><source srcset="2.jpg 1x, 3.jpg 2x"><img srcset="4.jpg">)x",
       {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}},
      {"duplicates stay", R"x(<img srcset="a.jpg 1x, a.jpg 2x">)x", {"a.jpg", "a.jpg"}},
      {"addresses as written", R"x(<img srcset="../i/a.jpg?x=1&amp;y=2 1x">)x",
       {"../i/a.jpg?x=1&amp;y=2"}},
  });
}

// A value with an unclosed quote gives nothing, yet reading goes on, so a later srcset is still
// found. A candidate that holds only a descriptor keeps that word as its address.
TEST(SrcsetCandidates, EmptyAndBrokenValues) {
  expectAll(extractSrcsetCandidates, {
      {"empty value", R"x(<img srcset="">)x", {}},
      {"only commas and blanks", R"x(<img srcset=" , ,, ">)x", {}},
      {"empty candidates dropped", R"x(<img srcset=",a.jpg 1x,,b.jpg 2x,">)x", {"a.jpg", "b.jpg"}},
      {"descriptor-only candidate keeps its first word", R"x(<img srcset="a.jpg, 2x">)x",
       {"a.jpg", "2x"}},
      {"unterminated double quote", R"x(<img srcset="a.jpg 1x>)x", {}},
      {"unterminated single quote", "<img srcset='a.jpg 1x>", {}},
      {"unquoted value to the end of the text", "<img srcset=a.jpg", {}},
      {"name without =", "<p>srcset is an attribute</p>", {}},
      {"= at the end", "<img srcset=", {}},
      {"a longer name is no srcset", R"x(<img srcsetx="a.jpg">)x", {}},
      {"a broken value does not hide the next one",
       R"x(<img srcset='a.jpg><img srcset="b.jpg">)x", {"b.jpg"}},
      {"the text ends at a zero byte", std::string("<img srcset=\"a.jpg\">\0<img srcset=\"b.jpg\">", 41),
       {"a.jpg"}},
      {"empty text", "", {}},
  });
}

// url( counts only when no name character comes before it, so myurl( and createObjectURL( give
// nothing. After punctuation such as ':', ';' or '(' it is a reference.
TEST(StyleUrls, References) {
  expectAll(extractStyleUrls, {
      {"unquoted", "body{background:url(img/bg.png) no-repeat}", {"img/bg.png"}},
      {"double quotes", R"x(a{background:url("a.png")})x", {"a.png"}},
      {"single quotes", "a{background:url('a.png')}", {"a.png"}},
      {"blanks inside the brackets", "url(  a.png\t) url( \"b.png\"\n)x", {"a.png", "b.png"}},
      {"blank inside a quoted address stays", R"x(url("my image.png"))x", {"my image.png"}},
      {"bracket inside a quoted address", R"x(url("a(1).png") url('b).png'))x",
       {"a(1).png", "b).png"}},
      {"case of url ignored", "URL(a.png) Url(b.png)x", {"a.png", "b.png"}},
      {"style attribute of a page", R"x(<div style="background-image:url('h.jpg')">)x",
       {"h.jpg"}},
      {"several in one rule", "src:url(f.woff2) format('woff2'),url(f.woff) format('woff')x",
       {"f.woff2", "f.woff"}},
      {"image-set", "image-set(url(a.png) 1x, url(b.png) 2x)x", {"a.png", "b.png"}},
      {"duplicates stay", "url(a.png) url(a.png)x", {"a.png", "a.png"}},
      {"end of a longer name", "URL.createObjectURL(blob); myurl(x)x", {}},
      {"after punctuation", "x:url(a.png);(url(b.png))x", {"a.png", "b.png"}},
  });
}

// Empty addresses are dropped. A quoted address must close with its own quote on the same line,
// and only blanks may stand between that quote and ')'.
TEST(StyleUrls, EmptyAndBrokenReferences) {
  expectAll(extractStyleUrls, {
      {"empty brackets", "url() url(  ) url(\"\") url('')x", {}},
      {"unterminated at the end", "a{background:url(a.png", {}},
      {"only the opening", "url(", {}},
      {"unterminated quote", R"x(url("a.png) b{})x", {}},
      {"quoted address over a line break", "url(\"a\nb.png\") url(c.png)x", {"c.png"}},
      {"text after the closing quote", R"x(url("a.png" x) url(b.png))x", {"b.png"}},
      {"quotes that do not pair", R"x(url("a.png'))x", {}},
      {"unquoted keeps a stray quote", "url(a.png\")x", {"a.png\""}},
      {"the text ends at a zero byte", std::string("url(a.png)\0url(b.png)x", 21), {"a.png"}},
      {"empty text", "", {}},
  });
}

// A text full of openings that never close must still be read in one pass; the result shows
// that nothing in it was taken for a reference. (Speed is measured in bench/, not here.)
TEST(StyleUrls, ManyUnclosedOpeningsGiveNothing) {
  // Each repeat adds 14 bytes, so the text is 280000 bytes of quotes and brackets that never
  // close.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "url(\"url('url(";
  EXPECT_EQ(extractStyleUrls(text), ResourceList{});
  // The opening single quote never closes, so no value in the rest of the text may be taken for a
  // candidate.
  std::string srcsets = "srcset='";
  for (int i = 0; i < 20000; ++i) srcsets += "srcset=";
  EXPECT_EQ(extractSrcsetCandidates(srcsets), ResourceList{});
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Plain @import strings: both quotes, any case, blanks and line breaks before the string; the
// url() form, unclosed strings and strings broken by a line end give nothing.
TEST(ExtractImportStrings, TakesTheQuotedAddressOfEveryImport) {
  // Like Case but without a label, since the text itself serves as the trace.
  struct Row {
    std::string text;
    ResourceList expected;
  };
  // The last row's length of 35 keeps the zero byte, which puts after.css beyond the point where
  // reading stops.
  const std::vector<Row> rows = {
      {R"(@import "a.css";)", {"a.css"}},
      {"@IMPORT 'b.css' screen;\n@import\n  \"c/d.css\";", {"b.css", "c/d.css"}},
      {R"(@import url("e.css");)", {}},
      {R"(@import "";)", {}},
      {"@import \"open", {}},
      {"@import \"broken\nline\";", {}},
      {"@imports \"x.css\"; @impor \"y.css\"", {}},
      {std::string("@import \"z.css\"\0@import \"after.css\"", 35), {"z.css"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(extractImportStrings(row.text), row.expected);
  }
}

}  // namespace
}  // namespace qz

/*
 * Tests two page scanners: baseHrefOf, giving the href of the first base element that has one, and
 * inlineScriptTexts, giving the text of each inline script that runs as JavaScript. Both tables
 * hide markup in comments, scripts or styles, so each scanner must read the page as tags rather
 * than search flat text.
 */
#include "links/page_elements.h"
#include "links/reference_rewriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qz {
namespace {

// std::nullopt stands for no base with an href; the "empty href" row expects an empty string
// instead, so the two cases stay apart. White space around a value is trimmed, and a tag without
// its closing ">" counts as no tag.
TEST(PageElements, TheFirstBaseWithAnHrefCounts) {
  struct Case {
    std::string label;
    std::string page;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"none", "<html><head><title>t</title></head></html>", std::nullopt},
      {"relative", R"(<head><base href="../../../"></head>)", "../../../"},
      {"single quotes, upper case", "<BASE HREF='/docs/'>", "/docs/"},
      {"unquoted", "<base href=http://h.example/a/ target=_top>", "http://h.example/a/"},
      {"self-closing", R"(<base href="x/"/>)", "x/"},
      {"white space around the value", "<base href=\"  /a/ \n\">", "/a/"},
      {"a base without href is passed over", R"(<base target="_blank"><base href="/b/">)", "/b/"},
      {"only the first href counts", R"(<base href="/one/"><base href="/two/">)", "/one/"},
      {"empty href", R"(<base href="">)", ""},
      {"in a comment", R"(<!-- <base href="/no/"> --><base href="/yes/">)", "/yes/"},
      {"in a script", R"(<script>d.write('<base href="/no/">')</script><base href="/yes/">)",
       "/yes/"},
      {"in a style", R"(<style>/* <base href="/no/"> */</style>)", std::nullopt},
      {"a longer tag name", R"(<baseline href="/no/"><base-x href="/no/">)", std::nullopt},
      {"hrefx is no href", R"(<base hrefx="/no/" href="/yes/">)", "/yes/"},
      {"a > inside a quoted value", R"(<base title="a>b" href="/q/">)", "/q/"},
      {"an unclosed tag", R"(<base href="/never/")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(baseHrefOf(c.page), c.expected);
  }
}

// The expected texts are views compared by content with what inlineScriptTexts returns for each
// page.
TEST(PageElements, InlineScriptsThatRunAsJavaScript) {
  struct Case {
    std::string label;
    std::string page;
    std::vector<std::string_view> expected;
  };
  // A script counts when it has no src and either no type or a JavaScript or module type, matched
  // ignoring case and surrounding blanks. Its text runs to the end tag, so "<script>" and
  // "</scripts>" inside it stay text, and an unclosed script runs to the end of the page.
  const std::vector<Case> cases = {
      {"classic and module",
       R"(<script>a()</script><p>x</p><script type="module">import "./m.js"</script>)",
       {"a()", R"(import "./m.js")"}},
      {"javascript types", R"(<script type="text/javascript">1</script>)"
                           R"(<SCRIPT TYPE="application/ecmascript">2</SCRIPT>)"
                           R"(<script type=" Module ">3</script>)",
       {"1", "2", "3"}},
      {"a script with src runs its file, not its text", R"(<script src="a.js">b()</script>)", {}},
      {"data and templates are no code",
       R"(<script type="application/json">{}</script><script type="importmap">{}</script>)"
       R"(<script type="text/template"><b></b></script>)",
       {}},
      {"the text runs to the end tag, tags inside it are text",
       R"(<script>s = "<script>"; t = '</scripts>';</script >)",
       {R"(s = "<script>"; t = '</scripts>';)"}},
      {"in a comment", "<!-- <script>no()</script> --><script>yes()</script>", {"yes()"}},
      {"unclosed to the end", "<script>go()", {"go()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(inlineScriptTexts(c.page), c.expected);
  }
}

}  // namespace
}  // namespace qz

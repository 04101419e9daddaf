// The hints taken from a stylesheet or a script while it arrives: whatever pieces it comes in,
// each pattern gives exactly the entries the analysis of the whole text finds, in order, never
// half an entry and never one the whole text does not give.
#include "capture/arriving_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "capture/reanalysis.h"

namespace qz {
namespace {

using Kind = ArrivingTextHints::Kind;
using Pattern = ArrivingTextHints::Pattern;

std::map<Pattern, ResourceList> hintsOf(Kind kind, const std::string& text, std::size_t pieceSize) {
  std::map<Pattern, ResourceList> heard;
  ArrivingTextHints hints(kind, [&](Pattern pattern, const ResourceList& entries) {
    ResourceList& list = heard[pattern];
    list.insert(list.end(), entries.begin(), entries.end());
  });
  for (std::size_t at = 0; at < text.size(); at += pieceSize)
    hints.arrived(std::string_view(text).substr(at, pieceSize));
  return heard;
}

std::map<Pattern, ResourceList> wholeTextEntries(Kind kind, const std::string& text) {
  std::map<Pattern, ResourceList> whole;
  if (kind == Kind::Script) {
    extractFromScript(text, whole[Pattern::Attributes]);
  } else {
    extractFromStylesheet(text, whole[Pattern::Brackets], whole[Pattern::Attributes],
                          whole[Pattern::Imports]);
  }
  for (auto it = whole.begin(); it != whole.end();) it = it->second.empty() ? whole.erase(it) : ++it;
  return whole;
}

// Entries a cut in the wrong place would split, lose or invent: an @import whose string stands
// on the next line, an "@import" inside a string, a url() across lines and with quotes, a
// bracket opened inside another, attribute values in comments, escaped slashes in scripts.
// Each text ends in a line break, a ")" and a ">", so everything in it can be heard.
const std::string kTail = "\n/* ) > */\n";
const std::string kStylesheet =
    "@import \"a.css\";\n@import\n  'b.css';\n@IMPORT url(c.css);\n"
    ".x{background:url( \"d e.png\" )}\n.y{background:url(f\n.png)}\n"
    "/* src=g.gif> */ .z{content:\"@import 'h.css'\"}\n"
    ".w{filter:alpha((opacity=50))} li>a{background=i.gif*}\n" + kTail;
const std::string kScript =
    "img.src = \"p\\/j.gif\"; a.href='k.html'>\n"
    "if (x > 1) y.background = l.png*2;\nvar s = '<img src=m.gif>';\n" + kTail;

TEST(ArrivingTextHints, AnyPiecesGiveTheEntriesOfTheWholeTextInOrder) {
  struct Case {
    const char* name;
    Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"stylesheet", Kind::Stylesheet, kStylesheet},
      {"stylesheet ending in an import", Kind::Stylesheet, "x{}\n@import \n\n \"late.css\";\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = wholeTextEntries(c.kind, c.text);
    ASSERT_FALSE(expected.empty());
    for (std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                  std::size_t{64}, c.text.size()}) {
      SCOPED_TRACE(pieceSize);
      EXPECT_EQ(hintsOf(c.kind, c.text, pieceSize), expected);
    }
  }
}

// A script's hints are its entries less the unquoted values with a ".": `l.png*2` stands in
// code, and the analysis drops it too (a hint would be a request the capture never makes);
// `m.gif` stands in a string, and the analysis keeps it and requests it when it reads the
// whole script.
TEST(ArrivingTextHints, AScriptGivesItsEntriesLessUnquotedValuesWithADot) {
  const ResourceList whole = wholeTextEntries(Kind::Script, kScript)[Pattern::Attributes];
  ASSERT_EQ(whole, (ResourceList{"p/j.gif;", "k.html", "m.gif"}));
  for (std::size_t pieceSize : {std::size_t{1}, std::size_t{3}, std::size_t{64}, kScript.size()}) {
    SCOPED_TRACE(pieceSize);
    const auto heard = hintsOf(Kind::Script, kScript, pieceSize);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.at(Pattern::Attributes), (ResourceList{"p/j.gif;", "k.html"}));
  }
}

TEST(ArrivingTextHints, NothingPastTheFirstZeroByteOrTheBound) {
  const std::string head = "@import \"a.css\";\n.a{background:url(b.gif)}\n";
  const std::string late = "@import \"late.css\";\n.b{background:url(late.gif)}\n";
  const std::map<Pattern, ResourceList> expected = {{Pattern::Brackets, {"b.gif"}},
                                                    {Pattern::Imports, {"a.css"}}};
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"zero byte", head + std::string(1, '\0') + late},
      {"past the bound", head + std::string(kHintedTextBytes, '\n') + late},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hintsOf(Kind::Stylesheet, c.text, 4096), expected);
  }
}

}  // namespace
}  // namespace qz

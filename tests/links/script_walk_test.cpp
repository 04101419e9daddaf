#include "links/script_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

// Each case marks the places asked about with the words CODE and TEXT: the reader must tell
// the first byte of every CODE as code and of every TEXT as not code. The places are asked in
// text order through one reader, as its callers do.
struct Case {
  const char* label;
  std::string script;
};

void expectMarksRead(const Case& c) {
  SCOPED_TRACE(std::string(c.label) + ": " + c.script);
  struct Mark {
    std::size_t at;
    bool code;
  };
  std::vector<Mark> marks;
  for (std::size_t at = 0; at < c.script.size(); ++at) {
    if (c.script.compare(at, 4, "CODE") == 0) marks.push_back({at, true});
    if (c.script.compare(at, 4, "TEXT") == 0) marks.push_back({at, false});
  }
  ASSERT_FALSE(marks.empty());
  ScriptCodeReader reader(c.script);
  for (const Mark& mark : marks)
    EXPECT_EQ(reader.isCodeAt(mark.at), mark.code) << "at " << mark.at;
}

TEST(ScriptCodeReader, TellsCodeFromStringsCommentsTemplatesAndRegularExpressions) {
  const std::vector<Case> cases = {
      {"names and strings", R"(CODE.x = "TEXT"; CODE = 'a TEXT b'; CODE)"},
      {"line and block comments", "a = 1; // TEXT\nCODE /* TEXT */ CODE"},
      {"template text and its code", "t = `TEXT ${CODE + `TEXT`} TEXT`; CODE"},
      {"regular expression and division", "r = /TEXT/g; q = CODE / 2; CODE"},
      {"escaped quote stays in the string", R"(s = "a\"TEXT"; CODE)"},
      {"an unclosed string ends at its line", "s = \"TEXT\nCODE"},
      {"white space between tokens is code", "a =    CODE"},
      {"two questions inside one token", R"(s = "TEXT TEXT"; CODE)"},
  };
  for (const Case& c : cases) expectMarksRead(c);
}

}  // namespace
}  // namespace qz

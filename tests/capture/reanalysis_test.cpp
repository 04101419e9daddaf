#include "capture/reanalysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

struct ScriptCase {
  const char* label;
  std::string script;
  ResourceList expected;
};

// An attribute word in code assigns an expression: its unquoted value is a name or a member
// expression ("input.value" was requested and came back 404). A quoted value in code, and any
// value of markup the script writes into a string, template or comment, stays an entry.
TEST(ScriptAnalysis, AttributeValuesInCodeAreEntriesOnlyWhenQuoted) {
  const std::string manyBackslashes(40, '\\');
  const std::vector<ScriptCase> cases = {
      {"member expression after a longer name", "support.radioValue = input.value === \"t\";\n",
       {}},
      {"member expression ended by an operator",
       "data.userValue = event.detail.value ?? \"\";\n", {}},
      {"plain name: no file name, left to the batch", "img.src = url;\n", {"url;"}},
      {"quoted value in code", "img.src = \"logo.png\";\n", {"logo.png;"}},
      {"template value in code", "img.src = `pics/a.png`;\n", {"`pics/a.png`;"}},
      {"markup in a string", "h = '<img src=pics/b.png>';\n", {"pics/b.png"}},
      {"markup with escaped quotes", "h = \"<img src=\\\"pics/c.png\\\">\";\n", {"pics/c.png"}},
      {"escapes right before the markup", "h = '\\\\<img src=pics/e.png>';\n", {"pics/e.png"}},
      {"markup in a template", "h = `<img src=pics/d.png>`;\n", {"pics/d.png"}},
      {"member expression in a comment", "// a.href = docs.html\n", {"docs.html"}},
      // 40 deleted backslashes put the markup's place, read in the text without them, 40
      // bytes back into the long name: the places must be taken before the deletion.
      {"markup after many backslashes",
       "s = '" + manyBackslashes + "'; " + std::string(60, 'n') + " = 1; t = '<img src=e/f.png>';\n",
       {"e/f.png"}},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.script);
    ResourceList found;
    extractFromScript(c.script, found);
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace
}  // namespace qz

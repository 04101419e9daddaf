/*
 * Checks that parseRequestTarget splits a request target into raw and decoded path pieces. It must
 * refuse any target whose pieces could step out of the served folder or hide a separator. It also
 * checks that encodePathForUrl produces paths that parse back to the same names.
 */
#include "preview/request_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

TEST(ParseRequestTarget, KeepsBothSpellingsOfAPlainPath) {
  const std::optional<RequestPath> path = parseRequestTarget("/js/a%20b.js?v=1#top");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->rawPieces, (std::vector<std::string>{"js", "a%20b.js"}));
  EXPECT_EQ(path->decodedPieces, (std::vector<std::string>{"js", "a b.js"}));
  // The query keeps its '?', while the fragment "#top" is dropped.
  EXPECT_EQ(path->rawPath, "/js/a%20b.js");
  EXPECT_EQ(path->query, "?v=1");
  EXPECT_FALSE(path->endsInSlash);

  const std::optional<RequestPath> folder = parseRequestTarget("/docs/");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->rawPieces, (std::vector<std::string>{"docs"}));
  EXPECT_TRUE(folder->endsInSlash);
  const std::optional<RequestPath> root = parseRequestTarget("/");
  ASSERT_TRUE(root);
  // The root has no pieces but still counts as ending in a slash.
  EXPECT_TRUE(root->rawPieces.empty());
  EXPECT_TRUE(root->endsInSlash);
}

TEST(ParseRequestTarget, RefusesEveryPieceThatCouldClimbOrHide) {
  const std::vector<std::string> refused = {
      "", "*", "docs/index.htm", "http://127.0.0.1/x",  // not a path from the root
      "/..", "/a/../b", "/./a", "/a/.",                 // dot pieces as sent
      "/%2e%2e/a", "/.%2E/a", "/%2e/a",                 // dot pieces once decoded
      "/a%2fb", "/a%2Fb", "/a%5cb", "/a\\b",            // separators inside a piece
      "/a%00b", "/a%", "/a%2", "/a%zz",                 // NUL and broken escapes
      "//a", "/a//b", "/a/b//",                         // empty pieces
      "/%c0%ae%c0%ae/a", "/%c1%9c", "/%e0%80%ae", "/%f0%80%80%ae",  // overlong forms
      "/a\tb", "/a%0d%0aSet-Cookie:x", "/a%7f",                  // control bytes
      "/.quenzil-part-abc/x", "/h/%2Equenzil-part-abc/x",        // a capture's staging folder
  };
  for (const std::string& target : refused) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(parseRequestTarget(target));
  }
  // Names that merely look odd are names.
  for (const char* target : {"/...", "/..a", "/a..", "/%252e%252e", "/.well-known/x", "/%E4%B8%AD"}) {
    // "%252e%252e" decodes once to "%2e%2e", which is not a dot piece, so it is expected to be
    // accepted as a plain name.
    SCOPED_TRACE(target);
    EXPECT_TRUE(parseRequestTarget(target));
  }
}

TEST(EncodePathForUrl, EscapesWhatAUrlCannotCarryAndDecodesBack) {
  EXPECT_EQ(encodePathForUrl("docs/index.htm"), "/docs/index.htm");
  EXPECT_EQ(encodePathForUrl("a b/中.htm"), "/a%20b/%E4%B8%AD.htm");
  // '=', '&' and '_' pass through unescaped.
  EXPECT_EQ(encodePathForUrl("p_x=1&y.htm"), "/p_x=1&y.htm");
  // '%' itself becomes %25, so decoding yields a literal percent sign rather than the start of an
  // escape.
  EXPECT_EQ(encodePathForUrl("100%.htm"), "/100%25.htm");
  // '?' and '#' are escaped so they are not read back as the start of a query or a fragment.
  EXPECT_EQ(encodePathForUrl("a?b#c.htm"), "/a%3Fb%23c.htm");
  // Round trip: the decoded pieces equal the encoded names, with the space, the CJK character and
  // the '?' all intact.
  const std::optional<RequestPath> back = parseRequestTarget(encodePathForUrl("100% 中/a?b.htm"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->decodedPieces, (std::vector<std::string>{"100% 中", "a?b.htm"}));
}

}  // namespace
}  // namespace qz

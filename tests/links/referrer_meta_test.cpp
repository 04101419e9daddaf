// A page's <meta name="referrer">, read from its head as a browser's tokenizer reads a tag.
#include "links/referrer_meta.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

using Contents = std::vector<std::string>;

TEST(ReferrerMeta, TheContentOfEveryReferrerMetaInTheHeadIsRead) {
  struct Case {
    const char* page;
    Contents contents;
  };
  const Case cases[] = {
      {R"(<head><meta name="referrer" content="no-referrer"></head>)", {"no-referrer"}},
      {R"(<HEAD><META CONTENT='origin' NAME='Referrer'/>)", {"origin"}},
      {"<meta name=referrer content=never>", {"never"}},
      {"<meta\tname = \"referrer\"\ncontent = \"unsafe-url\" >", {"unsafe-url"}},
      {R"(<meta name="referrer" content="origin"><meta name="referrer" content="never">)",
       {"origin", "never"}},
      // The first of a repeated attribute counts.
      {R"(<meta name="referrer" content="origin" content="never">)", {"origin"}},
      {R"(<meta name="description" content="no-referrer">)", {}},
      {R"(<metadata name="referrer" content="no-referrer">)", {}},
      {R"(<meta name="referrer">)", {}},
      // In the body the tag is no longer read, as the capture's requests are decided by then.
      {R"(<head></head><body><meta name="referrer" content="no-referrer">)", {}},
      {R"(<body><meta name="referrer" content="no-referrer">)", {}},
      // A tag cut short at the end of what has arrived.
      {R"(<meta name="referrer" content="no-ref)", {"no-ref"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(referrerMetaContents(c.page), c.contents);
  }
}

TEST(ReferrerMeta, TheHeadIsOverAtItsEndTagOrTheBody) {
  EXPECT_FALSE(headIsOver("<html><head><title>x</title>"));
  EXPECT_TRUE(headIsOver("<html><head></HEAD>"));
  EXPECT_TRUE(headIsOver("<html><BODY>"));
  EXPECT_EQ(headOf("<head>a</head><body>"), "<head>a");
}

}  // namespace
}  // namespace qz

// The hints taken from a page while it arrives: whatever pieces the page comes in, they are
// the entries the capture's own scan finds in the same bytes, in the same order, resolved
// against the page's base; nothing past the first zero byte or the bound.
#include "capture/arriving_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/pattern_collection.h"
#include "links/link_extractor.h"

namespace qz {
namespace {

constexpr const char* kPageAddress = "http://site.test/docs/page.html";

struct Heard {
  ResourceList entries;
  std::vector<std::string> bases;
};

Heard hintsOf(const std::string& page, std::size_t pieceSize) {
  Heard heard;
  ArrivingPageHints hints(kPageAddress, [&](const ResourceList& entries, const std::string& base) {
    heard.entries.insert(heard.entries.end(), entries.begin(), entries.end());
    heard.bases.push_back(base);
  });
  for (std::size_t at = 0; at < page.size(); at += pieceSize)
    hints.arrived(std::string_view(page).substr(at, pieceSize));
  return heard;
}

ResourceList wholePageEntries(const std::string& page) {
  return LinkExtractor::extract(page, kAttributePattern, 2, "\"", "'");
}

// Entries that a cut in the wrong place would split, lose or invent: values across lines and
// blanks, a self-closing tag, attributes in script text, a value ended by "*", words standing
// inside longer names.
const std::string kTrickyBody =
    "<link rel=\"stylesheet\" href=\"css/a.css\" >\n"
    "<script src = \"js/b.js\"></script>\n"
    "<img src=\"img/c.gif\"/><img\n  src=\n  'img/d.gif'>\n"
    "<script>if (a > b) x.src = \"img/e.gif\"; y.href=f.gif*2; z.datasrc=g.gif > 1;</script>\n"
    "<input value=\"h.swf\"><td background=i.jpg>\n"
    "<a href=\"j.html\">j</a><img srcset=\"k.gif 1x\" src=\"l.gif\" >\n";

TEST(ArrivingPageHints, AnyPiecesGiveTheEntriesOfTheWholePageInOrder) {
  struct Case {
    std::string name;
    std::string page;
    std::string base;
  };
  const std::vector<Case> cases = {
      {"no base", "<html><head>\n" + kTrickyBody + "</html>\n", kPageAddress},
      {"a base first",
       "<html><head><base href=\"http://cdn.test/v2/x.html\">\n" + kTrickyBody + "</html>\n",
       "http://cdn.test/v2/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(pageBaseAddress(c.page, kPageAddress), c.base);
    const ResourceList expected = wholePageEntries(c.page);
    ASSERT_GE(expected.size(), 10u);
    for (std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                  std::size_t{64}, c.page.size()}) {
      SCOPED_TRACE(pieceSize);
      const Heard heard = hintsOf(c.page, pieceSize);
      EXPECT_EQ(heard.entries, expected);
      for (const std::string& base : heard.bases) EXPECT_EQ(base, c.base);
    }
  }
}

TEST(ArrivingPageHints, NothingPastTheFirstZeroByteOrTheBound) {
  const std::string head = "<img src=\"a.gif\">\n";
  const std::string late = "<img src=\"late.gif\">\n";
  struct Case {
    std::string name;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"zero byte", head + std::string(1, '\0') + late},
      {"past the bound", head + std::string(kHintedPageBytes, ' ') + late},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hintsOf(c.page, 4096).entries, ResourceList{"a.gif"});
  }
}

}  // namespace
}  // namespace qz

// Taking an address apart into directory and file name, and resolving references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address/address_tools.h"
#include "platform/text.h"

namespace qz {
namespace {

struct TextCase {
  std::string input, expected;
};

TEST(DirectoryOf, DropsOnlyALastPieceWithADot) {
  const std::vector<TextCase> cases = {
      {"http://site.example/news/list.html", "http://site.example/news/"},
      {"http://site.example/news", "http://site.example/news/"},
      {"http://site.example", "http://site.example/"},
      {"http://site.example/a//b/c.gif", "http://site.example/a/b/"},
      {"http://site.example/list?page=2", "http://site.example/list_page=2/"},
      {"http://site.example/show.php?id=2", "http://site.example/"},
      {"http://site.example/lib/2.0/", "http://site.example/lib/"},
      {"https://site.example/a/b/", "https://site.example/a/b/"},
      {"site.example/img/x.gif", "http://site.example/img/"},
      {"http://site.example/2.0/page", "http://site.example/2.0/page/"},
      // A "*" of the address's own is no scheme.
      {"http://site.example/a*b/c.gif", "http://site.example/a*b/"},
      {"http://site.example/*/", "http://site.example/*/"},
  };
  // SCOPED_TRACE tags each failure with its input, and EXPECT rather than ASSERT keeps the loop
  // checking the remaining cases after one fails.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(directoryOf(c.input), c.expected);
  }
}

// Unlike directoryOf, which looks only at the last piece, this is false as soon as any piece after
// the host holds a dot: "2.0/page" is no directory, though directoryOf keeps "page" as a folder.
// The host's own dots never count, so "site.example" is true.
TEST(IsDirectoryAddress, IsFalseWhenAnyPieceAfterTheHostHasADot) {
  struct Case {
    std::string address;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"http://site.example", true},
      {"http://site.example/list?page=2", true},
      {"http://site.example/2.0/page", false},
      {"http://site.example/news/", true},
      {"http://site.example/img/logo.gif", false},
      {"site.example", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(isDirectoryAddress(c.address), c.expected);
  }
}

// The file name keeps its query as written ("a.php?x=1" keeps its "?", which directoryOf turns
// into "_"). Because any dotted piece makes the address a file, "2.0/page" gives "page" although
// "page" has no dot. A directory address gives "".
TEST(FileNameOf, IsTheLastPieceWhenAnyPieceAfterTheHostHasADot) {
  const std::vector<TextCase> cases = {
      {"http://site.example/img/logo.gif", "logo.gif"},
      {"http://site.example/2.0/page", "page"},
      {"http://site.example/a.php?x=1", "a.php?x=1"},
      {"http://site.example/news/", ""},
      {"http://site.example", ""},
      {"site.example/a/b.css", "b.css"},
      {"http://site.example/img/x*2.gif", "x*2.gif"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(fileNameOf(c.input), c.expected);
  }
}

// An address without a scheme is taken apart as its "http://" form; one with a scheme, in
// whatever case, is taken as it stands (the directory spells it in small letters).
TEST(AddressParts, ReadAnAddressAsItsFormWithAScheme) {
  struct Case {
    std::string address, directory, fileName;
    bool isDirectory;
  };
  const std::vector<Case> cases = {
      {"site.example/a/b.gif", "http://site.example/a/", "b.gif", false},
      {"HTTPS://site.example/a/", "https://site.example/a/", "", true},
  };
  // Each case is checked twice, on the address as given and on its withScheme form, and both
  // rounds must give the same three results.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(directoryOf(c.address), c.directory);
    EXPECT_EQ(fileNameOf(c.address), c.fileName);
    EXPECT_EQ(isDirectoryAddress(c.address), c.isDirectory);
    const std::string schemed = withScheme(c.address);
    EXPECT_EQ(directoryOf(schemed), c.directory);
    EXPECT_EQ(fileNameOf(schemed), c.fileName);
    EXPECT_EQ(isDirectoryAddress(schemed), c.isDirectory);
  }
}

// Scheme texts are matched without regard to case, both when marked and when restored.
TEST(AddressParts, RestoreASchemeWrittenInCapitals) {
  struct Case {
    std::string address, directoryAfterScheme, fileName;
    bool isDirectory;
  };
  const std::vector<Case> cases = {
      {"HTTP://Site/x.gif", "Site/", "x.gif", false},
      {"Https://Site/a/b.css", "Site/a/", "b.css", false},
      {"hTtP://Site/a/", "Site/a/", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string directory = directoryOf(c.address);
    // Whatever case the scheme is written in, no "*" may be left in the directory.
    EXPECT_EQ(directory.find('*'), std::string::npos);
    const std::string scheme = startsWith(c.address, "https://", true) ? "https://" : "http://";
    EXPECT_TRUE(startsWith(directory, scheme, true)) << directory;
    // Only the text after the scheme is compared exactly: the host "Site" keeps its capital while
    // the scheme is checked on its own.
    EXPECT_EQ(directory.substr(scheme.size()), c.directoryAfterScheme);
    EXPECT_EQ(fileNameOf(c.address), c.fileName);
    EXPECT_EQ(isDirectoryAddress(c.address), c.isDirectory);
  }
}

// Only the last dot counts: "a.tar.gz" gives "gz". A name with no dot or ending in a dot gives "",
// and a leading dot still splits, so ".htaccess" gives "htaccess".
TEST(SuffixOf, IsTheTextAfterTheLastDot) {
  const std::vector<TextCase> cases = {
      {"a.gif", "gif"}, {"a.tar.gz", "gz"}, {"noname", ""}, {"dot.", ""}, {".htaccess", "htaccess"},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(suffixOf(c.input), c.expected);
  }
}

// Empty pieces do not count ("site.example//" is host only), and the scheme is matched whatever
// its case. Without scheme text the host itself counts as a piece, so "site.example/" is false.
TEST(IsHostOnly, CountsTheNonEmptyPiecesAfterTheScheme) {
  struct Case {
    std::string directory;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"http://site.example/", true},
      {"http://site.example", true},
      {"https://site.example//", true},
      {"HTTP://site.example/", true},
      {"http://site.example/a/", false},
      {"site.example/", false},  // no scheme text: nothing is marked, nothing counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(isHostOnly(c.directory), c.expected);
  }
}

// The climb stops at the site root: two levels from "/a/b/" reach the root and nine do the same.
// Zero and negative counts return the directory unchanged. In "a//b/" the empty piece is no level,
// so one level up gives "a/".
TEST(UpLevels, ClimbsButNeverAboveTheSiteRoot) {
  struct Case {
    std::string directory;
    int levels;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"http://site.example/a/b/", 1, "http://site.example/a/"},
      {"http://site.example/a/b/", 2, "http://site.example/"},
      {"http://site.example/a/b/", 9, "http://site.example/"},
      {"http://site.example/a/b/", 0, "http://site.example/a/b/"},
      {"http://site.example/a/b/", -1, "http://site.example/a/b/"},
      {"http://site.example/", 3, "http://site.example/"},
      {"https://site.example/a//b/", 1, "https://site.example/a/"},
      {"http://site.example/a*b/c/", 1, "http://site.example/a*b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory + " up " + std::to_string(c.levels));
    EXPECT_EQ(upLevels(c.directory, c.levels), c.expected);
  }
}

struct ResolveCase {
  std::string base, reference, expected;
};

// Only the address member of the result is checked here; the quote-free reference is checked in
// its own test further down.
void expectResolutions(const std::vector<ResolveCase>& cases) {
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE("base " + c.base + ", reference " + c.reference);
    EXPECT_EQ(resolveAddress(c.base, c.reference).address, c.expected);
  }
}

TEST(ResolveAddress, ResolvesAgainstAPageAddress) {
  const std::string base = "http://site.example/x/y/p.html";
  expectResolutions({
      {base, "http://cdn.example.org/z.js", "http://cdn.example.org/z.js"},
      {base, "//cdn.example.org/z.js", "http://cdn.example.org/z.js"},
      {base, "/img/a.gif", "http://site.example/img/a.gif"},
      {base, "img/a.gif", "http://site.example/x/y/img/a.gif"},
      {base, "'img/a.gif'", "http://site.example/x/y/img/a.gif"},
      {base, "\"img/a.gif\"", "http://site.example/x/y/img/a.gif"},
      {base, "./img/a.gif", "http://site.example/x/y/./img/a.gif"},
      {base, "../img/a.gif", "http://site.example/x/img/a.gif"},
      {base, "../../img/a.gif", "http://site.example/img/a.gif"},
      {base, "../../../img/a.gif", "http://site.example/img/a.gif"},
      {base, "ftp://files.example/f.zip", "ftp://files.example/f.zip"},
      {base, "img\\a.gif", "http://site.example/x/y/img\\a.gif"},
      {"https://site.example/x/p.html", "//cdn.example.org/z.js", "https://cdn.example.org/z.js"},
      {"https://site.example/x/p.html", "/a.gif", "https://site.example/a.gif"},
  });
}

// "lib/2.0/" counts as a page because its last piece holds a dot, so "bg.png" lands in "lib/".
// Every "../" in the reference is counted wherever it stands: "../x/../y.png" from "a/b/c/" climbs
// two levels to "a/" and then appends "x/y.png".
TEST(ResolveAddress, ResolvesAgainstADirectoryAddress) {
  expectResolutions({
      {"http://site.example/css/", "../images/bg.png", "http://site.example/images/bg.png"},
      {"http://site.example/css/", "bg.png", "http://site.example/css/bg.png"},
      {"http://site.example/lib/2.0/", "bg.png", "http://site.example/lib/bg.png"},
      {"http://site.example/a/b/c/", "../../x.png", "http://site.example/a/x.png"},
      {"http://site.example/a/b/c/", "../x/../y.png", "http://site.example/a/x/y.png"},
      {"http://site.example", "a.png", "http://site.example/a.png"},
      {"http://site.example", "../a.png", "http://site.example/a.png"},
  });
}

// A "." piece of the base names the folder it stands in: a chain of modules, each importing
// "./next.js" from the one before, keeps one "./" however long it grows. The reference's own
// "./" stays as written.
TEST(ResolveAddress, DotPiecesOfTheBaseDoNotPileUp) {
  // "a/./././m.js" with "./n.js" gives "a/./n.js": the base's "." pieces are dropped and the
  // reference's "./" is added once.
  expectResolutions({
      {"http://site.example/./m2.js", "./m3.js", "http://site.example/./m3.js"},
      {"http://site.example/a/./././m.js", "./n.js", "http://site.example/a/./n.js"},
      {"http://site.example/a/./b/p.html", "img/x.gif", "http://site.example/a/b/img/x.gif"},
      {"http://site.example/a/./b/p.html", "../x.gif", "http://site.example/a/x.gif"},
  });
}

// "." and ".." pieces move within the path: whatever the host says, no reference turns a
// path piece into the host. (A host "." was once taken for a "." piece and dropped.)
TEST(ResolveAddress, NeverChangesTheHost) {
  expectResolutions({
      {"http://./evil.example/a/b/", "../", "http://./evil.example/a/"},
      {"http://./evil.example/a/b/", "../../x.gif", "http://./evil.example/x.gif"},
      {"http://./evil.example/a/b/", "../../../../x.gif", "http://./x.gif"},
      {"http://./evil.example/a/b/", "./x.gif", "http://./evil.example/a/b/./x.gif"},
      {"http://./evil.example/a/b/", "/x.gif", "http://./x.gif"},
      {"http://../evil.example/a/b/", "../x.gif", "http://../evil.example/a/x.gif"},
      {"http://../evil.example/a/b/", "../../../x.gif", "http://../x.gif"},
      {"HTTPS://./a/./b/c.css", "../x.gif", "https://./a/x.gif"},
      {"http://./a/./b/", "../x.gif", "http://./a/x.gif"},
      {"http://site.example/./a/././b/", "../x.gif", "http://site.example/a/x.gif"},
  });
}

// The batch download logs and filters the reference as it was resolved: without its quotes.
TEST(ResolveAddress, ReturnsTheQuoteFreeReferenceWithTheAddress) {
  struct Case {
    std::string base, reference, address, quoteFreeReference;
  };
  const std::vector<Case> cases = {
      {"'http://site.example/x/p.html'", "\"img/a.gif\"", "http://site.example/x/img/a.gif",
       "img/a.gif"},
      {"http://site.example/x/p.html", "'http://cdn.example/a.gif'", "http://cdn.example/a.gif",
       "http://cdn.example/a.gif"},
      {"http://site.example/x/p.html", "im'g/a\".gif", "http://site.example/x/img/a.gif",
       "img/a.gif"},
      {"\"http://site.example/x/p.html\"", "../a.gif", "http://site.example/a.gif", "../a.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("base " + c.base + ", reference " + c.reference);
    // Quotes are removed everywhere in the reference, not only at its ends ("im'g/a\".gif" gives
    // "img/a.gif"), and from the base too. The quote-free reference keeps its "../", since only
    // the address is resolved.
    const ResolvedAddress resolved = resolveAddress(c.base, c.reference);
    EXPECT_EQ(resolved.address, c.address);
    EXPECT_EQ(resolved.quoteFreeReference, c.quoteFreeReference);
  }
}

// A page address whose query carries a second address holds both scheme texts. The first
// one is the address's scheme; the other stays text of the path, and nothing is lost.
TEST(AddressWithBothSchemes, IsTakenApartByItsLeadingScheme) {
  struct Case {
    std::string address, directory, fileName;
  };
  const std::vector<Case> cases = {
      {"http://a.example/go?u=https://b.example/x.gif", "http://a.example/go_u=https:/b.example/",
       "x.gif"},
      {"https://a.example/r?u=http://b.example/", "https://a.example/r_u=http:/",
       "b.example"},
      {"https://a.example/p/r.php?u=http://b.example", "https://a.example/p/r.php_u=http:/",
       "b.example"},
      {"http://a.example/s.php?u=http://b.example", "http://a.example/", "s.php?u=*b.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(directoryOf(c.address), c.directory);
    EXPECT_EQ(fileNameOf(c.address), c.fileName);
    // However the inner scheme is treated, the file name never carries a "/".
    EXPECT_EQ(fileNameOf(c.address).find('/'), std::string::npos);
    // The stem that names the capture folder is never empty, even for these addresses.
    EXPECT_FALSE(siteFolderStem(c.address).empty());
  }
}

// "/" and "//" references use only the leading site. Relative ones land in the rewritten folder:
// "../i.gif" from "go_u=https:/b.example/" climbs one level to "go_u=https:/", and "../../i.gif"
// from "r_u=http:/" climbs to the root.
TEST(AddressWithBothSchemes, ResolvesAgainstTheLeadingSite) {
  expectResolutions({
      {"http://a.example/go?u=https://b.example/x.gif", "/i.gif", "http://a.example/i.gif"},
      {"http://a.example/go?u=https://b.example/x.gif", "//c.example/i.gif",
       "http://c.example/i.gif"},
      {"http://a.example/go?u=https://b.example/x.gif", "i.gif",
       "http://a.example/go_u=https:/b.example/i.gif"},
      {"http://a.example/go?u=https://b.example/x.gif", "../i.gif",
       "http://a.example/go_u=https:/i.gif"},
      {"https://a.example/r?u=http://b.example/", "/i.gif", "https://a.example/i.gif"},
      {"https://a.example/r?u=http://b.example/", "i.gif", "https://a.example/r_u=http:/i.gif"},
      {"https://a.example/r?u=http://b.example/", "../../i.gif", "https://a.example/i.gif"},
  });
}

TEST(AddressWithBothSchemes, NamesTheLeadingSite) {
  EXPECT_EQ(siteName("http://a.example/go?u=https://b.example/x.gif"), "example");
  EXPECT_EQ(siteFolderStem("https://www.a.com/r?u=http://b.example/"), "a");
}

}  // namespace
}  // namespace qz

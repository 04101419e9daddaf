#include "store/local_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qz {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(CollapseSeparators, RunsOfSlashesBecomeOne) {
  const std::vector<TextCase> cases = {
      {"/t/cap/h/a.gif", "/t/cap/h/a.gif"},
      {"/t/cap//h///a.gif", "/t/cap/h/a.gif"},
      {"//server/share//x/", "/server/share/x/"},  // a leading pair is shortened too
      {"/t/cap/", "/t/cap/"},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(collapseSeparators(c.input), c.expected);
  }
}

TEST(NormaliseLineBreaks, EveryBreakBecomesCrLf) {
  const std::vector<TextCase> cases = {
      {"a\r\nb", "a\r\nb"},
      {"a\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"},  // LF then CR are two lone breaks
      {"a\r\r\nb", "a\r\n\r\nb"},
      {"a\r\n\nb", "a\r\n\r\nb"},
      {"<pre>\n1\n2\n</pre>", "<pre>\r\n1\r\n2\r\n</pre>"},
      // An inline script with Unix line ends keeps working after its first comment.
      {"<script>// note\nrun();</script>", "<script>// note\r\nrun();</script>"},
      {"x<hhf>y", "x\r\ny"},
      {"x<HHF>y", "x<HHF>y"},  // the placeholder is matched exactly
      {"中\n文", "中\r\n文"},
      {"", ""},
      {"no breaks", "no breaks"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normaliseLineBreaks(c.input), c.expected);
  }
}

// The text is handed on in pieces of about 64 KiB, copied run by run: a break or the
// placeholder at the edge of a piece is normalised like any other, and every piece stays
// within its bound.
TEST(NormaliseLineBreaks, BreaksAtTheEdgesOfPiecesAndLongRuns) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  for (const std::size_t before : {kPiece - 1, kPiece - 2, kPiece, kPiece + 1, 3 * kPiece + 5}) {
    for (const std::string_view tail : {"\r\nz", "\nz", "\rz", "<hhf>z", "<hhz"}) {
      const std::string text = std::string(before, 'a') + std::string(tail);
      const std::string expected = std::string(before, 'a') +
                                   (tail == "<hhz" ? std::string("<hhz") : std::string("\r\nz"));
      std::string joined;
      std::size_t largest = 0;
      normaliseLineBreaks(text, [&](std::string_view piece) {
        joined.append(piece);
        largest = std::max(largest, piece.size());
      });
      SCOPED_TRACE(std::to_string(before) + " bytes, then " + std::string(tail));
      EXPECT_EQ(joined, expected);
      EXPECT_LE(largest, kPiece + 2);
    }
  }
}

TEST(LocalDirectoryOf, MirrorsHostAndPathBelowTheFolder) {
  const std::string folder = "/t/cap/";
  const std::vector<TextCase> cases = {
      {"http://news.example.com/img/logo.gif", "/t/cap/news.example.com/img/"},
      {"http://news.example.com:8080/a/", "/t/cap/news.example.com_8080/a/"},
      {"HTTPS://Site.example/A/b.css", "/t/cap/Site.example/A/"},
      {"news.example.com/x.gif", "/t/cap/news.example.com/"},
      {"http://news.example.com//a//b.gif", "/t/cap/news.example.com/a/"},
      {"http://news.example.com/list?page=2", "/t/cap/news.example.com/list_page=2/"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(localDirectoryOf(c.input, folder), c.expected);
  }
}

// A "." piece names the folder it stands in and ".." steps back one, as the browser resolves
// the address; ".." never climbs above the host folder. A host that is itself a dot piece
// becomes an ordinary name.
TEST(LocalDirectoryOf, DotPiecesMoveAsTheBrowserResolvesThem) {
  const std::string folder = "/t/cap/";
  const std::vector<TextCase> cases = {
      {"http://h/./a.gif", "/t/cap/h/"},
      {"http://h/theme/./fonts/f.css", "/t/cap/h/theme/fonts/"},
      {"http://h/a/./././b/x.gif", "/t/cap/h/a/b/"},
      {"http://h/a/../x.gif", "/t/cap/h/"},
      {"http://h/a/b/../c/x.gif", "/t/cap/h/a/c/"},
      {"http://h/theme/img/../../../../up.gif", "/t/cap/h/"},
      {"http://h/../../x/a.gif", "/t/cap/h/x/"},
      {"http://h/a/b/../../../../c/../../d/x.gif", "/t/cap/h/d/"},
      {"http://h:81/../a.gif", "/t/cap/h_81/"},
      {"http://../x/a.gif", "/t/cap/__/x/"},
      {"http://./x/a.gif", "/t/cap/_/x/"},
      {"http://../../x.gif", "/t/cap/__/"},
      {"http:///../a.gif", "/t/cap/__/"},
      // Only "." and ".." themselves are steps: other dotted or encoded names are literal.
      {"http://h/.../a.gif", "/t/cap/h/.../"},
      {"http://h/%2e%2e/a.gif", "/t/cap/h/%2e%2e/"},
      {"http://h/%2E/a.gif", "/t/cap/h/%2E/"},
      {"http://h/..a/a.gif", "/t/cap/h/..a/"},
      {"http://h/a../b./x.gif", "/t/cap/h/a../b./"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string directory = localDirectoryOf(c.input, folder);
    EXPECT_EQ(directory, c.expected);
    EXPECT_TRUE(liesInsideFolder(directory + "x", folder));
  }
}

TEST(LocalDirectoryOf, DoubledSeparatorsOfTheFolderCollapse) {
  EXPECT_EQ(localDirectoryOf("http://h/a.gif", "/t//cap//"), "/t/cap/h/");
  EXPECT_EQ(localDirectoryOf("http://h/a.gif", "//share/cap/"), "/share/cap/h/");
}

TEST(PageFileName, NamesThePageFile) {
  const std::vector<TextCase> cases = {
      {"http://news.example.com", "index.htm"},
      {"http://news.example.com/a/", "index.htm"},
      {"http://news.example.com/a/b/page.html", "page.html"},
      {"http://news.example.com/show.php?id=5", "show.php_id=5.htm"},
      {"http://news.example.com/list?page=2", "index.htm"},
      {"http://news.example.com/2.0/page", "page"},
      {"http://news.example.com/a/b.c//", ""},
      {"http://h/a/..", "__"},
      {"http://h/a/.", "_"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(pageFileName(c.input), c.expected);
  }
}

// Without a scheme the host is still the first piece, never a page name of its own.
TEST(PageFileName, NamesThePageOfAnAddressWithoutAScheme) {
  const std::vector<TextCase> cases = {
      {"news.example.com/a.html", "a.html"},
      {"news.example.com", "index.htm"},
      {"news.example.com/show.php?id=5", "show.php_id=5.htm"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(pageFileName(c.input), c.expected);
  }
}

TEST(LiesInsideFolder, OnlyPathsStrictlyBelowTheFolder) {
  struct Case {
    std::string path;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"/t/cap/h/a.gif", true},
      {"/t/cap//h/a.gif", true},
      {"/t/cap/h/.../a.gif", true},
      {"/t/cap/h/../a.gif", false},
      {"/t/cap/../x/a.gif", false},
      {"/t/cap/h/./a.gif", false},
      {"/t/cap/h/..", false},
      {"/t/cap/", false},
      {"/t/capture/a.gif", false},
      {"/elsewhere/a.gif", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(liesInsideFolder(c.path, "/t/cap/"), c.inside);
  }
}

TEST(LocalFilePath, FileNamesThatStepAreMadeSafe) {
  EXPECT_EQ(localFilePath("/t/cap/h/", ".."), "/t/cap/h/__");
  EXPECT_EQ(localFilePath("/t/cap/h/", "."), "/t/cap/h/_");
  EXPECT_EQ(localFilePath("/t/cap//h/", "a.gif"), "/t/cap/h/a.gif");
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST(LocalBaseFolder, IsWhereTheBrowserReadsTheBaseFromDisk) {
  const std::string capture = "/c/cap/";
  const std::string page = "/c/cap/site.example/docs/help/v1/";
  struct Case {
    std::string href;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {"../../../", "/c/cap/site.example/"},
      {"../../../index.html", "/c/cap/site.example/"},
      {"..\\..\\", "/c/cap/site.example/docs/"},
      {"./", page},
      {"", page},
      {"#top", page},
      {"?x=../../", page},
      {"sub/", page + "sub/"},
      {"sub", page},
      {"..", "/c/cap/site.example/docs/help/"},
      {"%2e%2E/%2e/", "/c/cap/site.example/docs/help/"},
      {"a%20b/", page + "a b/"},
      {"a%zz/", page + "a%zz/"},
      {"../../../../", "/c/cap/"},
      {"../../../../../", std::nullopt},  // above the capture folder
      {"../../../../../cap/site.example/", "/c/cap/site.example/"},  // out and back in
      {"/docs/", std::nullopt},               // the disk's root
      {"//other.example/", std::nullopt},     // a host
      {"http://site.example/", std::nullopt}, // the network
      {"file:///c/cap/site.example/", std::nullopt},
      {"a%2fb/", std::nullopt},
      {"a%00/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    EXPECT_EQ(localBaseFolder(page, c.href, capture), c.folder);
  }
}

}  // namespace
}  // namespace qz

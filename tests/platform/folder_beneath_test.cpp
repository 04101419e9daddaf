// Writes below a top folder that never pass a symbolic link and never leave the top: the
// folders reached, the codes of folder creation, how paths are split, and the moves that never
// replace a file.
#include "platform/folder_beneath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Effective user id 0 is root, which passes every permission check, so rows that count on a
// refused permission are skipped when this is true.
bool runsAsRoot() { return ::geteuid() == 0; }

// Every name below `folder`, relative, sorted; links are listed, not entered.
std::vector<std::string> namesBelow(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).generic_string());
  // Directory iteration order is unspecified, so sorting makes the list comparable with a fixed
  // expected vector.
  std::sort(names.begin(), names.end());
  return names;
}

// Two names are the same file only when both device and inode match; a failed fstat or stat makes
// the answer false rather than a match.
bool sameFile(int fd, const std::string& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A top folder with folders, a plain file, a link to an outside folder at several depths and
// a link that points back inside.
struct Tree {
  // The members below are initialized before this body runs, so the body can already build paths
  // from them.
  Tree() {
    fs::create_directories(top + "a/b");
    fs::create_directories(outside + "x");
    EXPECT_TRUE(appendToFile(top + "plain", "not a folder"));
    fs::create_directory_symlink(outside, top + "out");
    fs::create_directory_symlink(outside, top + "a/out");
    // This link's target lies inside the top, so it tests that a link is refused by kind, not by
    // where it points.
    fs::create_directory_symlink(top + "a", top + "inward");
  }
  // The scratch paths are joined to names with no separator added, so each one must end in a
  // separator.
  std::string top = test::makeScratchFolder("top");
  std::string outside = test::makeScratchFolder("outside");
};

TEST(OpenFolderBeneath, ReachesFoldersBelowTheTopAndNothingElse) {
  Tree tree;
  struct Case {
    std::string relative;
    int error;  // 0: opened, and it is the folder of that name
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"a", 0},
      {"a/b", 0},
      {"a//b/", 0},
      {"out", ELOOP},
      {"out/x", ELOOP},
      {"a/out", ELOOP},
      {"a/out/x", ELOOP},
      {"inward", ELOOP},  // every link is foreign, even one that stays inside
      {"inward/b", ELOOP},
      {"plain", ENOTDIR},
      {"plain/x", ENOTDIR},
      {"missing", ENOENT},
      {"a/missing/b", ENOENT},
      {"..", EINVAL},
      {"a/../a", EINVAL},
      {"./a", EINVAL},
      {"/a", EINVAL},
  };
  const OpenFolder top = openTopFolder(tree.top);
  ASSERT_TRUE(top.isOpen());
  // Each case must give the same answer with both methods, so both are run over the same table.
  for (const BeneathMethod method : {BeneathMethod::Best, BeneathMethod::StepByStep}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((method == BeneathMethod::Best ? "best: " : "step by step: ") + c.relative);
      // errno is cleared first so that a value left by an earlier case cannot satisfy the check.
      errno = 0;
      const OpenFolder opened = openFolderBeneath(top, c.relative, method);
      EXPECT_EQ(opened.isOpen(), c.error == 0);
      if (c.error != 0) {
        EXPECT_EQ(errno, c.error);
      } else {
        // For the empty relative path this compares against the top itself, so "" opens the top
        // folder.
        EXPECT_TRUE(sameFile(opened.fd(), tree.top + c.relative));
      }
    }
  }
}

TEST(OpenTopFolder, RefusesALinkAsItsOwnLastPieceOnly) {
  Tree tree;
  // The link is refused as the last piece whether or not a trailing separator follows it.
  for (const std::string& linked : {tree.top + "out", tree.top + "out/"}) {
    SCOPED_TRACE(linked);
    errno = 0;
    EXPECT_FALSE(openTopFolder(linked).isOpen());
    EXPECT_EQ(errno, ELOOP);
  }
  // A folder reached through a link above it is the user's choice of place.
  const OpenFolder below = openTopFolder(tree.top + "out/x/");
  ASSERT_TRUE(below.isOpen());
  EXPECT_TRUE(sameFile(below.fd(), tree.outside + "x"));
  errno = 0;
  EXPECT_FALSE(openTopFolder(tree.top + "plain").isOpen());
  EXPECT_EQ(errno, ENOTDIR);
}

TEST(CreateFolderTreeBeneath, MakesEveryLevelBelowTheTopButNoneThroughALink) {
  Tree tree;
  ::mkdir((tree.top + "locked").c_str(), 0555);
  struct Case {
    std::string relative;
    int code;
    bool needsNonRoot = false;
  };
  // Rows depend on their order: "a/b/c/d/" reports kDirectoryExists only because the row before it
  // created that tree. Errors from the system come back as kDirectoryErrnoBase plus the errno
  // value.
  const std::vector<Case> cases = {
      {"", kDirectoryExists},
      {"a", kDirectoryExists},
      {"a/b/c/d", kDirectoryCreated},
      {"a/b/c/d/", kDirectoryExists},
      {"n//m", kDirectoryCreated},
      {"out", kDirectoryErrnoBase + ELOOP},
      {"out/new", kDirectoryErrnoBase + ELOOP},
      {"a/out/new/deeper", kDirectoryErrnoBase + ELOOP},
      {"inward/new", kDirectoryErrnoBase + ELOOP},
      {"plain", kDirectoryErrnoBase + ENOTDIR},
      {"plain/sub", kDirectoryErrnoBase + ENOTDIR},
      {std::string(300, 'n'), kDirectoryBadPath},
      {"a/../new", kDirectoryBadPath},
      {"locked/sub", kDirectoryAccessDenied, true},
  };
  const OpenFolder top = openTopFolder(tree.top);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    if (c.needsNonRoot && runsAsRoot()) continue;  // root passes every permission check
    EXPECT_EQ(createFolderTreeBeneath(top, c.relative), c.code);
  }
  // Outside still holds only "x", so no row created anything through the "out" or "a/out" links.
  EXPECT_EQ(namesBelow(tree.outside), std::vector<std::string>{"x"});
  EXPECT_FALSE(fs::exists(tree.top + "a/new"));  // nor through the inward link
  EXPECT_TRUE(fs::is_directory(tree.top + "n/m"));
  ::chmod((tree.top + "locked").c_str(), 0755);
}

TEST(PlaceBeneath, SplitsAPathBelowTheTopIntoItsFolderAndName) {
  struct Case {
    std::string top, path;
    bool valid;
    std::string folder, name;
  };
  // "SITE_10" shares the top's leading bytes but is not below it, so the top must end at a
  // separator. A path ending in a separator names no file and is refused, as are a relative path
  // and "." or ".." pieces.
  const std::vector<Case> cases = {
      {"/c/SITE_1/", "/c/SITE_1/h/a/x.gif", true, "h/a", "x.gif"},
      {"/c/SITE_1", "/c/SITE_1//h//x.gif", true, "h", "x.gif"},
      {"/c/SITE_1/", "/c/SITE_1/list.txt", true, "", "list.txt"},
      {"/c/SITE_1/", "/c/SITE_1/", false, "", ""},
      {"/c/SITE_1/", "/c/SITE_1/h/", false, "", ""},
      {"/c/SITE_1/", "/c/SITE_10/x.gif", false, "", ""},
      {"/c/SITE_1/", "/c/x.gif", false, "", ""},
      {"/c/SITE_1/", "/c/SITE_1/h/../../x.gif", false, "", ""},
      {"/c/SITE_1/", "/c/SITE_1/./x.gif", false, "", ""},
      {"/c/SITE_1/", "c/SITE_1/x.gif", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Both fields start as "stale" so that each valid row proves they are overwritten, including
    // with an empty folder.
    PlaceBeneath place{"stale", "stale"};
    errno = 0;
    EXPECT_EQ(placeBeneath(c.top, c.path, place), c.valid);
    if (!c.valid) {
      EXPECT_EQ(errno, EINVAL);
      continue;
    }
    EXPECT_EQ(place.folder, c.folder);
    EXPECT_EQ(place.name, c.name);
  }
  std::string relative = "stale";
  // folderBeneath takes a path with a trailing separator, or the top itself with an empty result,
  // but it refuses a ".." piece just like placeBeneath.
  EXPECT_TRUE(folderBeneath("/c/SITE_1/", "/c/SITE_1/h/a/", relative));
  EXPECT_EQ(relative, "h/a");
  EXPECT_TRUE(folderBeneath("/c/SITE_1/", "/c/SITE_1", relative));
  EXPECT_EQ(relative, "");
  EXPECT_FALSE(folderBeneath("/c/SITE_1/", "/c/SITE_1/h/..", relative));
}

TEST(MoveWithoutReplacingAt, MovesToAFreeNameAndRefusesATakenOne) {
  Tree tree;
  const OpenFolder top = openTopFolder(tree.top);
  const OpenFolder a = openFolderBeneath(top, "a");
  const OpenFolder b = openFolderBeneath(top, "a/b");
  ASSERT_TRUE(appendToFile(tree.top + "a/one", "one"));
  ASSERT_TRUE(appendToFile(tree.top + "a/two", "two"));

  // existed starts as true so that a false value after the first move shows the call wrote it.
  bool existed = true;
  EXPECT_TRUE(moveWithoutReplacingAt(a, "one", b, "final", &existed));
  EXPECT_FALSE(existed);
  EXPECT_FALSE(moveWithoutReplacingAt(a, "two", b, "final", &existed));
  EXPECT_TRUE(existed);
  EXPECT_EQ(readWholeFile(tree.top + "a/b/final"), "one");
  EXPECT_EQ(readWholeFile(tree.top + "a/two"), "two");  // a refused move leaves it in place
  // A missing source fails the move but leaves existed false, so existed reports only a taken
  // target, not every failure.
  EXPECT_FALSE(moveWithoutReplacingAt(a, "missing", b, "other", &existed));
  EXPECT_FALSE(existed);
}

TEST(CreateTemporaryIn, MakesHiddenFilesAndFoldersOfFreeNames) {
  Tree tree;
  const OpenFolder a = openFolderBeneath(openTopFolder(tree.top), "a");
  // A 077 mask would strip the group and other bits from a plain create, so this checks that the
  // mode is set regardless of the mask.
  const mode_t oldMask = ::umask(077);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::string name;
    const int fd = createTemporaryIn(a, name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // rfind with a start of 0 can match only at position 0, so this is a prefix test.
    EXPECT_EQ(name.rfind(".quenzil-part-", 0), 0u) << name;
    struct stat info {};
    ASSERT_EQ(::stat((tree.top + "a/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // as every file of a capture, whatever the mask
    names.push_back(name);
  }
  ::umask(oldMask);
  std::string folder;
  ASSERT_TRUE(createTemporaryFolderIn(a, ".staging-", folder));
  EXPECT_TRUE(fs::is_directory(tree.top + "a/" + folder));
  names.push_back(folder);
  std::sort(names.begin(), names.end());
  // After sorting, unique returns the end only when no two names are equal, so all four names are
  // distinct.
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST(RemoveFolderTreeAt, RemovesATreeAndOfALinkOnlyTheLink) {
  Tree tree;
  fs::create_directories(tree.top + "gone/deeper/deepest");
  ASSERT_TRUE(appendToFile(tree.top + "gone/deeper/file", "x"));
  // The link inside the removed tree points outside; removing the tree must delete the link
  // without entering it.
  fs::create_directory_symlink(tree.outside, tree.top + "gone/deeper/out");
  ASSERT_TRUE(appendToFile(tree.outside + "x/keep", "outside"));
  const OpenFolder top = openTopFolder(tree.top);

  removeFolderTreeAt(top, "gone");
  removeFolderTreeAt(top, "out");
  EXPECT_FALSE(fs::exists(tree.top + "gone"));
  EXPECT_FALSE(fs::is_symlink(tree.top + "out"));
  // The outside folder and the file in it survive both removals, so neither removal went through a
  // link.
  EXPECT_EQ(namesBelow(tree.outside), (std::vector<std::string>{"x", "x/keep"}));
}

}  // namespace
}  // namespace qz

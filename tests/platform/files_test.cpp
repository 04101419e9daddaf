// Directory creation with the codes the capture logs, and the file writes that must never
// leave a half-written file or a stray temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

bool runsAsRoot() { return ::geteuid() == 0; }

bool isDirectory(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// Names of every entry of a folder, so a test sees a stray temporary file.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A place where even root may not create a directory: sysfs refuses mkdir at its top.
bool sysfsRefusesDirectories() {
  struct statfs info {};
  constexpr long kSysfsMagic = 0x62656572;
  return ::statfs("/sys", &info) == 0 && static_cast<long>(info.f_type) == kSysfsMagic;
}

TEST(CreateDirectoryTree, ReturnsTheCodeOfEachOutcome) {
  const std::string scratch = test::makeScratchFolder("tree");
  writeFileAtomically(scratch + "plain-file", "x");
  ::mkdir((scratch + "locked").c_str(), 0555);
  std::string overlong = scratch;
  while (overlong.size() <= 4096) overlong += "level-name/";

  struct Case {
    std::string name, path;
    int code;
    bool makesDirectory;
    bool needsNonRoot = false;
  };
  const std::vector<Case> cases = {
      {"created with every parent", scratch + "a/b/c", kDirectoryCreated, true},
      {"trailing separator", scratch + "t/u/", kDirectoryCreated, true},
      {"doubled separators", scratch + "d//e///f", kDirectoryCreated, true},
      {"already there", scratch + "a/b", kDirectoryExists, true},
      {"already there, trailing separator", scratch + "a/b/c/", kDirectoryExists, true},
      {"empty path", "", kDirectoryBadPath, false},
      {"a name of 300 bytes", scratch + std::string(300, 'n'), kDirectoryBadPath, false},
      {"a path longer than the system allows", overlong, kDirectoryBadPath, false},
      {"a plain file holds the name", scratch + "plain-file",
       kDirectoryErrnoBase + ENOTDIR, false},
      {"a plain file is a parent", scratch + "plain-file/sub",
       kDirectoryErrnoBase + ENOTDIR, false},
      {"a plain file is a grandparent", scratch + "plain-file/sub/deeper",
       kDirectoryErrnoBase + ENOTDIR, false},
      {"a read-only parent", scratch + "locked/sub", kDirectoryAccessDenied, false, true},
      // The refusal one level up is the cause, not the missing parent of the last level.
      {"a read-only grandparent", scratch + "locked/sub/deeper", kDirectoryAccessDenied, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsNonRoot && runsAsRoot()) continue;  // root passes every permission check
    EXPECT_EQ(createDirectoryTree(c.path), c.code);
    EXPECT_EQ(isDirectory(c.path), c.makesDirectory);
  }
  ::chmod((scratch + "locked").c_str(), 0755);
}

TEST(CreateDirectoryTree, ReportsAccessDeniedWhereNobodyMayCreate) {
  if (!sysfsRefusesDirectories()) GTEST_SKIP() << "/sys is not sysfs here";
  EXPECT_EQ(createDirectoryTree("/sys/quenzil-never-made"), kDirectoryAccessDenied);
  EXPECT_EQ(createDirectoryTree("/sys/quenzil-never-made/sub/deeper"), kDirectoryAccessDenied);
  EXPECT_FALSE(pathExists("/sys/quenzil-never-made"));
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  const std::string scratch = test::makeScratchFolder("atomic");
  const std::string path = scratch + "file.txt";
  ASSERT_TRUE(writeFileAtomically(path, "first, and longer"));
  ASSERT_TRUE(writeFileAtomically(path, std::string("second\0x", 8)));
  EXPECT_EQ(readWholeFile(path), std::string("second\0x", 8));
  ASSERT_TRUE(writeFileAtomically(path, ""));
  EXPECT_EQ(readWholeFile(path), "");
  EXPECT_EQ(entriesOf(scratch), std::vector<std::string>{"file.txt"});
}

TEST(WriteFileAtomically, FailsCleanlyWhenTheTargetCannotBeReplaced) {
  const std::string scratch = test::makeScratchFolder("atomic-fail");
  fs::create_directory(scratch + "a-directory");
  writeFileAtomically(scratch + "a-directory/inside", "kept");

  struct Case {
    std::string name, path;
  };
  const std::vector<Case> cases = {
      {"the name is a directory", scratch + "a-directory"},
      {"the folder is missing", scratch + "missing/file.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(writeFileAtomically(c.path, "new"));
  }
  EXPECT_EQ(entriesOf(scratch), std::vector<std::string>{"a-directory"});
  EXPECT_EQ(readWholeFile(scratch + "a-directory/inside"), "kept");
}

// A tool that rewrites a user's file in place keeps what the file was: its permission bits,
// set-ID bits included, and its owner and group. Only the super-user may give a file away,
// so the test gives the old file a foreign owner only when it runs as root.
TEST(WriteFileAtomically, KeepsTheModeAndOwnerOfTheReplacedFileWhenAsked) {
  const std::string scratch = test::makeScratchFolder("atomic-attributes");
  const uid_t oldUid = runsAsRoot() ? 4321 : ::geteuid();
  const gid_t oldGid = runsAsRoot() ? 4321 : ::getegid();
  struct Case {
    std::string label;
    std::optional<mode_t> oldMode;  // none: no file there yet
    ReplacedFileAttributes attributes;
    mode_t expectedMode;
    bool keepsOwner;
  };
  const std::vector<Case> cases = {
      {"a private file stays private", 0600, ReplacedFileAttributes::Kept, 0600, true},
      {"a program stays executable", 0755, ReplacedFileAttributes::Kept, 0755, true},
      {"the set-group-ID bit survives the owner's change", 02750, ReplacedFileAttributes::Kept,
       02750, true},
      {"a read-only file stays read-only", 0444, ReplacedFileAttributes::Kept, 0444, true},
      {"without the option the defaults hold", 0600, ReplacedFileAttributes::Dropped, 0644,
       false},
      {"a new file has nothing to keep", std::nullopt, ReplacedFileAttributes::Kept, 0644,
       false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = scratch + "file-" + std::to_string(++round);
    if (c.oldMode) {
      ASSERT_TRUE(appendToFile(path, "old content"));
      ASSERT_EQ(::chown(path.c_str(), oldUid, oldGid), 0);
      ASSERT_EQ(::chmod(path.c_str(), *c.oldMode), 0);
    }
    ASSERT_TRUE(writeFileAtomically(path, "new", c.attributes));
    EXPECT_EQ(readWholeFile(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expectedMode);
    EXPECT_EQ(info.st_uid, c.keepsOwner ? oldUid : ::geteuid());
    EXPECT_EQ(info.st_gid, c.keepsOwner ? oldGid : ::getegid());
  }
  EXPECT_EQ(entriesOf(scratch).size(), cases.size());  // no temporary file left beside them
}

TEST(AppendToFile, CreatesThenAppends) {
  const std::string scratch = test::makeScratchFolder("append");
  const std::string path = scratch + "log.txt";
  EXPECT_TRUE(appendToFile(path, "a\r\n"));
  EXPECT_TRUE(appendToFile(path, ""));
  EXPECT_TRUE(appendToFile(path, "b\r\n"));
  EXPECT_EQ(readWholeFile(path), "a\r\nb\r\n");
  EXPECT_FALSE(appendToFile(scratch + "missing/log.txt", "x"));
  EXPECT_FALSE(appendToFile(scratch, "x"));
}

// The log file and the file list of a capture are appended to by name: a link put in place of
// either, or of the folder holding them, must not carry the lines elsewhere.
TEST(AppendToFile, NeverWritesThroughALinkInPlaceOfTheFileOrItsFolder) {
  const std::string scratch = test::makeScratchFolder("append-link");
  const std::string outside = test::makeScratchFolder("outside");
  ASSERT_TRUE(appendToFile(outside + "log.txt", "outside"));
  fs::create_symlink(outside + "log.txt", scratch + "log.txt");
  fs::create_directory_symlink(outside, scratch + "folder");

  EXPECT_FALSE(appendToFile(scratch + "log.txt", "x"));
  EXPECT_FALSE(appendToFile(scratch + "folder/log.txt", "x"));
  EXPECT_FALSE(appendToFile(scratch + "folder/list.txt", "x"));
  EXPECT_EQ(entriesOf(outside), std::vector<std::string>{"log.txt"});
  EXPECT_EQ(readWholeFile(outside + "log.txt"), "outside");
  // Links above the folder holding the file are the user's choice of place.
  fs::create_directories(outside + "inner");
  EXPECT_TRUE(appendToFile(scratch + "folder/inner/log.txt", "x"));
  EXPECT_EQ(readWholeFile(outside + "inner/log.txt"), "x");
}

TEST(ReadWholeFile, FailsForWhatIsNoReadableFile) {
  const std::string scratch = test::makeScratchFolder("read");
  std::string bytes = "stale";
  EXPECT_FALSE(readWholeFile(scratch + "missing", bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(readWholeFile(scratch, bytes));
  EXPECT_EQ(readWholeFile(scratch + "missing"), "");
}

TEST(CopyFileReplacing, CopiesBytesOverAnExistingFile) {
  const std::string scratch = test::makeScratchFolder("copy");
  writeFileAtomically(scratch + "from", std::string("a\0b", 3));
  writeFileAtomically(scratch + "to", "old and longer");
  EXPECT_TRUE(copyFileReplacing(scratch + "from", scratch + "to"));
  EXPECT_EQ(readWholeFile(scratch + "to"), std::string("a\0b", 3));
  EXPECT_FALSE(copyFileReplacing(scratch + "missing", scratch + "to"));
  EXPECT_EQ(readWholeFile(scratch + "to"), std::string("a\0b", 3));
}

}  // namespace
}  // namespace qz

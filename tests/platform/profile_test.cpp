// The INI profile layer: a write touches the line of its own key and nothing else, a read
// gives the default for whatever is missing, and a failed write leaves the old file whole.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(ReadProfileString, FindsKeysWithoutRegardToCase) {
  const std::string file = test::makeScratchFolder("profile-read") + "settings.ini";
  writeFileAtomically(file,
                      "top=outside any section\r\n"
                      "[Other]\r\n"
                      "Key=from other\r\n"
                      "[Quenzil]\r\n"
                      "Key = spaced value  \r\n"
                      "empty=\r\n"
                      "目录=/home/ana/下载\n"
                      "Mixed=Case Value\r\n"
                      "Key=second occurrence\r\n"
                      "[quenzil]\r\n"
                      "late=in a repeated header\r\n"
                      "last=no line end");
  struct Case {
    std::string section, key, fallback, expected;
  };
  const std::vector<Case> cases = {
      {"Quenzil", "Key", "dflt", "spaced value"},
      {"QUENZIL", "kEy", "dflt", "spaced value"},
      {"Quenzil", "MIXED", "dflt", "Case Value"},
      {"Quenzil", "目录", "dflt", "/home/ana/下载"},
      {"Quenzil", "empty", "dflt", ""},  // present but empty: not the default
      {"Quenzil", "late", "dflt", "in a repeated header"},
      {"Quenzil", "last", "dflt", "no line end"},
      {"Other", "key", "dflt", "from other"},
      {"Quenzil", "top", "dflt", "dflt"},  // a key before any header belongs to no section
      {"Quenzil", "missing", "dflt", "dflt"},
      {"Missing", "Key", "dflt", "dflt"},
      {"Missing", "Key", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.section + "] " + c.key);
    EXPECT_EQ(readProfileString(file, c.section, c.key, c.fallback), c.expected);
  }
  const std::string missingFile = file + ".missing";
  EXPECT_EQ(readProfileString(missingFile, "Quenzil", "Key", "dflt"), "dflt");
  EXPECT_FALSE(pathExists(missingFile));
}

// CR LF, a lone LF and a lone CR each end a line, wherever they stand.
TEST(ReadProfileString, EndsLinesAtCrLfLfAndALoneCr) {
  const std::string file = test::makeScratchFolder("profile-line-ends") + "settings.ini";
  writeFileAtomically(file,
                      "[Quenzil]\rcr=1\r[Other]\ncr=2\nlf=3\r\n"
                      "[Quenzil]\r\nlf=4\rblank=\r\r\nlast=5\r");
  struct Case {
    std::string section, key, expected;
  };
  const std::vector<Case> cases = {
      {"Quenzil", "cr", "1"}, {"Other", "cr", "2"},   {"Other", "lf", "3"},
      {"Quenzil", "lf", "4"}, {"Quenzil", "blank", ""}, {"Quenzil", "last", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.section + "] " + c.key);
    EXPECT_EQ(readProfileString(file, c.section, c.key, "dflt"), c.expected);
  }
}

TEST(ReadProfileString, CutsALongValueAfterTheLastWholeCharacterWithinTheLimit) {
  const std::string file = test::makeScratchFolder("profile-limit") + "settings.ini";
  const std::size_t limit = kProfileValueLimit;
  auto xs = [](std::size_t n) { return std::string(n, 'x'); };
  struct Case {
    std::string name, value;
    std::size_t readBytes;
  };
  const std::vector<Case> cases = {
      {"one byte short", "|" + xs(limit - 3) + "|", limit - 1},
      {"exactly the limit", "|" + xs(limit - 2) + "|", limit},
      {"one byte over", "|" + xs(limit - 1) + "|", limit},
      {"far over", "|" + xs(29998) + "|", limit},
      {"a character ending at the limit", xs(limit - 3) + "中", limit},
      {"a character across the limit by one byte", xs(limit - 2) + "中", limit - 2},
      {"a character across the limit by two bytes", xs(limit - 1) + "中", limit - 1},
      {"a four-byte character across the limit", xs(limit - 2) + "😀", limit - 2},
      {"malformed bytes count one by one", xs(limit - 1) + "\xff\xfe", limit},
      {"a broken sequence is single bytes", xs(limit - 1) + "\xe4\xb8", limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeProfileString(file, "Quenzil", "list", c.value));
    const std::string read = readProfileString(file, "Quenzil", "list");
    EXPECT_EQ(read.size(), c.readBytes);  // sizes and tails: a failure stays short to read
    EXPECT_TRUE(c.value.starts_with(read)) << rightBytes(read, 8);
  }
  // The default is cut the same way.
  EXPECT_EQ(readProfileString(file + ".missing", "Quenzil", "list", xs(limit - 1) + "中").size(),
            limit - 1);
  EXPECT_EQ(kProfileValueLimit, 10239u);
}

// Each case starts from `before`, writes one key and expects `after` byte for byte.
TEST(WriteProfileString, ReplacesOnlyItsOwnLine) {
  struct Case {
    std::string name, before, section, key, value, after;
  };
  const std::vector<Case> cases = {
      {"a new file gets the section", "", "Quenzil", "k", "v", "[Quenzil]\r\nk=v\r\n"},
      {"the key line is replaced, all else kept",
       "; head comment\r\n\r\n[Quenzil]\r\nA=1\r\n  k = old\r\nB=2\r\n\r\n[Other]\r\nk=x\r\n",
       "Quenzil", "k", "new",
       "; head comment\r\n\r\n[Quenzil]\r\nA=1\r\nk=new\r\nB=2\r\n\r\n[Other]\r\nk=x\r\n"},
      {"the key is found without regard to case", "[quenzil]\r\nKEY=old\r\n", "Quenzil", "key",
       "new", "[quenzil]\r\nkey=new\r\n"},
      {"a missing key goes after the section's last line, before blank lines",
       "[Quenzil]\r\nA=1\r\n\r\n[Other]\r\nB=2\r\n", "Quenzil", "k", "v",
       "[Quenzil]\r\nA=1\r\nk=v\r\n\r\n[Other]\r\nB=2\r\n"},
      {"a missing section is added at the end", "[Other]\r\nB=2\r\n", "Quenzil", "k", "v",
       "[Other]\r\nB=2\r\n[Quenzil]\r\nk=v\r\n"},
      {"a last line without a line end gets one only when a line follows it",
       "[Other]\r\nB=2", "Quenzil", "k", "v", "[Other]\r\nB=2\r\n[Quenzil]\r\nk=v\r\n"},
      {"a last line of another section keeps its bytes",
       "[Quenzil]\r\nA=1\r\n[Other]\r\nB=2", "Quenzil", "k", "v",
       "[Quenzil]\r\nA=1\r\nk=v\r\n[Other]\r\nB=2"},
      {"the file's own line ends are used", "[Quenzil]\nA=1\n", "Quenzil", "k", "v",
       "[Quenzil]\nA=1\nk=v\n"},
      {"mixed line ends stay as they are", "[Quenzil]\nA=1\r\nk=old\n# x\r\n", "Quenzil", "k",
       "v", "[Quenzil]\nA=1\r\nk=v\n# x\r\n"},
      {"a key of the same name elsewhere is untouched", "[Other]\r\nk=x\r\n[Quenzil]\r\n",
       "Quenzil", "k", "v", "[Other]\r\nk=x\r\n[Quenzil]\r\nk=v\r\n"},
      {"a line break in the value cannot start a new line", "", "Quenzil", "k",
       "a\r\n[Evil]\nb", "[Quenzil]\r\nk=a  [Evil] b\r\n"},
      {"non-ASCII keys and values", "[Quenzil]\r\n", "Quenzil", "用户设置的存放目录",
       "/home/ana/下载", "[Quenzil]\r\n用户设置的存放目录=/home/ana/下载\r\n"},
      {"an empty value", "[Quenzil]\r\nk=v\r\n", "Quenzil", "k", "", "[Quenzil]\r\nk=\r\n"},
      // A lone CR ends a line for the writer as for the reader, and stays a lone CR.
      {"a header ending in a lone CR ends the section before it",
       "[Quenzil]\nA=1\n[Other]\r", "Quenzil", "k", "v", "[Quenzil]\nA=1\nk=v\n[Other]\r"},
      {"a lone CR in the middle of the file ends a line",
       "[Quenzil]\nA=1\r[Other]\nk=x\n", "Quenzil", "k", "v",
       "[Quenzil]\nA=1\rk=v\n[Other]\nk=x\n"},
      {"a section after lone CRs is found", "[Other]\rk=x\r[Quenzil]\r", "Quenzil", "k", "v",
       "[Other]\rk=x\r[Quenzil]\rk=v\r"},
      {"a key line ending in a lone CR is replaced, its CR kept",
       "[Quenzil]\rk=old\r[Other]\rk=x", "Quenzil", "k", "v", "[Quenzil]\rk=v\r[Other]\rk=x"},
      {"a last line ending in a lone CR keeps it", "[Quenzil]\nA=1\r", "Quenzil", "k", "v",
       "[Quenzil]\nA=1\rk=v\n"},
      {"a file of lone CRs gets lone CRs", "[Other]\rB=2\r", "Quenzil", "k", "v",
       "[Other]\rB=2\r[Quenzil]\rk=v\r"},
  };
  const std::string folder = test::makeScratchFolder("profile-write");
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder + "case-" + std::to_string(++round) + ".ini";
    if (!c.before.empty()) {
      ASSERT_TRUE(writeFileAtomically(file, c.before));
    }
    ASSERT_TRUE(writeProfileString(file, c.section, c.key, c.value));
    EXPECT_EQ(readWholeFile(file), c.after);
  }
  EXPECT_EQ(entriesOf(folder).size(), cases.size());  // no temporary file stays behind
}

TEST(WriteProfileString, ReadsBackWhatItWrote) {
  const std::string file = test::makeScratchFolder("profile-roundtrip") + "settings.ini";
  ASSERT_TRUE(writeProfileString(file, "Quenzil", "a", "1"));
  ASSERT_TRUE(writeProfileString(file, "Quenzil", "b", "2"));
  ASSERT_TRUE(writeProfileString(file, "Quenzil", "A", "3"));
  EXPECT_EQ(readProfileString(file, "Quenzil", "a"), "3");
  EXPECT_EQ(readProfileString(file, "Quenzil", "b"), "2");
  EXPECT_EQ(readWholeFile(file), "[Quenzil]\r\nA=3\r\nb=2\r\n");
}

// A name that a read could not find again is refused, and the file stays as it was: a line
// break would start a line of its own, blanks are trimmed by the reader, and the first "="
// ends a key.
TEST(WriteProfileString, RefusesNamesThatCouldNotBeReadBack) {
  const std::string file = test::makeScratchFolder("profile-names") + "settings.ini";
  const std::string old = "[Quenzil]\r\nk=1\r\n";
  ASSERT_TRUE(writeFileAtomically(file, old));
  struct Case {
    std::string section, key;
  };
  const std::vector<Case> cases = {
      {"Quenzil", "k\n[Evil]\nx"}, {"Quenzil", "k\r"}, {"Quen\r\nzil", "k"},
      {"Quenzil", " k"},            {"Quenzil", "k\t"}, {" Quenzil", "k"},
      {"Quenzil", ""},              {"Quenzil", "a=b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.section + "] " + c.key);
    EXPECT_FALSE(writeProfileString(file, c.section, c.key, "v"));
    EXPECT_EQ(readWholeFile(file), old);
  }
}

// Random files made of headers, keys, comments and blank lines with every kind of line end:
// after one write the key reads back as written, every other key of every section reads as
// before, and writing the same again changes no byte. The seed is fixed, so a failure repeats.
TEST(WriteProfileString, RandomFilesKeepEveryOtherKeyAndReadBackTheWrittenOne) {
  const std::vector<std::string> fragments = {
      "[Quenzil]", "[quenzil]", "[Other]", " [ Other ] ", "[Third]", "k=1", "K = 2", "a=3",
      "b=",        "; note",    "",        "  ",          "目录=下载", "k",   "=x",    "[",
  };
  const std::vector<std::string> endings = {"\r\n", "\n", "\r", ""};
  const std::vector<std::string> sections = {"Quenzil", "Other", "Third", "Fresh"};
  const std::vector<std::string> keys = {"k", "a", "b", "目录", "new"};
  const std::vector<std::string> values = {"v", "", "下载/目录", "x y", "[Other]"};
  std::mt19937 random(20240611);
  auto pick = [&random](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  auto readAll = [&](const std::string& file) {
    std::vector<std::string> all;
    for (const std::string& section : sections)
      for (const std::string& key : keys) all.push_back(readProfileString(file, section, key, "-"));
    return all;
  };

  const std::string folder = test::makeScratchFolder("profile-random");
  for (int round = 0; round < 300; ++round) {
    std::string before;
    for (std::size_t lines = random() % 9; lines > 0; --lines)
      before += pick(fragments) + pick(endings);
    const std::string section = pick(sections), key = pick(keys), value = pick(values);
    SCOPED_TRACE("round " + std::to_string(round) + ": [" + section + "] " + key + "=" + value +
                 " into \"" + before + "\"");
    const std::string file = folder + "settings.ini";
    ASSERT_TRUE(writeFileAtomically(file, before));
    std::vector<std::string> expected = readAll(file);

    ASSERT_TRUE(writeProfileString(file, section, key, value));
    for (std::size_t s = 0; s < sections.size(); ++s)
      for (std::size_t k = 0; k < keys.size(); ++k)
        if (sections[s] == section && keys[k] == key) expected[s * keys.size() + k] = value;
    ASSERT_EQ(readAll(file), expected);

    const std::string written = readWholeFile(file);
    ASSERT_TRUE(writeProfileString(file, section, key, value));
    ASSERT_EQ(readWholeFile(file), written);
  }
}

TEST(WriteProfileString, AFailedWriteLeavesNothingBehind) {
  const std::string folder = test::makeScratchFolder("profile-fail");
  fs::create_directory(folder + "a-directory");
  EXPECT_FALSE(writeProfileString(folder + "a-directory", "Quenzil", "k", "v"));
  EXPECT_FALSE(writeProfileString(folder + "missing/settings.ini", "Quenzil", "k", "v"));
  EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"a-directory"});
  EXPECT_TRUE(entriesOf(folder + "a-directory").empty());
}

// While alive, no file of this process may grow past `bytes`: a longer write fails with EFBIG
// (the signal that would end the process instead is ignored meanwhile). Unlike a permission,
// root cannot pass this limit, so the test below runs for every user.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = SIG_DFL;
};

TEST(WriteProfileString, KeepsTheOldFileWhenTheNewOneCannotBeWrittenWhole) {
  const std::string old = "[Quenzil]\r\nkeep=me\r\n[Other]\r\nx=1\r\n";
  const std::string folder = test::makeScratchFolder("profile-full");
  const std::string file = folder + "settings.ini";
  ASSERT_TRUE(writeFileAtomically(file, old));
  {
    const FileSizeLimit limit(old.size());
    EXPECT_FALSE(writeProfileString(file, "Quenzil", "added", "a value longer than the room left"));
  }
  EXPECT_EQ(readWholeFile(file), old);
  EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"settings.ini"});
  // With room again the same write goes through.
  EXPECT_TRUE(writeProfileString(file, "Quenzil", "added", "a value longer than the room left"));
}

// Permission checks: root passes them all, so these rows only run for an ordinary user.
TEST(WriteProfileString, KeepsTheOldFileWhenItCannotBeReplacedOrRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root passes every permission check";
  const std::string old = "[Quenzil]\r\nkeep=me\r\n[Other]\r\nx=1\r\n";

  const std::string lockedFolder = test::makeScratchFolder("profile-locked");
  ASSERT_TRUE(writeFileAtomically(lockedFolder + "settings.ini", old));
  ::chmod(lockedFolder.c_str(), 0555);
  EXPECT_FALSE(writeProfileString(lockedFolder + "settings.ini", "Quenzil", "k", "v"));
  ::chmod(lockedFolder.c_str(), 0755);
  EXPECT_EQ(readWholeFile(lockedFolder + "settings.ini"), old);
  EXPECT_EQ(entriesOf(lockedFolder), std::vector<std::string>{"settings.ini"});

  // Writing an unreadable file from nothing would drop every other key in it.
  const std::string file = test::makeScratchFolder("profile-unreadable") + "settings.ini";
  ASSERT_TRUE(writeFileAtomically(file, old));
  ::chmod(file.c_str(), 0200);
  EXPECT_FALSE(writeProfileString(file, "Quenzil", "k", "v"));
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(readWholeFile(file), old);
}

}  // namespace
}  // namespace qz

// The arguments of quenzil-capture as parsed, and when its output is coloured.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/files.h"
#include "support/test_environment.h"

namespace qz {
namespace {

// The errors in English, whatever the locale of the test.
CommandLine parse(std::vector<std::string> arguments, Language language = Language::English) {
  // The program name goes in front so that argv has the shape main receives, with the name at
  // index 0 and the count passed below including it.
  arguments.insert(arguments.begin(), "quenzil-capture");
  std::vector<char*> argv;
  // The pointers point into `arguments`, a copy owned by this function that is not changed again,
  // so they stay valid through the parseCommandLine call; argv has no closing null pointer, and
  // the count comes from argv.size().
  for (std::string& argument : arguments) argv.push_back(argument.data());
  return parseCommandLine(static_cast<int>(argv.size()), argv.data(), language);
}

// Each case gives arguments and the expected address, save root and skip suffixes; std::nullopt
// means the option was never given, which is not the same as an empty value.
TEST(ParseCommandLine, TakesValuesAfterASpaceOrAnEqualsSign) {
  struct Case {
    std::vector<std::string> arguments;
    std::string address;
    std::optional<std::string> saveRoot, skipSuffixes;
  };
  const std::vector<Case> cases = {
      {{"site.example", "--save-root", "/tmp/a"}, "site.example", "/tmp/a", std::nullopt},
      {{"--save-root=/tmp/a", "site.example"}, "site.example", "/tmp/a", std::nullopt},
      {{"site.example", "--skip-suffixes=|exe|zip|"}, "site.example", std::nullopt, "|exe|zip|"},
      // Only the first "=" separates: the value keeps any further one.
      {{"site.example", "--save-root=/tmp/a=b"}, "site.example", "/tmp/a=b", std::nullopt},
      // The address keeps its own "=" and loses the blanks around it.
      {{"  site.example/a?b=c \t"}, "site.example/a?b=c", std::nullopt, std::nullopt},
  };
  // Cases whose arguments start the same cannot be told apart by the trace alone; the traced first
  // argument is enough for these five, since each starts differently.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    // The error is checked first, so a refused case fails here plainly instead of only showing up
    // as wrong fields.
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.address, c.address);
    EXPECT_EQ(line.saveRoot, c.saveRoot);
    EXPECT_EQ(line.skipSuffixes, c.skipSuffixes);
  }
}

// Only the error text is checked, in English because parse defaults to Language::English; an
// option name misspelt after the address still gives "unknown option".
TEST(ParseCommandLine, RefusesWhatItCannotUnderstand) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The numeric cases sit just past each bound: --depth 6 and -1 around 0 to 5, and --max-pages 0
  // and 10001 around 1 to 10000. "--cookies" with nothing after it needs a value, while
  // "--cookies=" has a value that is empty, so the two errors differ.
  const std::vector<Case> cases = {
      {{}, "no address given"},
      {{"      "}, "no address given"},
      {{"\xE3\x80\x80"}, "no address given"},  // an ideographic space only
      {{"--preprocess"}, "no address given"},
      {{"a", "--depth", "6"}, "--depth needs a number from 0 to 5"},
      {{"a", "--depth=-1"}, "--depth needs a number from 0 to 5"},
      {{"a", "--max-pages", "0"}, "--max-pages needs a number from 1 to 10000"},
      {{"a", "--max-pages=10001"}, "--max-pages needs a number from 1 to 10000"},
      {{"a", "--no-robots=yes"}, "--no-robots takes no value"},
      {{"a", "--pages-from", "/no/such/list.txt"}, "--pages-from: cannot read /no/such/list.txt"},
      {{"a", "--save-root"}, "--save-root needs a value"},
      {{"a", "--cookies"}, "--cookies needs a value"},
      {{"a", "--cookies="}, "--cookies needs a file"},
      {{"a", "--save-cookies="}, "--save-cookies needs a file"},
      {{"a", "--save-root="}, "--save-root needs a folder"},
      {{"a", "--save-root", "  "}, "--save-root needs a folder"},
      {{"a", "--bogus"}, "unknown option --bogus"},
      {{"a", "--bogus=1"}, "unknown option --bogus"},
      {{"a", "-x"}, "unknown option -x"},
      {{"a", "--preprocess=yes"}, "--preprocess takes no value"},
      {{"a", "--version=2"}, "--version takes no value"},
      {{"a", "--widths", "375,,1280"},
       "--widths needs 1 to 8 widths from 200 to 7680, separated by commas"},
      {{"a", "--widths=100"}, "--widths needs 1 to 8 widths from 200 to 7680, separated by commas"},
      {{"a", "--widths"}, "--widths needs a value"},
  };
  // Several cases share the text "no address given", so a failure in one of them is traced by text
  // and not by case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(parse(c.arguments).error, c.error);
  }
}

// The same errors in Chinese, the default language, each in one language only.
TEST(ParseCommandLine, WritesItsErrorsInChinese) {
  // Language::Chinese is passed explicitly, since the helper would otherwise give English errors.
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, "没有给出网址"},
      {{"a", "--depth", "6"}, "--depth 需要 0 到 5 之间的整数"},
      {{"a", "--no-robots=yes"}, "--no-robots 不带值"},
      {{"a", "--save-root"}, "--save-root 需要一个值"},
      {{"a", "--save-root="}, "--save-root 需要一个文件夹"},
      {{"a", "--savr-root=/tmp"}, "未知的选项 --savr-root"},
      {{"a", "--pages-from", "/no/such/list.txt"}, "--pages-from: 无法读取 /no/such/list.txt"},
      {{"--preview", "/no/such/capture", "--no-report"},
       "--preview 预览已保存的副本时不能带捕获选项"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Comparing the whole string checks that the error is in one language only; an English word
    // mixed into the Chinese text would make it unequal.
    EXPECT_EQ(parse(c.arguments, Language::Chinese).error, c.error);
  }
}

// " 375, 768 ,1280,375" must give {375, 768, 1280}: blanks around each width are dropped, the
// repeated 375 is dropped, and the first-seen order is kept.
TEST(ParseCommandLine, TakesTheWidthsOfTheEnginesPage) {
  const CommandLine line = parse({"a", "--widths", " 375, 768 ,1280,375"});
  EXPECT_EQ(line.error, "");
  ASSERT_TRUE(line.widths.has_value());
  EXPECT_EQ(*line.widths, (std::vector<int>{375, 768, 1280}));
  // With no --widths the field stays empty (std::nullopt), not an empty vector.
  EXPECT_FALSE(parse({"a"}).widths.has_value());
}

// One file is given after a space and the other after "=", so both ways of taking a value reach
// the cookie fields.
TEST(ParseCommandLine, TakesTheCookieFiles) {
  const CommandLine line = parse({"a", "--cookies", "in.txt", "--save-cookies=out.txt"});
  EXPECT_EQ(line.error, "");
  EXPECT_EQ(line.cookies, "in.txt");
  EXPECT_EQ(line.saveCookies, "out.txt");
}

// The list is built to exercise the file rules: "# docs" and "#site.example/skipped" are comment
// lines, the empty line is skipped, " site.example/b.html " loses its blanks, and
// "site.example/c.html" loses its "\r\n" ending.
TEST(ParseCommandLine, TakesSeveralStartPagesAndTheLinkOptions) {
  const std::string list = test::makeScratchFolder("pages-list") + "list.txt";
  ASSERT_TRUE(writeFileAtomically(list, "# docs\n  site.example/b.html \n\n#site.example/skipped\r\n"
                                  "site.example/c.html\r\n"));
  // Options and addresses are mixed on purpose; the first address becomes `address` and each later
  // one goes to moreAddresses.
  const CommandLine line = parse({"site.example/", "--depth", "2", "site.example/a.html",
                                  "--max-pages=7", "--no-robots", "--pages-from", list});
  EXPECT_EQ(line.error, "");
  EXPECT_EQ(line.address, "site.example/");
  // The order is the command-line address a.html first, then b.html and c.html from the file in
  // file order.
  const std::vector<std::string> more = {"site.example/a.html", "site.example/b.html",
                                         "site.example/c.html"};
  EXPECT_EQ(line.moreAddresses, more);
  EXPECT_EQ(line.depth, 2);
  EXPECT_EQ(line.maxPages, 7);
  EXPECT_TRUE(line.noRobots);

  // The file alone may give every start page; a file over the bounds is refused unread.
  EXPECT_EQ(parse({"--pages-from", list}).address, "site.example/b.html");
  // The file is one byte over kMaxPagesFileBytes and made only of '#', a comment character, so the
  // size alone can refuse it.
  const std::string huge = test::makeScratchFolder("pages-huge") + "huge.txt";
  ASSERT_TRUE(writeFileAtomically(huge, std::string(kMaxPagesFileBytes + 1, '#')));
  EXPECT_EQ(parse({"a", "--pages-from", huge}).error,
            "--pages-from: the file is unreadable or larger than 1 MiB");
  std::string manyLines;
  // The loop runs from 0 to kMaxPagesFileLines inclusive, which writes kMaxPagesFileLines + 1
  // comment lines, one over the line bound. It rewrites the same `huge` path used above.
  for (std::size_t i = 0; i <= kMaxPagesFileLines; ++i) manyLines += "#\n";
  ASSERT_TRUE(writeFileAtomically(huge, manyLines));
  EXPECT_EQ(parse({"a", "--pages-from", huge}).error,
            "--pages-from: the file has more than 10000 lines");
}

// A list that is partly binary: each line that cannot be an address is skipped with one note
// (its bytes escaped, a zero byte too), so it takes no place under the page cap.
TEST(ParseCommandLine, SkipsLinesOfAPagesFileThatAreNoAddresses) {
  const std::string list = test::makeScratchFolder("pages-binary") + "list.bin";
  // The length 12 is needed because the literal holds a zero byte: "x", NUL, "y.example" and "\n"
  // make 1 + 1 + 9 + 1 bytes, and without the count the string would end at "x".
  const std::string bytes = std::string("site.example/a.html\n\x1b[2J\x07\n") +
                            std::string("x\0y.example\n", 12) + "\xff\xd8\xff\xe0\n" +
                            "htp://site.example/\nsite.example/b.html\n";
  ASSERT_TRUE(writeFileAtomically(list, bytes));
  const CommandLine line = parse({"--pages-from", list});
  EXPECT_EQ(line.error, "");
  EXPECT_EQ(line.address, "site.example/a.html");
  EXPECT_EQ(line.moreAddresses, std::vector<std::string>{"site.example/b.html"});
  const std::vector<std::string> notes = {
      "--pages-from: line 2 skipped, it holds control bytes: \\x1b[2J\\x07",
      "--pages-from: line 3 skipped, it holds control bytes: x\\x00y.example",
      "--pages-from: line 4 skipped, it is not UTF-8 text: \xff\xd8\xff\xe0",
      "--pages-from: line 5 skipped, its scheme is not http or https: htp://site.example/",
  };
  EXPECT_EQ(line.notes, notes);
}

// "-h" is the short form of --help; neither --help nor --version needs an address.
TEST(ParseCommandLine, HelpAndVersionNeedNoAddress) {
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"-h"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
  EXPECT_EQ(parse({"--version"}).error, "");
  const CommandLine flags = parse({"a", "--no-skip", "--no-local-view", "--preprocess",
                                   "--check-offline", "--no-check-offline", "--no-report",
                                   "--report"});
  EXPECT_TRUE(flags.noSkip && flags.noLocalView && flags.preprocess);
  // --check-offline then --no-check-offline leaves false, and --no-report then --report leaves
  // true: where a flag and its opposite are both given, the later one holds.
  EXPECT_EQ(flags.checkOffline, std::optional<bool>(false));  // the last one given
  EXPECT_EQ(flags.report, std::optional<bool>(true));
  EXPECT_EQ(parse({"a", "--no-report"}).report, std::optional<bool>(false));
  // report is left unset when neither flag is given, so the stored setting can decide.
  EXPECT_EQ(parse({"a"}).report, std::nullopt);
}

// --preview serves a copy already on disk when its argument names one, else it captures first.
TEST(ParseCommandLine, PreviewTellsAStoredCopyFromAnAddress) {
  // The scratch folder exists on disk; "/no/such/capture" and "./SITE_9" are also expected to
  // count as stored copies although they need not exist, while "site.example/page.html" and an
  // http address are captured first.
  const std::string folder = test::makeScratchFolder("cli-preview");
  struct Case {
    std::vector<std::string> arguments;
    bool previewOnly;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--preview", folder}, true, ""},
      {{folder, "--preview"}, true, ""},
      {{"--preview", "/no/such/capture"}, true, ""},  // reported as a copy that cannot be served
      {{"--preview", "./SITE_9"}, true, ""},
      {{"site.example/page.html", "--preview"}, false, ""},
      {{"--no-check-offline", "http://127.0.0.1:1/", "--preview"}, false, ""},
      {{"--preview", folder, "--save-root", folder}, true,
       "--preview of a stored copy takes no capture option"},
      {{"--preview", folder, "--no-check-offline"}, true,
       "--preview of a stored copy takes no capture option"},
      {{"--preview"}, false, "no address given"},
      {{"a", "--preview=1"}, false, "--preview takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.error, c.error);
    // preview and previewOnly are checked only for cases with no error, because a refused line is
    // not expected to have them set.
    if (c.error.empty()) {
      EXPECT_TRUE(line.preview);
      EXPECT_EQ(line.previewOnly, c.previewOnly);
    }
  }
  EXPECT_FALSE(parse({"site.example"}).preview);
}

// NO_COLOR turns colour off at any non-empty value, even "no", and an empty value counts as unset.
// An unset TERM still allows colour, "dumb" does not, and output that is not a terminal never gets
// colour.
TEST(WantsColour, OnlyOnATerminalThatShowsColours) {
  struct Case {
    bool terminal;
    const char* noColor;
    const char* term;
    bool expected;
  };
  const std::vector<Case> cases = {
      {true, nullptr, "xterm-256color", true},
      {true, nullptr, nullptr, true},
      {true, "", "xterm", true},  // an empty NO_COLOR does not count
      {true, "1", "xterm", false},
      {true, "no", "xterm", false},
      {true, nullptr, "dumb", false},
      {false, nullptr, "xterm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noColor ? c.noColor : "(unset)") + " " + (c.term ? c.term : "(unset)"));
    EXPECT_EQ(wantsColour(c.terminal, c.noColor, c.term), c.expected);
  }
}

// The terminal must be standard error, and TERM must not be "dumb"; an unset TERM still gets the
// line, while a pipe never does, whatever TERM says.
TEST(WantsProgressLine, OnlyOnAStandardErrorTerminalThatCanTakeALineBack) {
  struct Case {
    bool terminal;
    const char* term;
    bool expected;
  };
  const std::vector<Case> cases = {
      {true, "xterm-256color", true}, {true, nullptr, true},  {true, "dumb", false},
      {false, "xterm", false},        {false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + (c.terminal ? " tty" : " pipe"));
    EXPECT_EQ(wantsProgressLine(c.terminal, c.term), c.expected);
  }
}

}  // namespace
}  // namespace qz

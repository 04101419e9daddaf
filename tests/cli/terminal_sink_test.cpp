// What quenzil-capture prints: a page's text never reaches the terminal as control
// characters, while the front end's own colour escapes still do.
#include "cli/terminal_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qz {
namespace {

TEST(VisibleOnTerminal, ShowsControlCharactersEscapedAndKeepsAllElse) {
  struct Case {
    std::string name, text, shown;
  };
  const std::vector<Case> cases = {
      {"plain and CJK text", "下载 http://h/a b.png 成功", "下载 http://h/a b.png 成功"},
      {"an escape sequence clearing the screen", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"bell and backspaces", "x\a\b\by", "x\\x07\\x08\\x08y"},
      {"a line feed forging a log line", "a.png\n【2024/01/01 00:00:00】fake",
       "a.png\\x0a【2024/01/01 00:00:00】fake"},
      {"a carriage return overwriting the line", "evil\rgood", "evil\\x0dgood"},
      {"a tab", "a\tb", "a\\x09b"},
      {"a zero byte", std::string("a\0b", 3), "a\\x00b"},
      {"unit separator and DEL", "\x1f\x7f", "\\x1f\\x7f"},
      {"C1 controls written in UTF-8", "\xc2\x9b" "2J\xc2\x80\xc2\x85\xc2\x9f",
       "\\u009b2J\\u0080\\u0085\\u009f"},
      {"the first character after C1 is no control", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
      {"lone C1 bytes (8-bit terminals)", "\x9b" "2J\x80", "\\x9b2J\\x80"},
      {"other malformed bytes stay", "\xff\xfe\xe4", "\xff\xfe\xe4"},
      {"a broken sequence before a lone C1 byte", "\xe2\x9b", "\xe2\\x9b"},
      {"a backslash stays", "C:\\x1b", "C:\\x1b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visibleOnTerminal(c.text), c.shown);
  }
}

// `text` without the colour sequences the sink writes itself: ESC "[", digits and ";", "m".
std::string withoutColourSequences(const std::string& text) {
  std::string result;
  // Removes only ESC "[" followed by digits and ";" and ending in "m". ESC "[2J" stays, because
  // 'J' follows the digits.
  for (std::size_t pos = 0; pos < text.size();) {
    if (text.compare(pos, 2, "\x1b[") == 0) {
      // For "\x1b[31mX" at pos 0: the search starts at 2, skips "31", and stops at 4, which is
      // 'm', so pos becomes 5 and only "X" is kept.
      const std::size_t end = text.find_first_not_of("0123456789;", pos + 2);
      if (end != std::string::npos && text[end] == 'm') {
        pos = end + 1;
        continue;
      }
    }
    result += text[pos++];
  }
  return result;
}

// The sink writes into memory streams standing in for standard output and error.
struct CapturedStreams {
  // These members are declared before `out` and `err`, so they are already initialised when
  // open_memstream gets their addresses.
  char* outBytes = nullptr;
  char* errBytes = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = ::open_memstream(&outBytes, &outSize);
  std::FILE* err = ::open_memstream(&errBytes, &errSize);
  // fclose comes before free, because closing the stream last updates the buffer pointer and size.
  ~CapturedStreams() {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    std::free(outBytes);
    std::free(errBytes);
  }
  std::string outText() {
    // open_memstream updates the buffer pointer and size only on flush or close, so the text is
    // read after fflush.
    std::fflush(out);
    return std::string(outBytes, outSize);
  }
  std::string errText() {
    std::fflush(err);
    return std::string(errBytes, errSize);
  }
};

TEST(TerminalSink, PrintsTheLinesOfAPageEscapedInPlainAndColouredForm) {
  const std::string stamp = "【2024/03/07 09:05:03】";
  // The message carries a title-setting OSC sequence ended by BEL, a screen clear, and a newline
  // followed by a forged stamp.
  const std::string message = "下载 http://h/\x1b]0;owned\a\x1b[2J.png\n【x】成功 失败";
  const std::string shown = "下载 http://h/\\x1b]0;owned\\x07\\x1b[2J.png\\x0a【x】成功 失败";

  CapturedStreams plain;
  ASSERT_TRUE(plain.out && plain.err);
  TerminalSink(plain.out, plain.err, false).showLogLine(stamp, message, LogColour::Red);
  EXPECT_EQ(plain.outText(), stamp + shown + "\n");
  EXPECT_EQ(plain.errText(), "");

  // Coloured: the same text between the sink's own colour sequences, and no other escape.
  CapturedStreams coloured;
  ASSERT_TRUE(coloured.out && coloured.err);
  TerminalSink(coloured.out, coloured.err, true).showLogLine(stamp, message, LogColour::Red);
  const std::string output = coloured.outText();
  EXPECT_EQ(withoutColourSequences(output), stamp + shown + "\n");
  // Proves that the coloured sink really added colour sequences, rather than printing the same
  // text as the plain one.
  EXPECT_NE(output, stamp + shown + "\n");
}

TEST(TerminalSink, PrintsMessageBoxesEscapedOnStandardError) {
  CapturedStreams streams;
  ASSERT_TRUE(streams.out && streams.err);
  TerminalSink(streams.out, streams.err, true).showMessage("无法\x1b[2J创建\r\n", "提示\a");
  // A message goes to standard error as caption, a space, the text and a newline. Both parts are
  // escaped, so the text's own "\r\n" shows as \x0d\x0a before the added newline.
  EXPECT_EQ(streams.errText(), "提示\\x07 无法\\x1b[2J创建\\x0d\\x0a\n");
  EXPECT_EQ(streams.outText(), "");
}

// Shown as 3 of 8 files, 2048 bytes as "2 KB", one failure and the materials stage.
const CaptureProgress kHalfway{3, 8, 2048, 1, CaptureStage::Materials};
const std::string kHalfwayText = "全部批次 3/8 个文件 · 2 KB · 失败 1 · 正在下载素材";

TEST(TerminalSink, TheProgressLineStandsBelowTheLogAndIsGoneAtTheEnd) {
  CapturedStreams streams;
  ASSERT_TRUE(streams.out && streams.err);
  // The fourth argument turns the progress line on; compare the test below, which passes false.
  TerminalSink sink(streams.out, streams.err, false, true);
  sink.showLogLine("【s】", "before any progress", LogColour::Black);
  EXPECT_EQ(streams.errText(), "");  // no line yet, nothing to clear

  sink.showProgress(kHalfway);
  // "\r\033[K" returns to the line start and erases it. The line ends with no newline, so the next
  // draw overwrites it.
  const std::string drawn = "\r\033[K" + kHalfwayText;
  EXPECT_EQ(streams.errText(), drawn);
  // Each log line: the progress line cleared first, drawn again after the line was printed.
  sink.showLogLine("【s】", "a line", LogColour::Red);
  EXPECT_EQ(streams.errText(), drawn + "\r\033[K" + drawn);
  sink.showMessage("text", "caption");
  // A message clears the line, prints "caption text\n", then draws the line again below it.
  EXPECT_EQ(streams.errText(), drawn + "\r\033[K" + drawn + "\r\033[Kcaption text\n" + drawn);
  EXPECT_EQ(streams.outText(), "【s】before any progress\n【s】a line\n");

  // The end clears it for good: later lines come without it.
  const std::size_t before = streams.errText().size();
  // The Done stage clears the line and draws nothing more.
  sink.showProgress({8, 8, 4096, 1, CaptureStage::Done});
  EXPECT_EQ(streams.errText().substr(before), "\r\033[K");
  sink.showLogLine("【s】", "after the end", LogColour::Black);
  sink.clearProgress();
  // The 4 bytes are "\r", ESC, "[" and "K" from the Done update. After it, neither a log line nor
  // clearProgress writes anything to standard error.
  EXPECT_EQ(streams.errText().size(), before + 4);
}

// A stopped capture's last figures take the line away as the end does: the stop line that
// follows stands on its own.
TEST(TerminalSink, AStoppedCaptureTakesTheProgressLineAway) {
  CapturedStreams streams;
  ASSERT_TRUE(streams.out && streams.err);
  TerminalSink sink(streams.out, streams.err, false, true);
  sink.showProgress(kHalfway);
  const std::size_t before = streams.errText().size();
  // The Stopped stage ends the line just as Done does.
  sink.showProgress({3, 8, 2048, 1, CaptureStage::Stopped});
  EXPECT_EQ(streams.errText().substr(before), "\r\033[K");
  sink.showLogLine("【s】", "已停止: 捕获未完成", LogColour::Red);
  EXPECT_EQ(streams.errText().size(), before + 4);
  EXPECT_EQ(streams.outText(), "【s】已停止: 捕获未完成\n");
}

TEST(TerminalSink, WithoutTheProgressLineStandardErrorGetsNothingOfIt) {
  CapturedStreams streams;
  ASSERT_TRUE(streams.out && streams.err);
  // Colour is on but the progress line is off, so standard output gets only the coloured log line.
  TerminalSink sink(streams.out, streams.err, true, false);
  sink.showProgress(kHalfway);
  sink.showLogLine("【s】", "a line", LogColour::Red);
  sink.showProgress({8, 8, 4096, 1, CaptureStage::Done});
  sink.clearProgress();
  EXPECT_EQ(streams.errText(), "");
  EXPECT_EQ(withoutColourSequences(streams.outText()), "【s】a line\n");
}

TEST(FittedToColumns, CutsWholeCharactersCountingWideOnesTwice) {
  struct Case {
    std::string text;
    int columns;
    std::string fitted;
  };
  // Whole characters are kept while their width stays within columns − 1, counting CJK as 2. For
  // example, "已完成 3" in 6 columns keeps "已完" (4 columns), because "已完成" would need 6. In 7 columns
  // it keeps "已完成", and "abc" in 1 column keeps nothing.
  const std::vector<Case> cases = {
      {"abc", 80, "abc"},      {"abcdef", 4, "abc"},  {"已完成 3", 6, "已完"},
      {"已完成 3", 7, "已完成"}, {"已完成 3", 8, "已完成 "}, {"abc", 1, ""},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
    EXPECT_EQ(fittedToColumns(c.text, c.columns), c.fitted);
  }
}

}  // namespace
}  // namespace qz

#pragma once
// Shows a capture on a terminal: each log line as it is added (the log file's form), coloured
// with ANSI escapes when standard output is a terminal; message boxes go to standard error.
//
// Log lines carry text from the page (addresses, reference names), and a page must not drive
// the user's terminal: every control character in a line or a message is shown escaped (see
// visibleOnTerminal). This holds for a pipe or a file as well: such output usually ends up on a
// terminal (less, cat, a CI log viewer), and a line break inside a reference name would
// otherwise forge log lines for whatever reads the output line by line. The log file in the
// capture folder keeps the bytes as they were.
//
// With the progress line on (standard error is a terminal that can move its cursor back), the
// capture's progress stands on one line of standard error that rewrites itself: it is cleared
// before each log line or message is printed and drawn again below it, and cleared for good at
// the end, so the log reads exactly as without it. Off, nothing of it is ever written.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "capture/capture_sink.h"

namespace qz {

// `text` with its control characters in a visible escaped form, everything else unchanged:
// C0 controls (tab and line breaks included) and DEL as "\x1b", C1 controls written in UTF-8
// (U+0080 to U+009F) as "\u009b", and a lone byte 0x80 to 0x9F outside any UTF-8 character
// (a C1 control to a terminal in 8-bit mode) as "\x9b". A backslash stays as it is: the
// escaped form is for reading, the log file holds the exact bytes.
std::string visibleOnTerminal(std::string_view text);

// The longest head of `text` (whole UTF-8 characters) that fits in `columns` - 1 cells of a
// terminal, counting every character beyond ASCII as two cells: a line that wrapped could no
// longer be taken back with a carriage return, so the count errs on the wide side.
std::string fittedToColumns(std::string_view text, int columns);

class TerminalSink : public CaptureSink {
 public:
  TerminalSink(std::FILE* out, std::FILE* err, bool coloured, bool progressLine = false);

  void showLogLine(const std::string& stamp, const std::string& message,
                   LogColour colour) override;
  void showMessage(const std::string& text, const std::string& caption) override;
  void setDownloadEnabled(bool) override {}
  void showOpenFolderButton(const std::string&) override {}
  void showProgress(const CaptureProgress& progress) override;
  // Takes the progress line off the terminal, if one is shown (a capture that was stopped
  // never reaches its end).
  void clearProgress();

 private:
  // Both with mutex_ held; nothing is written while no line is shown.
  void drawProgressLine();
  void eraseProgressLine();

  std::FILE* out_;
  std::FILE* err_;
  bool coloured_;
  bool progressLine_;
  std::mutex mutex_;          // one writer at a time keeps the line and the log apart
  std::string progressText_;  // what the line shows; empty: no line
};

}  // namespace qz

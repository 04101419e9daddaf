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
#include <cstdio>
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

class TerminalSink : public CaptureSink {
 public:
  TerminalSink(std::FILE* out, std::FILE* err, bool coloured);

  void showLogLine(const std::string& stamp, const std::string& message,
                   LogColour colour) override;
  void showMessage(const std::string& text, const std::string& caption) override;
  void setDownloadEnabled(bool) override {}
  void showOpenFolderButton(const std::string&) override {}

 private:
  std::FILE* out_;
  std::FILE* err_;
  bool coloured_;
};

}  // namespace qz

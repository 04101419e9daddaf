/*
 * Writes a capture's log lines, message boxes and a self-rewriting progress line to a terminal.
 * Every text passes through visibleOnTerminal before it is printed, and every write happens under
 * `mutex_`. Each write first erases the progress line, prints its text, flushes, and then redraws
 * the line beneath it, so log output and progress never share a row. `progressText_` is both what
 * the line shows and the flag saying whether a line is on screen.
 */
#include "cli/terminal_sink.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/text.h"

namespace qz {
namespace {

// 24-bit colour escapes with the log's own colours; black stays the terminal's default
// foreground so the text is readable on dark and light backgrounds alike.
std::string escapeFor(LogColour colour) {
  // A reset instead of a colour, so black text uses the terminal's own foreground.
  if (colour == LogColour::Black) return "\033[0m";
  const Rgb rgb = rgbOf(colour);
  return "\033[38;2;" + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
         std::to_string(rgb.blue) + "m";
}

void appendEscaped(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  // Writes `digits` hex digits, most significant first: value 0x1b with 2 digits takes shift 4
  // then shift 0 and appends "1b".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Carriage return, then erase to the end of the line: the cursor is back at the start of an
// empty line.
constexpr const char* kClearLine = "\r\033[K";
constexpr int kAssumedColumns = 80;

int columnsOf(std::FILE* stream) {
  const int fd = ::fileno(stream);
  winsize size {};
  // Any failure (no descriptor, not a terminal, zero width) falls back to 80 columns.
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kAssumedColumns;
  return size.ws_col;
}

bool isC0OrDel(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
bool isC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

}  // namespace

std::string visibleOnTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = characterLength(text, pos);
    const auto lead = static_cast<unsigned char>(text[pos]);
    // A one-byte character in 0x80 to 0x9F is a lone byte that is no valid UTF-8 character; like
    // C0 and DEL, it is escaped as "\x".
    if (length == 1 && (isC0OrDel(lead) || isC1(lead))) {
      appendEscaped(out, "\\x", lead, 2);
    } else if (length == 2 && lead == 0xC2 && isC1(static_cast<unsigned char>(text[pos + 1]))) {
      appendEscaped(out, "\\u", static_cast<unsigned char>(text[pos + 1]), 4);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::string fittedToColumns(std::string_view text, int columns) {
  std::size_t end = 0;
  for (int cells = 0; end < text.size();) {
    const std::size_t length = characterLength(text, end);
    // Any multi-byte character counts as two cells.
    cells += length == 1 ? 1 : 2;
    // With 80 columns, at most 79 cells are kept; with 1 column or fewer, nothing fits and the
    // result is empty.
    if (cells > columns - 1) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

TerminalSink::TerminalSink(std::FILE* out, std::FILE* err, bool coloured, bool progressLine)
    : out_(out), err_(err), coloured_(coloured), progressLine_(progressLine) {}

void TerminalSink::showProgress(const CaptureProgress& progress) {
  if (!progressLine_) return;
  std::lock_guard lock(mutex_);
  // The final stages take the line off for good: with `progressText_` empty, later log lines
  // redraw nothing.
  if (progress.stage == CaptureStage::Done || progress.stage == CaptureStage::Stopped) {
    eraseProgressLine();
    progressText_.clear();
    return;
  }
  // The width is read on every update, so a resized terminal is followed.
  progressText_ = fittedToColumns(progressText(progress), columnsOf(err_));
  drawProgressLine();
}

void TerminalSink::clearProgress() {
  std::lock_guard lock(mutex_);
  eraseProgressLine();
  progressText_.clear();
}

void TerminalSink::drawProgressLine() {
  if (progressText_.empty()) return;
  std::fprintf(err_, "%s%s", kClearLine, progressText_.c_str());
  std::fflush(err_);
}

void TerminalSink::eraseProgressLine() {
  if (progressText_.empty()) return;
  std::fputs(kClearLine, err_);
  std::fflush(err_);
}

void TerminalSink::showLogLine(const std::string& stamp, const std::string& message,
                               LogColour colour) {
  // Escaped before taking the lock, which keeps the locked section to the writes themselves.
  const std::string shownStamp = visibleOnTerminal(stamp);
  const std::string shownMessage = visibleOnTerminal(message);
  std::lock_guard lock(mutex_);
  // Erase, print, flush `out_`, redraw: the progress line on `err_` always ends up below the
  // newest log line.
  eraseProgressLine();
  if (coloured_) {
    std::fprintf(out_, "%s%s%s%s\033[0m\n", escapeFor(LogColour::Grey).c_str(),
                 shownStamp.c_str(), escapeFor(colour).c_str(), shownMessage.c_str());
  } else {
    std::fprintf(out_, "%s%s\n", shownStamp.c_str(), shownMessage.c_str());
  }
  std::fflush(out_);
  drawProgressLine();
}

void TerminalSink::showMessage(const std::string& text, const std::string& caption) {
  std::lock_guard lock(mutex_);
  eraseProgressLine();
  std::fprintf(err_, "%s %s\n", visibleOnTerminal(caption).c_str(),
               visibleOnTerminal(text).c_str());
  std::fflush(err_);
  drawProgressLine();
}

}  // namespace qz

#include "cli/terminal_sink.h"

#include "platform/text.h"

namespace qz {
namespace {

// 24-bit colour escapes with the log's own colours; black stays the terminal's default
// foreground so the text is readable on dark and light backgrounds alike.
std::string escapeFor(LogColour colour) {
  if (colour == LogColour::Black) return "\033[0m";
  const Rgb rgb = rgbOf(colour);
  return "\033[38;2;" + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
         std::to_string(rgb.blue) + "m";
}

void appendEscaped(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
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

TerminalSink::TerminalSink(std::FILE* out, std::FILE* err, bool coloured)
    : out_(out), err_(err), coloured_(coloured) {}

void TerminalSink::showLogLine(const std::string& stamp, const std::string& message,
                               LogColour colour) {
  const std::string shownStamp = visibleOnTerminal(stamp);
  const std::string shownMessage = visibleOnTerminal(message);
  if (coloured_) {
    std::fprintf(out_, "%s%s%s%s\033[0m\n", escapeFor(LogColour::Grey).c_str(),
                 shownStamp.c_str(), escapeFor(colour).c_str(), shownMessage.c_str());
  } else {
    std::fprintf(out_, "%s%s\n", shownStamp.c_str(), shownMessage.c_str());
  }
  std::fflush(out_);
}

void TerminalSink::showMessage(const std::string& text, const std::string& caption) {
  std::fprintf(err_, "%s %s\n", visibleOnTerminal(caption).c_str(),
               visibleOnTerminal(text).c_str());
  std::fflush(err_);
}

}  // namespace qz

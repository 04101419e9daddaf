#include "app/address_history.h"

#include <cstring>

#include "address/address_tools.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qz {
namespace {

constexpr const char* kLineEnd = "\r\n";

std::string historyText(const std::string& historyFile) {
  return textUpToZero(readWholeFile(historyFile));
}

// The scheme the address starts with ("http://" or "https://", matched without regard to
// case), or nothing. A scheme text further on, as in "a.com/?go=https://b.com", is part of the
// path and names no scheme of the address.
const char* leadingScheme(const std::string& text) {
  for (const char* scheme : {"http://", "https://"})
    if (findText(text, scheme, true) == 0) return scheme;
  return nullptr;
}

}  // namespace

std::vector<std::string> historyEntries(const std::string& text) {
  std::vector<std::string> entries;
  for (const std::string& line : splitText(text, kLineEnd)) {
    if (line.empty()) continue;
    entries.push_back(withScheme(line));
  }
  return entries;
}

HistoryAddition addToHistory(const std::string& historyFile, const std::string& address) {
  HistoryAddition result;
  result.entry = withScheme(address);
  const std::string text = historyText(historyFile);
  if (containsText(text, result.entry, true)) return result;
  result.added = true;
  result.written = writeFileAtomically(historyFile, text + result.entry + kLineEnd);
  return result;
}

bool clearHistoryFile(const std::string& historyFile) {
  return writeFileAtomically(historyFile, std::string());
}

std::string reduceToSiteRoot(const std::string& text) {
  if (text.empty()) return text;
  const char* scheme = leadingScheme(text);
  if (!scheme) return siteRoot(std::string("http://") + text, false);
  // siteRoot keeps the scheme as it was written; it is shown in small letters, the host as
  // it was written.
  return scheme + siteRoot(text, false).substr(std::strlen(scheme));
}

}  // namespace qz

/*
 * Finds the content of each <meta name="referrer"> in a page's head by a light scan rather than a
 * full parse. headOf bounds the search. referrerMetaContents then walks each "<meta" in that span
 * and hands the rest of the tag to readAttributes. readAttributes returns where the tag ends, so
 * the next search resumes after it.
 */
#include "links/referrer_meta.h"

#include <algorithm>
#include <cstddef>

namespace qz {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first place at or after `from` where `lowerNeedle` stands, ASCII case ignored.
std::size_t findIgnoringCase(std::string_view text, std::string_view lowerNeedle,
                             std::size_t from = 0) {
  // The needle must already be lower case, since only the text side is folded. A `from` past the
  // end is clamped, so the search then yields npos.
  const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                                 text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                                 [](char a, char b) { return lowerAscii(a) == b; });
  return found == text.end() ? std::string_view::npos
                             : static_cast<std::size_t>(found - text.begin());
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(),
                    [](char a, char b) { return lowerAscii(a) == b; });
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The flags tell an absent attribute from one that is present but empty or has no value.
struct MetaAttributes {
  bool hasName = false, hasContent = false;
  std::string name, content;
};

// Reads the attributes of a tag from `pos` (just after its name) to its ">"; returns the
// place after the tag, or the end of the text when it is not closed.
std::size_t readAttributes(std::string_view text, std::size_t pos, MetaAttributes& meta) {
  while (pos < text.size()) {
    while (pos < text.size() && (isBlank(text[pos]) || text[pos] == '/')) ++pos;
    if (pos >= text.size() || text[pos] == '>') return std::min(pos + 1, text.size());
    const std::size_t nameStart = pos;
    while (pos < text.size() && !isBlank(text[pos]) && text[pos] != '=' && text[pos] != '>' &&
           text[pos] != '/')
      ++pos;
    const std::string_view name = text.substr(nameStart, pos - nameStart);
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    std::string_view value;
    if (pos < text.size() && text[pos] == '=') {
      ++pos;
      while (pos < text.size() && isBlank(text[pos])) ++pos;
      if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
        const char quote = text[pos++];
        // An unclosed quote takes the rest of the text as the value and leaves pos at the end,
        // which ends the loop.
        const std::size_t close = text.find(quote, pos);
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        value = text.substr(pos, end - pos);
        pos = std::min(end + 1, text.size());
      } else {
        // An unquoted value stops only at white space or '>', so a '/' stays in it: content=a/b
        // reads as "a/b".
        const std::size_t valueStart = pos;
        while (pos < text.size() && !isBlank(text[pos]) && text[pos] != '>') ++pos;
        value = text.substr(valueStart, pos - valueStart);
      }
    }
    // Only the first of a repeated attribute counts. An attribute with no '=' still sets its flag,
    // with an empty value.
    if (equalsIgnoringCase(name, "name") && !meta.hasName) {
      meta.hasName = true;
      meta.name = std::string(value);
    } else if (equalsIgnoringCase(name, "content") && !meta.hasContent) {
      meta.hasContent = true;
      meta.content = std::string(value);
    }
  }
  return text.size();
}

std::string_view trimmedBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view headOf(std::string_view page) {
  // Each search yields npos when its marker is absent, so the smaller position wins, and npos for
  // both keeps the whole page. In "<head><meta><BODY>" the head is the first 12 bytes.
  return page.substr(0, std::min(findIgnoringCase(page, "</head"), findIgnoringCase(page, "<body")));
}

bool headIsOver(std::string_view page) { return headOf(page).size() < page.size(); }

std::vector<std::string> referrerMetaContents(std::string_view page) {
  const std::string_view head = headOf(page);
  std::vector<std::string> contents;
  for (std::size_t at = findIgnoringCase(head, "<meta"); at != std::string_view::npos;
       at = findIgnoringCase(head, "<meta", at)) {
    std::size_t after = at + 5;
    // Only white space or '/' may follow the name. Any other byte, '>' included, means another tag
    // or one with no attributes, and the scan moves past it.
    if (after < head.size() && !isBlank(head[after]) && head[after] != '/') {
      at = after;  // "<metadata…": another tag
      continue;
    }
    MetaAttributes meta;
    at = readAttributes(head, after, meta);
    // The name is trimmed before the compare, but the content is kept as written, blanks and case
    // included.
    if (meta.hasContent && equalsIgnoringCase(trimmedBlanks(meta.name), "referrer"))
      contents.push_back(meta.content);
  }
  return contents;
}

}  // namespace qz

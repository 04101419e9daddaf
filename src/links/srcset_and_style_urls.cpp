#include "links/srcset_and_style_urls.h"

#include <string>

#include "links/byte_scan.h"
#include "links/pattern_scanners.h"
#include "platform/text.h"

namespace qz {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::string_view searchedPart(std::string_view text) { return viewUpToZero(text); }

// The first position at or after `from` where `lowerWord` stands (ASCII case ignored), or
// kNone. Words here are a handful of bytes, so this stays linear in the text.
std::size_t findWord(std::string_view text, std::string_view lowerWord, std::size_t from) {
  for (std::size_t pos = from; pos < text.size(); ++pos)
    if (hasWordAt(text, pos, lowerWord)) return pos;
  return kNone;
}

// --- srcset --------------------------------------------------------------------------------

constexpr std::string_view kSrcsetName = "srcset";

// "a.jpg 1x, b.jpg 2x" -> a.jpg, b.jpg
void appendCandidates(std::string_view value, ResourceList& list) {
  std::size_t pieceStart = 0;
  while (pieceStart <= value.size()) {
    std::size_t pieceEnd = value.find(',', pieceStart);
    if (pieceEnd == kNone) pieceEnd = value.size();
    const std::string_view piece = value.substr(pieceStart, pieceEnd - pieceStart);
    const std::size_t addressStart = skipWhiteSpace(piece, 0);
    std::size_t addressEnd = addressStart;
    while (addressEnd < piece.size() && !kWhiteSpace.has(piece[addressEnd])) ++addressEnd;
    if (addressEnd > addressStart)
      list.emplace_back(piece.substr(addressStart, addressEnd - addressStart));
    pieceStart = pieceEnd + 1;
  }
}

class SrcsetScanner {
 public:
  explicit SrcsetScanner(std::string_view text)
      : text_(text),
        doubleQuotes_(text, ByteSet{"\""}),
        singleQuotes_(text, ByteSet{"'"}),
        unquotedEnds_(text, ByteSet{" \t\n\v\f\r>"}) {}

  ResourceList run() {
    ResourceList list;
    for (std::size_t name = findWord(text_, kSrcsetName, 0); name != kNone;
         name = findWord(text_, kSrcsetName, pos_)) {
      pos_ = name + kSrcsetName.size();
      TextSpan value;
      if (valueAfterName(pos_, value)) appendCandidates(value.of(text_), list);
    }
    return list;
  }

 private:
  // The value of the attribute whose name ends at `afterName`; moves pos_ past the value.
  // False when no "=" follows the name or the value never ends.
  bool valueAfterName(std::size_t afterName, TextSpan& value) {
    const std::size_t equals = skipWhiteSpace(text_, afterName);
    if (equals >= text_.size() || text_[equals] != '=') return false;
    const std::size_t start = skipWhiteSpace(text_, equals + 1);
    if (start >= text_.size()) return false;
    const char first = text_[start];
    const bool quoted = first == '"' || first == '\'';
    const std::size_t end = quoted ? (first == '"' ? doubleQuotes_ : singleQuotes_).from(start + 1)
                                   : unquotedEnds_.from(start);
    if (end == kNone) return false;
    value = quoted ? TextSpan{start + 1, end} : TextSpan{start, end};
    pos_ = quoted ? end + 1 : end;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  NextByteFinder doubleQuotes_;
  NextByteFinder singleQuotes_;
  NextByteFinder unquotedEnds_;
};

// --- url(...) ------------------------------------------------------------------------------

constexpr std::string_view kUrlOpening = "url(";
constexpr ByteSet kLineBreaks{"\n\r\f"};

// Bytes that continue a name in style sheets and scripts: "url(" after one of them is the end
// of a longer name (createObjectURL(blob), myurl(x)), not a reference.
bool continuesName(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || byte >= 0x80;
}

class StyleUrlScanner {
 public:
  explicit StyleUrlScanner(std::string_view text)
      : text_(text),
        doubleQuotes_(text, ByteSet{"\""}),
        singleQuotes_(text, ByteSet{"'"}),
        lineBreaks_(text, kLineBreaks),
        closingBrackets_(text, ByteSet{")"}) {}

  ResourceList run() {
    ResourceList list;
    for (std::size_t opening = nextOpening(0); opening != kNone; opening = nextOpening(pos_)) {
      pos_ = opening + kUrlOpening.size();
      TextSpan address;
      if (addressAfterOpening(pos_, address) && address.end > address.begin)
        list.emplace_back(address.of(text_));
    }
    return list;
  }

 private:
  std::size_t nextOpening(std::size_t from) const {
    for (std::size_t pos = findWord(text_, kUrlOpening, from); pos != kNone;
         pos = findWord(text_, kUrlOpening, pos + 1))
      if (pos == 0 || !continuesName(text_[pos - 1])) return pos;
    return kNone;
  }

  // The address inside the brackets that open at `inside`; moves pos_ past the ")".
  bool addressAfterOpening(std::size_t inside, TextSpan& address) {
    const std::size_t start = skipWhiteSpace(text_, inside);
    if (start >= text_.size()) return false;
    const char first = text_[start];
    if (first == '"' || first == '\'') return quotedAddress(start, address);

    const std::size_t close = closingBrackets_.from(start);
    if (close == kNone) return false;
    std::size_t end = close;
    while (end > start && kWhiteSpace.has(text_[end - 1])) --end;
    address = {start, end};
    pos_ = close + 1;
    return true;
  }

  // A quoted address is a style-sheet string: it cannot run over a line break, and only
  // white space may stand between its closing quote and the ")".
  bool quotedAddress(std::size_t openingQuote, TextSpan& address) {
    NextByteFinder& quotes = text_[openingQuote] == '"' ? doubleQuotes_ : singleQuotes_;
    const std::size_t closingQuote = quotes.from(openingQuote + 1);
    if (closingQuote == kNone) return false;
    const std::size_t lineBreak = lineBreaks_.from(openingQuote + 1);
    if (lineBreak != kNone && lineBreak < closingQuote) return false;
    const std::size_t close = skipWhiteSpace(text_, closingQuote + 1);
    if (close >= text_.size() || text_[close] != ')') return false;
    address = {openingQuote + 1, closingQuote};
    pos_ = close + 1;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  NextByteFinder doubleQuotes_;
  NextByteFinder singleQuotes_;
  NextByteFinder lineBreaks_;
  NextByteFinder closingBrackets_;
};

}  // namespace

ResourceList extractSrcsetCandidates(std::string_view text) {
  return SrcsetScanner(searchedPart(text)).run();
}

ResourceList extractStyleUrls(std::string_view text) {
  return StyleUrlScanner(searchedPart(text)).run();
}

ResourceList extractImportStrings(std::string_view text) {
  constexpr std::string_view kKeyword = "@import";
  const std::string_view searched = searchedPart(text);
  ResourceList found;
  for (std::size_t at = searched.find('@'); at != std::string_view::npos;
       at = searched.find('@', at + 1)) {
    if (!hasWordAt(searched, at, kKeyword)) continue;
    const std::size_t opening = skipWhiteSpace(searched, at + kKeyword.size());
    if (opening >= searched.size() || (searched[opening] != '"' && searched[opening] != '\''))
      continue;
    // A style-sheet string ends at its quote and never runs over a line break.
    const std::size_t closing =
        searched.find_first_of(std::string{searched[opening], '\n', '\r', '\f'}, opening + 1);
    if (closing == std::string_view::npos || searched[closing] != searched[opening]) continue;
    if (closing > opening + 1) found.emplace_back(searched.substr(opening + 1, closing - opening - 1));
    at = closing;
  }
  return found;
}

}  // namespace qz

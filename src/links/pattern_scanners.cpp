#include "links/pattern_scanners.h"

namespace qz {
namespace {

constexpr ByteSet kValueTerminators{"> \t\n\v\f\r*"};

// Length of the attribute word (src, href, value, background) at `pos`, or 0. The four words
// begin with four different letters, so at most one of the alternatives can match here.
std::size_t attributeWordAt(std::string_view text, std::size_t pos) {
  std::string_view word;
  switch (lowerAscii(text[pos])) {
    case 's': word = "src"; break;
    case 'h': word = "href"; break;
    case 'v': word = "value"; break;
    case 'b': word = "background"; break;
    default: return 0;
  }
  return hasWordAt(text, pos, word) ? word.size() : 0;
}

}  // namespace

AttributePatternScanner::AttributePatternScanner(std::string_view text)
    : text_(text), terminators_(text, kValueTerminators) {}

// Every match holds an "=" right after its word and white space, and an "=" can belong to
// one candidate only: the word must end at the last byte before the "=" that is not white
// space, and the four words end in four different letters. Neither the word nor that white
// space can hold an "=", so the candidates of successive "=" start in text order, and jumping
// from "=" to "=" (a fast byte search) tries exactly the places the pattern could start at.
bool AttributePatternScanner::next(PatternMatch& match) {
  while (pos_ < text_.size()) {
    const std::size_t equals = text_.find('=', pos_);
    if (equals == std::string_view::npos) break;
    const std::size_t start = candidateBefore(equals);
    if (start != std::string_view::npos && start >= pos_ && matchAt(start, match)) return true;
    pos_ = equals + 1;
  }
  pos_ = text_.size();
  return false;
}

// The start of the one attribute word that the "=" at `equals` could follow, or npos.
std::size_t AttributePatternScanner::candidateBefore(std::size_t equals) const {
  std::size_t wordEnd = equals;
  while (wordEnd > 0 && kWhiteSpace.has(text_[wordEnd - 1])) --wordEnd;
  if (wordEnd == 0) return std::string_view::npos;
  std::string_view word;
  switch (lowerAscii(text_[wordEnd - 1])) {
    case 'c': word = "src"; break;
    case 'f': word = "href"; break;
    case 'e': word = "value"; break;
    case 'd': word = "background"; break;
    default: return std::string_view::npos;
  }
  if (wordEnd < word.size()) return std::string_view::npos;
  const std::size_t start = wordEnd - word.size();
  return hasWordAt(text_, start, word) ? start : std::string_view::npos;
}

// Each white-space run is read by at most the one candidate whose word or "=" stands right
// before it, and the terminator search reuses its answer, so a scan stays linear even when
// no terminator follows a long tail full of candidates.
bool AttributePatternScanner::matchAt(std::size_t start, PatternMatch& match) {
  const std::size_t wordLength = attributeWordAt(text_, start);
  if (wordLength == 0) return false;
  const std::size_t equals = skipWhiteSpace(text_, start + wordLength);
  if (equals >= text_.size() || text_[equals] != '=') return false;
  const std::size_t runStart = equals + 1;
  const std::size_t valueStart = skipWhiteSpace(text_, runStart);

  std::size_t terminator = terminators_.from(valueStart);
  TextSpan value{valueStart, terminator};
  if (terminator == std::string_view::npos) {
    // The lazy value found no terminator; the only choice left to give back is one
    // character of the white-space run after "=", which then ends an empty value.
    if (valueStart == runStart) return false;
    terminator = valueStart - 1;
    value = {terminator, terminator};
  }
  match.groups[0] = {start, terminator + 1};
  match.groups[1] = {start, start + wordLength};
  match.groups[2] = value;
  match.groupCount = 3;
  pos_ = terminator + 1;
  return true;
}

// A "(" without a ")" after it means no later "(" has one either: the scan ends there.
bool BracketPatternScanner::next(PatternMatch& match) {
  const std::size_t open = text_.find('(', pos_);
  const std::size_t close =
      open == std::string_view::npos ? open : text_.find(')', open + 1);
  if (close == std::string_view::npos) {
    pos_ = text_.size();
    return false;
  }
  match.groups[0] = {open, close + 1};
  match.groups[1] = {open + 1, close};
  match.groupCount = 2;
  pos_ = close + 1;
  return true;
}

}  // namespace qz

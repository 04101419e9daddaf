#pragma once
// Hand-written matchers for the extractor's two fixed patterns. A regular-expression engine
// with backtracking spends quadratic time on them: for every later candidate the lazy group
// runs again to the end of a text that holds no terminator, so a large page ending in an open
// attribute never finishes. These scanners give exactly the matches of the patterns (matched
// as Perl, ASCII case ignored, "." matching line breaks, non-overlapping, left to right) in
// one forward pass.
#include <cstddef>
#include <string_view>

#include "links/byte_scan.h"

namespace qz {

// A piece of the scanned text by byte positions, [begin, end).
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;

  std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }
};

// One match: group 0 is the whole match; groups 1.. are the capture groups of the pattern.
// Every group of these patterns takes part in every match.
struct PatternMatch {
  static constexpr int kMaxGroups = 3;
  TextSpan groups[kMaxGroups];
  int groupCount = 0;  // including group 0
};

// (src|href|value|background)\s*=\s*(.*?)[>\s*]
//
// At a position where one of the words starts, the word, a white-space run and "=" must
// follow. The greedy run of white space after "=" is taken whole, and the lazy value then
// ends at the first ">", "*" or white-space character after it; the terminator belongs to the
// match. When no terminator follows before the end of the text, the engine gives back one
// white-space character of that run and matches an empty value ended by it; with no
// white space after "=" there is no match at this position.
class AttributePatternScanner {
 public:
  explicit AttributePatternScanner(std::string_view text);
  // Fills `match` with the next match and returns true, or returns false at the end.
  bool next(PatternMatch& match);

 private:
  bool matchAt(std::size_t start, PatternMatch& match);
  std::size_t candidateBefore(std::size_t equals) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  NextByteFinder terminators_;
};

// \((.*?)\) : the text between a "(" and the next ")", across line breaks; not balanced.
class BracketPatternScanner {
 public:
  explicit BracketPatternScanner(std::string_view text) : text_(text) {}
  bool next(PatternMatch& match);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace qz

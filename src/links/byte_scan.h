#pragma once
// Small building blocks for the hand-written scanners of this room. Every scanner walks its
// text forwards and touches each byte a bounded number of times, so the cost of a scan grows
// with the length of the text and never with the number of places that could start a match.
#include <array>
#include <cstddef>
#include <string_view>

namespace qz {

// A set of byte values, looked up in one step.
class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view members) {
    for (char c : members) contains_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool has(char c) const { return contains_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> contains_{};
};

// The six ASCII white-space characters; no other byte (in particular no byte of a UTF-8
// character) is white space.
inline constexpr ByteSet kWhiteSpace{" \t\n\v\f\r"};

constexpr char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` holds the lower-case ASCII word `lowerWord` at `pos`, ASCII case ignored.
constexpr bool hasWordAt(std::string_view text, std::size_t pos, std::string_view lowerWord) {
  if (pos > text.size() || text.size() - pos < lowerWord.size()) return false;
  for (std::size_t i = 0; i < lowerWord.size(); ++i)
    if (lowerAscii(text[pos + i]) != lowerWord[i]) return false;
  return true;
}

// The first position at or after `pos` that is not white space (text.size() at the end).
constexpr std::size_t skipWhiteSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && kWhiteSpace.has(text[pos])) ++pos;
  return pos;
}

// Answers "where is the next byte of this set at or after pos". A scanner asks with
// positions that do not move backwards; the answer of the last search is kept and reused
// while it is still ahead, so every byte is examined at most once over a whole scan however
// many questions are asked. (Asking with an earlier position still gives the right answer;
// it merely searches again.)
class NextByteFinder {
 public:
  NextByteFinder(std::string_view text, const ByteSet& wanted) : text_(text), wanted_(wanted) {}

  std::size_t from(std::size_t pos) {
    const bool answerStillAhead = searched_ && pos >= searchedFrom_ && pos <= found_;
    if (answerStillAhead) return found_;
    searched_ = true;
    searchedFrom_ = pos;
    found_ = pos;
    while (found_ < text_.size() && !wanted_.has(text_[found_])) ++found_;
    if (found_ >= text_.size()) found_ = std::string_view::npos;
    return found_;
  }

 private:
  std::string_view text_;
  ByteSet wanted_;
  bool searched_ = false;
  std::size_t searchedFrom_ = 0;
  std::size_t found_ = 0;  // npos when nothing of the set follows searchedFrom_
};

}  // namespace qz

#pragma once
// What hints read of a body still arriving: the analysis of a whole body reads it only up to
// its first zero byte, and hints keep a bounded text, so both ends apply to each new piece.
#include <cstddef>
#include <string_view>

namespace qz {

// The part of `piece` to take in, given `taken` bytes taken before and at most `limit` in all.
// Sets `ended` once a zero byte or the limit is met: nothing after it is ever read.
inline std::string_view readablePiece(std::string_view piece, std::size_t taken, std::size_t limit,
                                      bool& ended) {
  const std::size_t zero = piece.find('\0');
  if (zero != std::string_view::npos) {
    piece = piece.substr(0, zero);
    ended = true;
  }
  const std::size_t room = taken < limit ? limit - taken : 0;
  if (piece.size() >= room) {
    piece = piece.substr(0, room);
    ended = true;
  }
  return piece;
}

}  // namespace qz

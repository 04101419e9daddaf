#pragma once
// The bounds every transfer of a capture runs within, so that a hostile or broken server can
// neither keep a capture running nor fill the disk: a time limit per transfer, a size limit per
// decoded body, and a cap on how far a compressed body may expand.
#include <cstddef>
#include <cstdint>

namespace qz {

struct TransferLimits {
  long maxSeconds = 1800;                         // whole transfer, redirects included
  std::int64_t maxBytes = std::int64_t{1} << 30;  // decoded body
  std::int64_t maxDecodedRatio = 200;             // decoded bytes per byte on the wire
};

// Below this many decoded bytes the ratio is not looked at: a small file of zeros may well
// compress a thousandfold, and it harms nobody.
inline constexpr std::int64_t kRatioCheckFloor = std::int64_t{1} << 20;

}  // namespace qz

#pragma once
// The bounds every transfer of a capture runs within, so that a hostile or broken server can
// neither keep a capture running nor fill the disk or the memory: a time limit per transfer and
// for opening its connection, a time without data after which a transfer counts as stalled, a size limit per decoded body, a
// cap on how far a compressed body may expand, and for a body that will be read into memory
// whole, the memory bound.
#include <cstddef>
#include <cstdint>

namespace qz {

// The most a body held in memory may have. Pages, stylesheets and scripts are far smaller; a
// hostile server streaming without end must not exhaust the memory of the capture. A longer
// body fails.
inline constexpr std::size_t kInMemoryBodyLimit = std::size_t{256} << 20;
inline constexpr const char* kInMemoryLimitReason = "超过内存中正文上限 256 MB";

struct TransferLimits {
  long maxSeconds = 1800;                         // whole transfer, redirects included
  long connectSeconds = 30;                       // until the connection is open
  long stallSeconds = 60;                         // without a single byte arriving
  std::int64_t maxBytes = std::int64_t{1} << 30;  // decoded body
  std::int64_t maxDecodedRatio = 200;             // decoded bytes per byte on the wire
  // Set for a body that will be read into memory whole (the page, a stylesheet or script that
  // is analysed): the transfer stops as soon as the body passes it, with kInMemoryLimitReason,
  // rather than running on to maxBytes for a body that could never be read. 0: not read so.
  std::int64_t inMemoryBytes = 0;
};

// Below this many decoded bytes the ratio is not looked at: a small file of zeros may well
// compress a thousandfold, and it harms nobody.
inline constexpr std::int64_t kRatioCheckFloor = std::int64_t{1} << 20;

}  // namespace qz

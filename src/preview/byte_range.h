#pragma once
// The one byte range a request may ask of a stored file ("Range: bytes=0-1023"), as video and
// audio elements ask to seek.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qz {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

enum class RangeAnswer { WholeFile, Part, Unsatisfiable };

// How to answer `rangeHeader` (nullopt: no header) for a file of `fileSize` bytes. A header
// that is not one well-formed "bytes=" range (several ranges, another unit, "5-2", garbage) is
// ignored and the whole file sent, as a server may; a range that starts at or beyond the end,
// or a suffix of zero bytes, is Unsatisfiable (416). An end past the file is cut to the file.
RangeAnswer answerRange(std::optional<std::string_view> rangeHeader, std::uint64_t fileSize,
                        ByteRange& part);

}  // namespace qz

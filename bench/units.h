// Byte and kibibyte counts as the benchmarks print them: mebibytes, as a double.
#pragma once

#include <cstdint>

namespace qzbench {

inline double mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Peak resident sizes come from getrusage and /proc in KiB.
inline double mebibytesFromKiB(long kibibytes) { return static_cast<double>(kibibytes) / 1024.0; }

}  // namespace qzbench

/*
 * Turns one Range header value into a byte span of a file of known size. answerRange trims blanks,
 * needs the exact, case-sensitive "bytes=" unit and refuses lists. It then reads either a suffix
 * "-N" or a "first-last" pair through decimal and clamps the end to the file.
 */
#include "preview/byte_range.h"

namespace qz {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only, at most 18 of them so the value never overflows; nothing otherwise.
std::optional<std::uint64_t> decimal(std::string_view digits) {
  // Eighteen digits stay below 10^18, well under 2^64. A longer run, even one of leading zeros, is
  // refused, and the whole file is sent.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

RangeAnswer answerRange(std::optional<std::string_view> rangeHeader, std::uint64_t fileSize,
                        ByteRange& part) {
  if (!rangeHeader) return RangeAnswer::WholeFile;
  std::string_view spec = trimmed(*rangeHeader);
  constexpr std::string_view kUnit = "bytes=";
  if (spec.substr(0, kUnit.size()) != kUnit) return RangeAnswer::WholeFile;
  spec = trimmed(spec.substr(kUnit.size()));
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos)
    return RangeAnswer::WholeFile;
  const std::string_view firstText = trimmed(spec.substr(0, dash));
  const std::string_view lastText = trimmed(spec.substr(dash + 1));
  if (firstText.empty()) {  // "-N": the last N bytes
    const std::optional<std::uint64_t> suffix = decimal(lastText);
    if (!suffix) return RangeAnswer::WholeFile;
    if (*suffix == 0 || fileSize == 0) return RangeAnswer::Unsatisfiable;
    // For a 1000-byte file, "-300" gives first 700 and length 300, while "-5000" is cut to the
    // whole file from 0.
    part.length = *suffix < fileSize ? *suffix : fileSize;
    part.first = fileSize - part.length;
    return RangeAnswer::Part;
  }
  const std::optional<std::uint64_t> first = decimal(firstText);
  const std::optional<std::uint64_t> last =
      lastText.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : decimal(lastText);
  if (!first || !last || *last < *first) return RangeAnswer::WholeFile;
  // This is checked before fileSize - 1 is formed, so an empty file never underflows it, and any
  // start on an empty file is Unsatisfiable.
  if (*first >= fileSize) return RangeAnswer::Unsatisfiable;
  const std::uint64_t end = *last < fileSize - 1 ? *last : fileSize - 1;
  part.first = *first;
  part.length = end - *first + 1;
  return RangeAnswer::Part;
}

}  // namespace qz

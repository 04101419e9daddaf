/*
 * Encodes a well-formed PagePicture as a PNG file in memory. encodePng builds the data in order:
 * the raw rows, each led by a filter byte of 0; those rows deflated with zlib; then the signature
 * followed by the IHDR, IDAT and IEND chunks. Any failure returns an empty string instead of a
 * partial file.
 */
#include "report/png_file.h"

#include <zlib.h>


namespace qz {
namespace {

void appendBigEndian(std::string& out, std::uint32_t value) {
  // PNG stores numbers most significant byte first, so 13 becomes 00 00 00 0D.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void appendChunk(std::string& out, const char (&type)[5], const std::string& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.append(type, 4);
  out += data;
  const auto* checked = reinterpret_cast<const Bytef*>(out.data() + typeAt);
  // The CRC covers the four type bytes and the data but not the length, which is why it starts at
  // typeAt.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), checked, static_cast<uInt>(4 + data.size()));
  appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Each row led by filter byte 0 (none): pages are large flat areas, which deflate handles well.
std::string filteredRows(const PagePicture& picture) {
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
  std::string rows;
  const auto height = static_cast<std::size_t>(picture.height);
  // Each row takes width × 4 bytes plus its one filter byte.
  rows.reserve((rowBytes + 1) * height);
  for (std::size_t y = 0; y < height; ++y) {
    rows.push_back('\0');
    rows.append(reinterpret_cast<const char*>(picture.rgba.data()) + y * rowBytes, rowBytes);
  }
  return rows;
}

std::string deflated(const std::string& bytes) {
  // compressBound gives the largest output zlib can need. The buffer is then cut down to the size
  // compress2 reports.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                6) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

}  // namespace

std::string encodePng(const PagePicture& picture) {
  // An empty or short pixel buffer gives no file rather than reading past the end.
  if (!picture.wellFormed()) return {};
  const std::string compressed = deflated(filteredRows(picture));
  if (compressed.empty()) return {};
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  appendBigEndian(header, static_cast<std::uint32_t>(picture.width));
  appendBigEndian(header, static_cast<std::uint32_t>(picture.height));
  header += std::string{'\x08', '\x06', '\0', '\0', '\0'};  // 8 bits, RGBA, deflate, no filter set, no interlace
  appendChunk(out, "IHDR", header);
  appendChunk(out, "IDAT", compressed);
  appendChunk(out, "IEND", {});
  return out;
}

}  // namespace qz

/*
 * Maps a file name to a content type by the text after its last dot, lowercased and searched
 * linearly in a fixed table. A name without a dot, or with an unlisted suffix, falls back to
 * application/octet-stream.
 */
#include "preview/content_types.h"

#include <array>
#include <utility>

#include "platform/text.h"

namespace qz {
namespace {

// Text types carry no charset except HTML: the copy keeps the bytes the site sent, and a page
// declares its own encoding in a <meta> tag that a header would override.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kTypes = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"xhtml", "application/xhtml+xml"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"cjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"xml", "application/xml"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"md", "text/markdown"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"apng", "image/apng"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"webm", "video/webm"},
    {"ogv", "video/ogg"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"wav", "audio/wav"},
    {"flac", "audio/flac"},
    {"vtt", "text/vtt"},
}};

}  // namespace

std::string contentTypeForName(std::string_view fileName) {
  // The last dot decides, so "lib.min.js" gives "js" and "site.tar.gz" gives "gz", which is
  // unlisted.
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Lowercasing first lets "LOGO.PNG" match the lowercase table entry, while a trailing dot leaves
  // an empty suffix that matches nothing.
  const std::string suffix = asciiLower(fileName.substr(dot + 1));
  for (const auto& [known, type] : kTypes)
    if (suffix == known) return std::string(type);
  return "application/octet-stream";
}

}  // namespace qz

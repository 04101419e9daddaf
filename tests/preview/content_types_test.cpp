/*
 * Checks that contentTypeForName picks a media type from the name's suffix whatever its letter
 * case, and falls back to application/octet-stream otherwise.
 */
#include "preview/content_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

TEST(ContentTypeForName, FollowsTheSuffixIgnoringCaseWithABinaryFallback) {
  struct Row {
    std::string name;
    std::string type;
  };
  // The last four rows take the binary fallback: a suffix with no entry, a name without a dot, and
  // a name ending in its dot.
  const std::vector<Row> rows = {
      {"app.js", "text/javascript"},       {"chunk.MJS", "text/javascript"},
      {"index.htm", "text/html"},          {"page.HTML", "text/html"},
      {"site.css", "text/css"},            {"data.json", "application/json"},
      {"app.webmanifest", "application/manifest+json"},
      {"module.wasm", "application/wasm"}, {"icon.svg", "image/svg+xml"},
      {"photo.JPG", "image/jpeg"},         {"image.webp", "image/webp"},
      {"font.woff2", "font/woff2"},        {"clip.mp4", "video/mp4"},
      {"clip.webm", "video/webm"},         {"sound.mp3", "audio/mpeg"},
      {"sound.ogg", "audio/ogg"},          {"captions.vtt", "text/vtt"},
      {"archive.tar.gz", "application/octet-stream"},
      {"no-suffix", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"page.php", "application/octet-stream"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(contentTypeForName(row.name), row.type);
  }
}

}  // namespace
}  // namespace qz

#pragma once
// The stored files by kind, as the report tables them: count and bytes per kind and the
// largest files. The kind comes from the file's suffix, the way a designer sorts a folder.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "store/capture_record.h"

namespace qz {

enum class FileKind { Page, Stylesheet, Script, Image, Font, Media, Other };
inline constexpr std::size_t kFileKindCount = 7;
inline constexpr std::size_t kLargestFilesShown = 10;

// By the suffix of the path's last piece, ASCII case ignored; a name without one is Other.
FileKind fileKindOf(const std::string& path);
// "网页", "样式表", …: how the report names a kind.
const char* fileKindName(FileKind kind);

struct KindFigures {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
};

struct FileSummary {
  std::array<KindFigures, kFileKindCount> byKind{};  // indexed by FileKind
  std::vector<StoredEntry> largest;                  // at most ten, largest first
};

// Ties in size keep the order the files were written in.
FileSummary summariseFiles(const std::vector<StoredEntry>& files);

}  // namespace qz

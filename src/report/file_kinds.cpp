/*
 * Sorts stored files into kinds by the suffix of their last path piece, and sums count and bytes
 * per kind for the report. fileKindOf lowercases the suffix and looks it up in a fixed table, and
 * anything not in the table is Other. summariseFiles uses it to fill one KindFigures per kind,
 * indexed by the enum's value. It also picks the largest files by partially sorting pointers, so
 * the files themselves are not moved.
 */
#include "report/file_kinds.h"

#include <algorithm>
#include <string_view>

namespace qz {
namespace {

struct SuffixKind {
  std::string_view suffix;
  FileKind kind;
};

// Matching is exact on the suffix after the last dot. "a.tar.gz" gives "gz", which is not listed,
// so it is Other.
constexpr SuffixKind kSuffixes[] = {
    {"html", FileKind::Page},        {"htm", FileKind::Page},        {"xhtml", FileKind::Page},
    {"shtml", FileKind::Page},       {"php", FileKind::Page},        {"asp", FileKind::Page},
    {"aspx", FileKind::Page},        {"jsp", FileKind::Page},        {"css", FileKind::Stylesheet},
    {"js", FileKind::Script},        {"mjs", FileKind::Script},      {"cjs", FileKind::Script},
    {"png", FileKind::Image},        {"jpg", FileKind::Image},       {"jpeg", FileKind::Image},
    {"gif", FileKind::Image},        {"webp", FileKind::Image},      {"svg", FileKind::Image},
    {"ico", FileKind::Image},        {"bmp", FileKind::Image},       {"avif", FileKind::Image},
    {"apng", FileKind::Image},       {"tif", FileKind::Image},       {"tiff", FileKind::Image},
    {"cur", FileKind::Image},        {"woff", FileKind::Font},       {"woff2", FileKind::Font},
    {"ttf", FileKind::Font},         {"otf", FileKind::Font},        {"eot", FileKind::Font},
    {"mp4", FileKind::Media},        {"webm", FileKind::Media},      {"ogg", FileKind::Media},
    {"ogv", FileKind::Media},        {"oga", FileKind::Media},       {"mp3", FileKind::Media},
    {"wav", FileKind::Media},        {"m4a", FileKind::Media},       {"m4v", FileKind::Media},
    {"mov", FileKind::Media},        {"aac", FileKind::Media},       {"flac", FileKind::Media},
    {"opus", FileKind::Media},       {"vtt", FileKind::Media},
};

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

FileKind fileKindOf(const std::string& path) {
  // When the path has no "/", rfind gives npos, and adding one wraps to 0, so the whole path is
  // the name.
  const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  // A name with no dot, or only a leading dot such as ".htaccess", is Other.
  if (dot == std::string_view::npos || dot == 0) return FileKind::Other;
  const std::string suffix = lowerAscii(name.substr(dot + 1));
  for (const SuffixKind& known : kSuffixes)
    if (known.suffix == suffix) return known.kind;
  return FileKind::Other;
}

const char* fileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::Page: return "网页";
    case FileKind::Stylesheet: return "样式表";
    case FileKind::Script: return "脚本";
    case FileKind::Image: return "图片";
    case FileKind::Font: return "字体";
    case FileKind::Media: return "音视频";
    case FileKind::Other: break;
  }
  return "其他";
}

FileSummary summariseFiles(const std::vector<StoredEntry>& files) {
  FileSummary summary;
  for (const StoredEntry& file : files) {
    // The kind's enum value is the index, so the array must have kFileKindCount entries in the
    // enum's order.
    KindFigures& figures = summary.byKind[static_cast<std::size_t>(fileKindOf(file.path))];
    ++figures.count;
    figures.bytes += file.bytes;
  }
  std::vector<const StoredEntry*> order;
  order.reserve(files.size());
  for (const StoredEntry& file : files) order.push_back(&file);
  const std::size_t shown = std::min(kLargestFilesShown, order.size());
  // Only the first `shown` places are sorted, largest first. The rest stay in no particular order.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                    [](const StoredEntry* a, const StoredEntry* b) {
                      if (a->bytes != b->bytes) return a->bytes > b->bytes;
                      // The pointers all point into one vector, so a lower address means an
                      // earlier entry, which keeps ties in list order.
                      return a < b;  // written earlier first
                    });
  for (std::size_t i = 0; i < shown; ++i) summary.largest.push_back(*order[i]);
  return summary;
}

}  // namespace qz

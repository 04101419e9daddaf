/*
 * Writes the benchmark sites as plain files and computes, by breadth-first search from a page, how
 * many reference hops each reachable file lies from it. The writers build the page text while
 * writing each material it names, folding every write result into one flag so a failure makes them
 * return false without stopping. dependencyDepths reads only .html, .htm and .css files up to 8
 * MiB, pulls addresses out with a text scan of a lowercased copy rather than a parser, turns them
 * into root-relative paths and keeps those that exist under root.
 */
#include "bench_sites.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <vector>

namespace qzbench {

namespace fs = std::filesystem;

namespace {

// Larger files read as empty, so their references are not followed.
constexpr std::uintmax_t kMaxScannedBytes = 8 * 1024 * 1024;

// Creates missing parent folders first; false when the file cannot be opened or fully written.
bool writeFile(const fs::path& file, const std::string& content) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The value starting at `at`: quoted with " or ', or bare up to a space, ">" or `stop`.
std::string valueAt(const std::string& text, std::size_t at, char stop) {
  while (at < text.size() && isSpace(text[at])) ++at;
  if (at >= text.size()) return {};
  // Quoted: everything up to the matching quote, spaces and '>' included; an unclosed quote gives
  // an empty value.
  if (text[at] == '"' || text[at] == '\'') {
    const auto end = text.find(text[at], at + 1);
    return end == std::string::npos ? std::string() : text.substr(at + 1, end - at - 1);
  }
  // Bare: in url(a.png) the stop ')' ends the value at a.png; with '\0' as stop only whitespace
  // and '>' end it.
  std::size_t end = at;
  while (end < text.size() && !isSpace(text[end]) && text[end] != '>' && text[end] != stop) ++end;
  return text.substr(at, end - at);
}

// Every address a page or stylesheet names, in order of appearance per kind.
std::vector<std::string> referencesIn(const std::string& text) {
  // Names are searched in the lowered copy so SRC= or Href= match, while values are cut from the
  // original at the same offsets, since tolower keeps the length, so their case is kept.
  const std::string lower = lowered(text);
  std::vector<std::string> found;
  for (const std::string name : {"src", "href", "background", "value", "data"}) {
    for (auto at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
      // The name must follow whitespace, so mysrc= or data-src= do not count as src; a name at the
      // very start of the text is skipped too.
      if (at == 0 || !isSpace(lower[at - 1])) continue;
      auto equals = at + name.size();
      while (equals < lower.size() && isSpace(lower[equals])) ++equals;
      // Spaces may sit between name and '=', as in src = "a.png"; without '=' the match is a plain
      // word.
      if (equals >= lower.size() || lower[equals] != '=') continue;
      found.push_back(valueAt(text, equals + 1, '\0'));
    }
  }
  for (auto at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 1))
    found.push_back(valueAt(text, at + 4, ')'));
  for (auto at = lower.find("@import"); at != std::string::npos; at = lower.find("@import", at + 1)) {
    // Only the quoted form is taken here, because @import url(...) is already found by the url(
    // scan.
    const auto start = lower.find_first_not_of(" \t\r\n", at + 7);
    if (start != std::string::npos && (text[start] == '"' || text[start] == '\''))
      found.push_back(valueAt(text, start, '\0'));
  }
  return found;
}

// The site path `reference` names from the file at site path `from`; empty when it leaves the
// site (another host, a scheme, or above the root).
std::string resolved(const std::string& from, std::string reference) {
  // Query and fragment are dropped, so img/a.png?v=2#x names img/a.png.
  reference = reference.substr(0, reference.find_first_of("?#"));
  // Any colon is taken as a scheme, such as http: or data:, and a leading // as another host.
  if (reference.empty() || reference.find(':') != std::string::npos ||
      reference.rfind("//", 0) == 0)
    return {};
  // A rooted reference starts from the site root, any other from the folder holding from.
  const fs::path base = reference.front() == '/' ? fs::path("/") : fs::path(from).parent_path();
  // From /css/fonts/faces/faces.css, ../../../fonts/quill-bold.woff joins to
  // /css/fonts/faces/../../../fonts/quill-bold.woff and normalises to /fonts/quill-bold.woff.
  const fs::path joined = (base / fs::path(reference).relative_path()).lexically_normal();
  const std::string path = joined.string();
  if (path.rfind("/..", 0) == 0 || path.empty() || path.front() != '/') return {};
  return path;
}

// The suffix is compared case-insensitively, so INDEX.HTM is read too.
bool scannable(const fs::path& file) {
  const std::string suffix = lowered(file.extension().string());
  return suffix == ".html" || suffix == ".htm" || suffix == ".css";
}

// Missing, unreadable or oversized files give an empty string, which the caller treats as naming
// nothing.
std::string readBounded(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error || size > kMaxScannedBytes) return {};
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Every image holds the same 400 bytes; the page is written last and the result is false if any
// write failed.
bool writeGeneratedSite(const fs::path& root, const GeneratedSiteShape& shape) {
  const std::string picture(400, 'p');
  bool written = true;
  std::string page = "<html><head>\n";
  for (int s = 0; s < shape.stylesheets; ++s) {
    page += "<link rel=\"stylesheet\" href=\"css/s" + std::to_string(s) + ".css\">\n";
    std::string sheet;
    for (int i = 0; i < shape.imagesPerStylesheet; ++i) {
      const std::string name = "bg" + std::to_string(s) + "_" + std::to_string(i) + ".png";
      // From css/ the rule climbs to img/, so stylesheet 0, image 2 names ../img/bg0_2.png, which
      // resolves to /img/bg0_2.png.
      sheet += ".c" + std::to_string(i) + " { background: url(../img/" + name + "); }\n";
      written &= writeFile(root / "img" / name, picture);
    }
    written &= writeFile(root / "css" / ("s" + std::to_string(s) + ".css"), sheet);
  }
  page += "</head><body>\n";
  // Each stylesheet counts as a material together with its images; with the defaults, 2000 - 20 *
  // (1 + 5) = 1880 GIFs are named by the page. A negative result names none.
  const int pageImages = shape.materials - shape.stylesheets * (1 + shape.imagesPerStylesheet);
  for (int i = 0; i < pageImages; ++i) {
    const std::string name = "i" + std::to_string(i) + ".gif";
    page += "<img src=\"img/" + name + "\" >\n";
    written &= writeFile(root / "img" / name, picture);
  }
  page += "</body></html>\n";
  return writeFile(root / "index.html", page) && written;
}

// Only s0.css opens the @import chain; images get classes .s<s>-<i>, and the page uses only s0-0.
bool writeStylesheetVariant(const fs::path& root, const StylesheetVariantShape& shape) {
  const std::string picture(600, 'q');
  bool written = true;
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n";
  for (int s = 0; s < shape.stylesheets; ++s) {
    page += "<link rel=\"stylesheet\" href=\"css/s" + std::to_string(s) + ".css\">\n";
    // @import must come before the rules of a stylesheet.
    std::string sheet = s == 0 ? "@import url(\"fonts/family.css\");\n" : "";
    for (int i = 0; i < shape.imagesPerStylesheet; ++i) {
      const std::string name = "s" + std::to_string(s) + "_" + std::to_string(i) + ".png";
      sheet += ".s" + std::to_string(s) + "-" + std::to_string(i) +
               " { background-image: url(../img/" + name + "); }\n";
      written &= writeFile(root / "img" / name, picture);
    }
    written &= writeFile(root / "css" / ("s" + std::to_string(s) + ".css"), sheet);
  }
  // family.css imports faces/faces.css relative to css/fonts, and faces.css climbs three folders
  // to /fonts, so fonts get depth 5: page 1, s0.css 2, family.css 3, faces.css 4, fonts 5.
  written &= writeFile(root / "css/fonts/family.css",
                       "@import url(faces/faces.css);\nbody { font-family: Quill, serif; }\n");
  written &= writeFile(
      root / "css/fonts/faces/faces.css",
      "@font-face { font-family: Quill; font-weight: 400;\n"
      "  src: url(../../../fonts/quill-regular.woff2) format(\"woff2\"),\n"
      "       url(../../../fonts/quill-regular.woff) format(\"woff\"); }\n"
      "@font-face { font-family: Quill; font-weight: 700;\n"
      "  src: url(../../../fonts/quill-bold.woff2) format(\"woff2\"),\n"
      "       url(../../../fonts/quill-bold.woff) format(\"woff\"); }\n");
  // All four font files are 20000 bytes; both the woff2 and woff of each weight exist, since
  // faces.css names both.
  const std::string font(20000, 'f');
  for (const char* name : {"quill-regular.woff2", "quill-regular.woff", "quill-bold.woff2", "quill-bold.woff"})
    written &= writeFile(root / "fonts" / name, font);
  page += "</head><body><p class=\"s0-0\">Stylesheets naming images, fonts three stylesheets deep.</p>\n";
  page += "</body></html>\n";
  return writeFile(root / "index.html", page) && written;
}

// Stops at the first failed write, since && short-circuits; script src, link href and both img src
// are found, so the four materials get depth 2.
bool writeFiveFilePage(const fs::path& root) {
  return writeFile(root / "index.html",
                   "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Five files</title>\n"
                   "<link rel=\"stylesheet\" href=\"style.css\">\n<script src=\"app.js\"></script>\n"
                   "</head><body><img src=\"a.png\"><img src=\"b.gif\"></body></html>\n") &&
         writeFile(root / "style.css", "body { margin: 0; color: #222; }\n") &&
         writeFile(root / "app.js", "var started = true;\n") &&
         writeFile(root / "a.png", std::string(2000, 'a')) &&
         writeFile(root / "b.gif", std::string(1000, 'b'));
}

// Breadth-first, a file's depth is fixed when first found, so it is the fewest hops: an image
// named by both the page and a stylesheet gets 2.
std::map<std::string, int> dependencyDepths(const fs::path& root, const std::string& page) {
  std::map<std::string, int> depths;
  std::deque<std::string> waiting;
  std::error_code error;
  // A page that is not a regular file under root gives an empty map.
  if (!fs::is_regular_file(root / fs::path(page).relative_path(), error)) return depths;
  depths[page] = 1;
  waiting.push_back(page);
  while (!waiting.empty()) {
    const std::string path = waiting.front();
    waiting.pop_front();
    const fs::path file = root / fs::path(path).relative_path();
    // Files such as images keep their depth but name nothing further.
    if (!scannable(file)) continue;
    for (const std::string& reference : referencesIn(readBounded(file))) {
      const std::string named = resolved(path, reference);
      // Paths already given a depth are skipped, which also ends cycles such as two stylesheets
      // importing each other.
      if (named.empty() || depths.count(named)) continue;
      // References to missing files get no depth and are not queued.
      if (!fs::is_regular_file(root / fs::path(named).relative_path(), error)) continue;
      depths[named] = depths[path] + 1;
      waiting.push_back(named);
    }
  }
  return depths;
}

}  // namespace qzbench

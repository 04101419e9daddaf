// The sites the benchmarks serve, written into a folder, and the dependency depth of every
// file of a site as seen from its page (page 1, what the page names 2, what those name 3, ...).
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace qzbench {

// A page with `materials` materials: a layer of stylesheets, each naming images, and the
// rest images named by the page itself.
struct GeneratedSiteShape {
  int materials = 2000;
  int stylesheets = 20;
  int imagesPerStylesheet = 5;
};
bool writeGeneratedSite(const std::filesystem::path& root, const GeneratedSiteShape& shape);

// One page naming `stylesheets` stylesheets of `imagesPerStylesheet` images each; the first
// stylesheet imports a stylesheet that imports the one declaring the fonts, so the fonts sit
// three stylesheets deep (page -> css -> @import css -> @import css -> font).
struct StylesheetVariantShape {
  int stylesheets = 10;
  int imagesPerStylesheet = 20;
};
bool writeStylesheetVariant(const std::filesystem::path& root, const StylesheetVariantShape& shape);

// A page with four materials (a stylesheet, a script, two images): five files in all.
bool writeFiveFilePage(const std::filesystem::path& root);

// Path (as requested, with a leading "/") -> dependency depth, for every file under `root`
// reachable from `page` through the references of pages and stylesheets: src/href/background/
// value/data attributes, url(...) and @import. Files that do not exist are left out.
std::map<std::string, int> dependencyDepths(const std::filesystem::path& root, const std::string& page);

}  // namespace qzbench

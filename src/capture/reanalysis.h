#pragma once
// After the page's own materials, every stylesheet and script the batches met is fetched
// again and searched for the materials it names (background images, imports, script paths).
// What those batches meet is analysed in turn, in at most three nested passes per phase,
// which also ends cycles such as a stylesheet importing itself.
#include <cstddef>
#include <string>
#include <unordered_map>

#include "links/resource_list.h"
#include "store/capture_record.h"

namespace qz {

inline constexpr int kNestedPasses = 3;

// What one stylesheet or script names, as its analysis extracts it from the whole text:
// for a stylesheet the bracket pattern's entries, the attribute pattern's and the @import
// strings; for a script its attribute entries, the modules against the script and those
// against the page.
struct NamedInFile {
  ResourceList first, second, third;
};

// The extractions the run-ahead already made, kept for the analysis so that it does not scan
// the same text again: the same function of the same bytes gives the same lists. Kept by
// requestKey (one request, one body, however the address is spelled), and only up to
// kKeptExtractionBytes of entries in all; whatever is not kept is extracted again.
class KnownExtractions {
 public:
  void keep(const std::string& address, NamedInFile named);
  // The lists kept for `address`, handed over (they are used once); false when none.
  bool take(const std::string& address, NamedInFile& named);

 private:
  std::unordered_map<std::string, NamedInFile> kept_;
  std::size_t bytes_ = 0;
};

inline constexpr std::size_t kKeptExtractionBytes = std::size_t{8} << 20;

// Stylesheets: materials resolve against the stylesheet's own directory.
void reanalyseStylesheets(StoreContext& context, KnownExtractions* known = nullptr);
// Scripts: backslashes are deleted first (escaped slashes in strings), and materials resolve
// against the page's directory, where the script runs. Then the modules and workers the
// script loads, one more batch with its own count line when it has entries: module
// specifiers resolve against the script's own address, workers against the page's
// directory. Modules met this way are scripts too, analysed in the next pass.
void reanalyseScripts(StoreContext& context, const std::string& workingAddress,
                      KnownExtractions* known = nullptr);

// The count line of the batch of modules and workers: "一共有 N" + this.
inline constexpr const char* kModuleCountSuffix = " 个模块和工作线程脚本需要被下载";

// What a stylesheet's text names: the bracket pattern's entries, the attribute pattern's, and
// the plain strings of `@import "x.css"` (which name no brackets and no attribute).
void extractFromStylesheet(const std::string& text, ResourceList& bracketed,
                           ResourceList& attributes, ResourceList& imports);
// What a script's text names, backslashes deleted first. An attribute word in the script's
// code ("radioValue = input.value === …") assigns an expression, and only a string written
// there can be an address: an unquoted value with a "." there (which a batch would take for
// a file) is dropped; one without is kept, as a batch skips it anyway. The same words in a
// string, a template literal or a comment are markup the script writes ('<img src=a.png>') and
// keep whatever value they have.
void extractFromScript(const std::string& text, ResourceList& attributes);
// The modules and workers a script's text loads: those resolved against the script's own
// address, and those resolved against the page.
void extractModulesFromScript(const std::string& text, ResourceList& againstScript,
                              ResourceList& againstPage);

// The body of an address for analysis: the one fetched this capture, up to its first zero
// byte; the empty text when that fetch failed.
std::string analysedText(StoreContext& context, const std::string& address);

}  // namespace qz

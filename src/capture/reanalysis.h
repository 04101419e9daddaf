#pragma once
// After the page's own materials, every stylesheet and script the batches met is fetched
// again and searched for the materials it names (background images, imports, script paths).
// What those batches meet is analysed in turn, in at most three nested passes per phase,
// which also ends cycles such as a stylesheet importing itself.
#include <string>

#include "links/resource_list.h"
#include "store/capture_record.h"

namespace qz {

inline constexpr int kNestedPasses = 3;

// Stylesheets: materials resolve against the stylesheet's own directory.
void reanalyseStylesheets(StoreContext& context);
// Scripts: backslashes are deleted first (escaped slashes in strings), and materials resolve
// against the page's directory, where the script runs.
void reanalyseScripts(StoreContext& context, const std::string& workingAddress);

// What a stylesheet's text names: the bracket pattern's entries, the attribute pattern's, and
// the plain strings of `@import "x.css"` (which name no brackets and no attribute).
void extractFromStylesheet(const std::string& text, ResourceList& bracketed,
                           ResourceList& attributes, ResourceList& imports);
// What a script's text names, backslashes deleted first.
void extractFromScript(const std::string& text, ResourceList& attributes);

// The body of an address for analysis: the one fetched this capture, up to its first zero
// byte; the empty text when that fetch failed.
std::string analysedText(StoreContext& context, const std::string& address);

}  // namespace qz

#pragma once
// Finds material addresses in a text by regular expression. It only extracts: nothing is
// resolved, filtered or de-duplicated here; the batch download does that.
#include <functional>
#include <string>
#include <string_view>

#include "links/pattern_scanners.h"
#include "links/resource_list.h"

namespace qz {

// The value after src=, href=, value= or background= (group 2). The lazy group ends at the
// first ">", white-space character or "*"; the words may stand inside longer names (datasrc).
inline constexpr const char* kAttributePattern = R"((src|href|value|background)\s*=\s*(.*?)[>\s*])";
// The text between "(" and the next ")" (group 1), as in url(...) of stylesheets.
inline constexpr const char* kBracketPattern = R"(\((.*?)\))";

// Decides whether the entry of one match is kept.
using MatchFilter = std::function<bool(const PatternMatch& match)>;

struct LinkExtractor {
  // The text of capture group `group` of every non-overlapping match of `pattern` in `text`
  // (up to its first zero byte), left to right. From each entry
  // every occurrence of strip1, then strip2, then strip3 is deleted (ASCII case ignored); an
  // empty strip text removes nothing. Empty entries are kept. The pattern is Perl syntax,
  // matched ignoring ASCII case, with "." matching line breaks and "\s" meaning the six ASCII
  // white-space characters. A pattern that does not compile finds nothing.
  //
  // kAttributePattern and kBracketPattern are matched by linear scanners that give exactly
  // the engine's matches, and keep going on long hostile texts where the engine would spend
  // seconds per MiB and then give up at its complexity limit. Any other pattern goes through
  // the regular-expression engine (Boost.Regex, classic locale).
  // One difference is deliberate: with kAttributePattern, a quoted value whose closing quote
  // is followed by "/" and the terminating ">" (<img src="logo.svg"/>) loses that slash
  // before the strip texts are applied; the slash closes the tag and is no part of the address.
  static ResourceList extract(std::string_view text, const std::string& pattern, int group,
                              std::string_view strip1 = {}, std::string_view strip2 = {},
                              std::string_view strip3 = {});

  // What extract(text, kAttributePattern, 2, strip1, strip2, strip3) gives, less the entries
  // of the matches `keep` refuses. `keep` sees each match by its places in `text`.
  static ResourceList extractAttributeValues(std::string_view text, const MatchFilter& keep,
                                             std::string_view strip1 = {},
                                             std::string_view strip2 = {},
                                             std::string_view strip3 = {});
};

}  // namespace qz

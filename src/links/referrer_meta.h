#pragma once
// The referrer policy a page sets for its own requests with <meta name="referrer"
// content="…">, read from the page's head the way a browser's tokenizer reads a tag's
// attributes (quoted or not, names in any case, the first of a repeated attribute counting).
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The part of the page that is its head: up to the first "</head" or "<body" (ASCII case
// ignored), or the whole text when neither is in it yet.
std::string_view headOf(std::string_view page);
// True when `page` (the beginning of one, as it arrives) reaches past its head.
bool headIsOver(std::string_view page);

// The content of each <meta name="referrer"> in the page's head, in page order; the last one
// a browser understands is the policy.
std::vector<std::string> referrerMetaContents(std::string_view page);

}  // namespace qz

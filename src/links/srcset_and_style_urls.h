#pragma once
// Two further kinds of material addresses a page names outside src=/href= values: the
// candidates of responsive images (srcset) and the url(...) references of its style sheets
// and style attributes. Like the pattern extraction, these only find: entries are exactly as
// written (relative or absolute, entities not decoded), duplicates kept, in document order;
// the batch download resolves and filters them. Both scan the text once, forwards, and end
// it at its first zero byte, like the pattern extraction.
#include <string_view>

#include "links/resource_list.h"

namespace qz {

// Candidates of every attribute whose name ends in "srcset", ASCII case ignored (srcset,
// imagesrcset, data-srcset; the name may be preceded by anything, as in datasrc for the
// attribute pattern). White space may stand around the "=". The value is
//   - double-quoted: up to the next double quote;
//   - single-quoted: up to the next single quote;
//   - unquoted: up to the next white space or ">".
// A value whose closing quote (or, unquoted, whose end) never comes gives nothing.
// The value is split at every comma; each piece has its leading white space skipped and
// its address runs to the next white space (what follows, "1x" or "480w", is a descriptor
// and dropped). Empty addresses are dropped. "White space" is the six ASCII white-space
// characters; line breaks inside a quoted value are white space like any other.
ResourceList extractSrcsetCandidates(std::string_view text);

// The address of every url(...) of the text, "url" in any ASCII case and not the end of a
// longer name (createObjectURL(blob) is no reference). White space inside the brackets
// around the address is removed, and so is one pair of matching quotes around it:
//   - url( "a b.png" ) and url('a)b.png') give a b.png and a)b.png: a quoted address runs
//     to its closing quote, which must stand on the same line and be followed (after
//     optional white space) by ")"; otherwise that url( gives nothing;
//   - url( a.png ) gives a.png: an unquoted address runs to the next ")".
// Empty addresses (url(), url("")) are dropped, and a url( never closed gives nothing.
ResourceList extractStyleUrls(std::string_view text);

// The address of every `@import "x.css"` / `@import 'x.css'` (ASCII case ignored, white space
// after "@import" skipped): the text up to the matching quote on the same line. The url(...)
// form is left to extractStyleUrls and the bracket pattern; an unclosed string gives nothing.
ResourceList extractImportStrings(std::string_view text);

}  // namespace qz

#pragma once
// Entries found by pattern in page, stylesheet and script text are often pieces of code: a
// minified bundle yields "+relPath+search/mag.svg" from '<img src="'+relPath+'search/mag.svg">',
// a stylesheet yields "100vh - 3.5rem" from calc(100vh - 3.5rem) and ".show" from :not(.show).
// Each such entry, requested, is one more failed transfer and one more error in the summary.
// This tells them from addresses by their shape alone, with no request.
#include <string_view>

namespace qz {

// True when `reference` (an entry as found in text, its quotes removed and cut before its
// first "?" and "#", which is what gets resolved) cannot be an address an author wrote for a
// browser. The rule, in three parts:
//
// 1. Characters a browser's address parser does not take as written. Outside the host of an
//    absolute or protocol-relative ("//[::1]:8/a.png") address, these never stand in an address that works as written: "\" (which the
//    parser turns into "/"; in page text it is an escape), "^", "`", "{", "}", "|", "<", ">",
//    '"', "[" and "]"; a "%" not followed by two hex digits (the parser leaves it, the server
//    reads garbage). A space is percent-encoded and stays an address ("my photo.jpg"), except
//    where it shows an expression: a space next to another space or next to an operator sign
//    (+ - * / = < > ! & | ? % ^ ~), as in "100% - 3.5rem" or "a || b".
// 2. Script code that survives the removal of quotes: a concatenation, which leaves a "+" at
//    the start of the entry or of one of its path pieces ("+relPath+search/x.svg",
//    "img/+n+.png"); a member access cut at "?" or "#", which leaves a name ending in "."
//    ("this.#private" gives "this."). "==", "!=" and "&&" stand in real addresses (base64
//    pieces: "a==b.gif") and say nothing alone.
// 3. Style code from the bracket pattern: a class selector (a "." followed by a letter, with
//    no "/" anywhere: ".show"; relative addresses begin with "./" or "../"), also after a
//    space ("body.dark .sidebar", from :is(body.dark .sidebar)), and a number with an
//    optional sign and unit ("1.02", "0.75rem", ".5em", "-0.5rem").
//
// Everything else stays, however odd: non-ASCII names, "+" inside a name ("c++/x.png"), "@",
// "!", "=", "~", and dot pieces.
bool cannotBeAddress(std::string_view reference);

}  // namespace qz

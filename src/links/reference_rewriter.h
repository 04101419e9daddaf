#pragma once
// Rewrites the references of a stored page or stylesheet so that the stored copy opens from
// disk showing the files the capture stored. These are pure text functions: the caller says,
// through a lookup, which absolute addresses have a local file and what text points at it.
//
// Every byte that is not part of a rewritten reference is passed on unchanged; with a lookup
// that never answers, the output is exactly the input. The work is one forward pass over the
// text, and unchanged runs are handed to the output as views into the input, never copied.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace qz {

// The text to put in place of a reference whose resolved address (query and fragment cut) is
// `absoluteAddress`, or nothing to leave the reference exactly as it is. The answer is written
// as it is (a "#fragment" of the original follows it), so it must already be fit for a URL:
// relativeReference gives such a text.
using LocalReferenceLookup =
    std::function<std::optional<std::string>(const std::string& absoluteAddress)>;
// The rewritten text goes to a TextOutput (platform/text.h) in pieces, in order. A piece
// lives only during the call: keep a copy, not the view.

// The page's references are the values of the attributes src, href, background, poster, data,
// value and of any attribute whose name ends in "src" or "href" (data-src, lowsrc, xlink:href);
// each candidate address of an attribute whose name ends in "srcset"; each url(...) of a
// style attribute; and the url(...) and @import references of <style> elements. Script
// content, comments and the text of <textarea>, <title> and the like are left alone.
// A reference is the value without the white space around it, cut at "?" and "#" and resolved
// with resolveAddress against the page's base: the address of its first <base href> (see
// baseHrefOf) resolved against the page address, or else the page address. A reference with
// a query is first looked up with its query (resolved, fragment cut), since a stored page may
// stand for that address; only then without. One that is only a fragment, or empty, names the
// page (or its base) and stays; one that is only a query stays unless the lookup answers it. The href of a <base>
// element is never rewritten; the lookup's answers are read by the browser against the base
// as stored, so a caller builds them relative to the base's local folder. A srcset candidate's address runs to white space,
// as a browser reads it ("a.png,b.png 2x" is one address). A value whose quote is never closed
// stays as it is.
// What becomes of the href of a link (<a>, <area>) the lookup does not answer: it stays as it
// is, or, when it is a relative http(s) reference, it becomes its absolute address (query and
// fragment kept), so that a copy on disk still leads to that page on its site. References
// with a scheme of their own ("mailto:", "javascript:"), only a fragment, or already absolute
// stay. Only when the lookup is given.
enum class LinksNotStored { Kept, MadeAbsolute };
void rewritePageReferences(std::string_view page, const std::string& pageAddress,
                           const LocalReferenceLookup& lookup, const TextOutput& output,
                           LinksNotStored linksNotStored = LinksNotStored::Kept);

// The href of the page's first <base> element that has one, found as the browser finds it
// (not in comments, scripts or text elements), without the white space around it and the
// tabs and line breaks within it; nothing when no <base> has an href.
std::optional<std::string> baseHrefOf(std::string_view page);

// The url(...) and @import "..." references of a stylesheet, outside comments and other
// strings. They are resolved against the directory of the stylesheet's address (directoryOf),
// the base the capture used when it fetched the stylesheet's materials.
void rewriteStylesheetReferences(std::string_view css, const std::string& stylesheetAddress,
                                 const LocalReferenceLookup& lookup, const TextOutput& output);

// The same, collecting the pieces into one text.
std::string rewritePageReferences(std::string_view page, const std::string& pageAddress,
                                  const LocalReferenceLookup& lookup);
std::string rewriteStylesheetReferences(std::string_view css,
                                        const std::string& stylesheetAddress,
                                        const LocalReferenceLookup& lookup);

// The relative reference from a local folder to a local file, both absolute paths inside one
// capture folder: fromFolder "/c/h/docs/guide/" to "/c/h/img/a b.png" gives
// "../../img/a%20b.png". The folder is taken as a folder whether or not it ends in "/";
// doubled separators count as one. Each piece is percent-encoded where a browser would
// misread it in a URL, in HTML or in CSS: '%', '#', '?', space, quotes, '<', '>', '\\', '(',
// ')', ',', '&', control bytes and bytes that are not part of well-formed UTF-8. Other bytes,
// UTF-8 characters included, stay as they are. When the first piece would read as a scheme
// (it holds a ':'), "./" is put in front.
std::string relativeReference(const std::string& fromFolder, const std::string& toFile);

}  // namespace qz

#pragma once
// Two things of a page that only its elements tell, read the way a browser's tokenizer reads
// tags: the address every relative reference of the page is resolved from (<base href>), and
// the code of the scripts written into the page. Tags inside comments and inside the text of
// <script> and <style> elements are not elements, so they are passed over. One forward pass.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The href of the first <base> element that has an href attribute (later ones do not count,
// nor does a <base> without href), with the white space around it removed; nothing when the
// page has none. Attribute names are matched ignoring ASCII case; the value is as written
// (character references are not decoded).
std::optional<std::string> firstBaseHref(std::string_view page);

// The text of every <script> element written into the page that a browser runs as
// JavaScript: no src attribute, and a type that is absent, empty, "module" or a JavaScript
// type (one that names javascript, ecmascript, jscript or livescript). A script that is not
// closed runs to the end of the page. The views point into `page`.
std::vector<std::string_view> inlineScriptTexts(std::string_view page);

}  // namespace qz

#pragma once
// The code of the scripts written into a page, read the way a browser's tokenizer reads tags:
// tags inside comments and inside the text of <script> and <style> elements are not elements,
// so they are passed over. One forward pass. (The page's <base href> is read by baseHrefOf,
// beside the rewriter that must agree with it.)
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The text of every <script> element written into the page that a browser runs as
// JavaScript: no src attribute, and a type that is absent, empty, "module" or a JavaScript
// type (one that names javascript, ecmascript, jscript or livescript). A script that is not
// closed runs to the end of the page. The views point into `page`.
std::vector<std::string_view> inlineScriptTexts(std::string_view page);

}  // namespace qz

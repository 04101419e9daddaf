#pragma once
// The files a script loads as code of its own: the modules it imports and the scripts it
// starts as workers. A module graph or a worker is invisible to the attribute pattern (no
// "src=" stands in `import "./x.js"`), so scripts are read once more for these forms:
//
//   import x from "./a.js"   import {a as b} from '../b.mjs'   import * as n from "./n.js"
//   import "./side.js"       export * from "./c.js"            export {a} from "./d.js"
//   import("./lazy.js")      import(`./lazy.js`)               (string or plain template)
//   new Worker("w.js")       new SharedWorker("w.js")          importScripts("a.js", "b.js")
//   navigator.serviceWorker.register("/sw.js")
//   new URL("./w.js", import.meta.url)       (alone, or as the argument of new Worker)
//
// A browser resolves these against two different bases, and each reference says which:
//   - the script itself: import and export specifiers, import(), importScripts (called inside
//     a worker, whose base is its own script) and new URL(…, import.meta.url);
//   - the document: a plain string given to new Worker, new SharedWorker or
//     serviceWorker.register, like any address a script hands to the page.
// Import specifiers that are not addresses ("react", "lodash/x": bare names an import map or
// a bundler resolves) are left out; only "./", "../", "/" and http(s):// ones are addresses.
// The other forms take any string as an address, except one with a scheme other than http(s)
// (data:, blob:).
//
// The scan is one forward pass that tells code from comments, strings, template literals and
// regular-expression literals well enough to find these forms in hand-written and minified
// scripts: words inside strings and comments are never read as code, and a word must stand
// alone ("reimport(" or "x.import(" is no import). Every byte is looked at a bounded number of
// times, so the cost grows with the length of the text alone. A string that contains a
// backslash escape is not taken (bundles never write an address that way).
#include <string>
#include <string_view>
#include <vector>

#include "links/resource_list.h"

namespace qz {

enum class ReferenceBase { Script, Document };

struct ScriptReference {
  std::string address;  // as written between the quotes
  ReferenceBase base = ReferenceBase::Script;

  bool operator==(const ScriptReference&) const = default;
};

// Every module and worker reference of a script's text, in text order; the text ends at its
// first zero byte.
std::vector<ScriptReference> extractModuleReferences(std::string_view scriptText);

// The references of `found` whose base is `base`, as a list for a batch.
ResourceList referencesWithBase(const std::vector<ScriptReference>& found, ReferenceBase base);

}  // namespace qz

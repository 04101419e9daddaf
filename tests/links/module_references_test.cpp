/*
 * Tests extractModuleReferences, which scans JavaScript text for forms that load another file and
 * returns each address with the base it resolves against. The forms are static and dynamic
 * imports, re-exports, workers, new URL with import.meta.url, importScripts and service-worker
 * registration. The tables fix which forms count and which look-alikes give nothing. They also
 * check that strings, templates, comments and regular expressions are skipped as units rather than
 * searched. A hostile-input test checks that repeated pathological text still ends and leaves
 * later code readable, and a last test splits results by base with referencesWithBase.
 */
#include "links/module_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

// Short names for the two bases so rows fit one line. Per the tables, these take the script's
// address as base: imports, importScripts, and new URL with import.meta.url. Worker, SharedWorker
// and serviceWorker.register take the document's address.
constexpr ReferenceBase kScript = ReferenceBase::Script;
constexpr ReferenceBase kDocument = ReferenceBase::Document;

// One row: label and text go into the failure trace, and expected lists every reference in the
// order extraction must return them, address and base compared together.
struct Case {
  std::string label;
  std::string text;
  std::vector<ScriptReference> expected;
};

// The trace carries the scanned text beside the label, so a failing row shows its input without
// looking it up.
void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + ": " + c.text);
    EXPECT_EQ(extractModuleReferences(c.text), c.expected);
  }
}

// Each row's text holds one loading form (the text-order row holds four). The expected address is
// the literal's content without quotes, backticks or trailing options.
TEST(ModuleReferences, EveryFormThatLoadsAFile) {
  // In "worker from a new URL" the address comes from the inner new URL against import.meta.url,
  // so its base is the script, unlike a plain Worker string whose base is the document. In "import
  // scripts up to a computed argument" only the literal before the computed one is kept.
  expectAll({
      {"default import", R"(import x from "./a.js";)", {{"./a.js", kScript}}},
      {"named imports, single quotes", "import {a,b} from '../b.mjs'", {{"../b.mjs", kScript}}},
      {"namespace import", R"(import * as n from "/lib/n.js")", {{"/lib/n.js", kScript}}},
      {"default and named", R"(import d, {e as f} from "./d.js")", {{"./d.js", kScript}}},
      {"quoted export name", R"(import {"a-b" as c} from "./q.js")", {{"./q.js", kScript}}},
      {"side effect only", R"(import "./side.js";)", {{"./side.js", kScript}}},
      {"re-export all", R"(export * from "./c.js";)", {{"./c.js", kScript}}},
      {"re-export as namespace", R"(export * as ns from "./ns.js")", {{"./ns.js", kScript}}},
      {"re-export some", R"(export { a, b as c } from "./e.js")", {{"./e.js", kScript}}},
      {"dynamic import", R"(const m = await import("./lazy.js");)", {{"./lazy.js", kScript}}},
      {"dynamic import, template", "import(`./t.js`).then(go)", {{"./t.js", kScript}}},
      {"bundler comment in a dynamic import",
       R"(import(/* webpackChunkName: "x" */ "./x.js"))", {{"./x.js", kScript}}},
      {"dynamic import with options", R"(import("./d.json", {with: {type: "json"}}))",
       {{"./d.json", kScript}}},
      {"absolute address", R"(import x from "https://cdn.example/x.js")",
       {{"https://cdn.example/x.js", kScript}}},
      {"protocol-relative", R"(import x from "//cdn.example/x.js")",
       {{"//cdn.example/x.js", kScript}}},
      {"worker", R"(const w = new Worker("w.js");)", {{"w.js", kDocument}}},
      {"module worker", R"(new Worker("./w.js", {type: "module"}))", {{"./w.js", kDocument}}},
      {"shared worker", R"(new SharedWorker('/shared.js'))", {{"/shared.js", kDocument}}},
      {"worker from a new URL", R"(new Worker(new URL("./w.js", import.meta.url)))",
       {{"./w.js", kScript}}},
      {"asset from a new URL", R"(img.src = new URL('./logo.png', import.meta.url).href)",
       {{"./logo.png", kScript}}},
      {"import scripts", R"(importScripts("a.js","b.js");)", {{"a.js", kScript}, {"b.js", kScript}}},
      {"import scripts through self", "self.importScripts('x/y.js')", {{"x/y.js", kScript}}},
      {"import scripts up to a computed argument", R"(importScripts("a.js", base + "b.js"))",
       {{"a.js", kScript}}},
      {"service worker", R"(navigator.serviceWorker.register("/sw.js"))",
       {{"/sw.js", kDocument}}},
      {"service worker, minified", R"(n.serviceWorker.register("sw.js",{scope:"/"}))",
       {{"sw.js", kDocument}}},
      {"minified imports",
       R"(import{a as b}from"./x.js";import*as c from"./y.js";export{d}from"./z.js";)",
       {{"./x.js", kScript}, {"./y.js", kScript}, {"./z.js", kScript}}},
      {"comments between the words", R"(import /* one */ x /* two */ from /* three */ "./k.js")",
       {{"./k.js", kScript}}},
      {"over line breaks", "import {\n  a,\n  b\n} from\n  './m.js'\n", {{"./m.js", kScript}}},
      {"text order over forms",
       R"(import "./1.js";new Worker("2.js");import("./3.js");importScripts("4.js"))",
       {{"./1.js", kScript}, {"2.js", kDocument}, {"./3.js", kScript}, {"4.js", kScript}}},
  });
}

// All of these must give an empty list: computed or concatenated addresses, a template with a
// substitution, and bare package names (a lone "." included). The same holds for import as part of
// a longer name, as a property or as an object key, a Worker of a variable, and data:, blob: or
// empty workers. A string written with an escape gives nothing, as does any form inside a comment,
// string, template or regular expression.
TEST(ModuleReferences, NothingThatLoadsNoFileOrNoAddress) {
  expectAll({
      {"computed dynamic import", "import(variable)", {}},
      {"concatenated dynamic import", R"(import("./a" + n + ".js"))", {}},
      {"template with a substitution", "import(`./${name}.js`)", {}},
      {"bare specifier", R"(import React from "react")", {}},
      {"bare specifier with a path", R"(import x from "lodash/x")", {}},
      {"bare dynamic import", R"(import("vue"))", {}},
      {"dot alone is bare", R"(import x from ".")", {}},
      {"longer name ending in import", R"(reimport("./a.js"); myimport("./b.js"))", {}},
      {"property named import", R"(loader.import("./a.js"))", {}},
      {"import.meta", "const u = import.meta.url;", {}},
      {"export without from", "export { a, b };export default x;export const y = 1;", {}},
      {"worker of a variable", "new Worker(url)", {}},
      {"some other constructor", R"(new Image("a.png"); new Workers("w.js"))", {}},
      {"new URL against the page", R"(new URL("./x.js", location.href))", {}},
      {"data and blob workers", R"(new Worker("data:text/javascript,1"); new Worker("blob:x"))", {}},
      {"empty worker", R"(new Worker(""))", {}},
      {"escaped string", R"(import("\u002e/a.js"))", {}},
      {"register of something else", R"(registry.register("/sw.js"))", {}},
      {"in a line comment", "// import x from \"./a.js\"\nlet a;", {}},
      {"in a block comment", R"(/* new Worker("w.js") */)", {}},
      {"in a string", R"(const s = "import x from './a.js'";)", {}},
      {"in a template", "const s = `new Worker(\"w.js\")`;", {}},
      {"in a regular expression", R"(const r = /import("\.\/a.js")/;)", {}},
      {"in a regular expression with a quote", R"x(x = /"/g; y = "import('./no.js')";)x", {}},
      {"object key named import", "const o = {import: 1, export: 2};", {}},
  });
}

// Strings, templates, comments and regular expressions are told apart well enough that a
// quote in one of them never turns the rest of a bundle inside out.
TEST(ModuleReferences, CodeAroundTheFormsIsReadAsCode) {
  // Each row puts a real form after code a naive scan would misread: a division taken for a
  // regular expression, a slash or quote inside a regular-expression class, a regular expression
  // after return, code and nested templates inside ${}, an escaped quote. An unclosed string ends
  // at its line break and an unclosed regular expression is read as division, so the form on the
  // next line is still found. In the zero-byte row, 31 is the full length (15 bytes, the zero, 15
  // bytes), so the string keeps the bytes after the zero.
  expectAll({
      {"division is no regular expression", R"(a = b / 2; import("./after.js"); c = d / 3;)",
       {{"./after.js", kScript}}},
      {"regular expression holding a slash in a class", R"(r = /[/"]+/; import("./r.js"))",
       {{"./r.js", kScript}}},
      {"regular expression after return", R"(function f(){return/"/.test(x)}import("./f.js"))",
       {{"./f.js", kScript}}},
      {"template with code inside", "t = `a${ {b: \"`\"}.b }c`; import(\"./t.js\")",
       {{"./t.js", kScript}}},
      {"import inside a template's code", "t = `${await import(\"./in.js\")}`",
       {{"./in.js", kScript}}},
      {"nested templates", "t = `a${`b${c}`}d`; new Worker(\"n.js\")", {{"n.js", kDocument}}},
      {"escaped quote in a string", R"(s = "a\"b"; import "./e.js")", {{"./e.js", kScript}}},
      {"an unclosed string ends at its line",
       "s = \"never closed\nimport \"./next.js\"", {{"./next.js", kScript}}},
      {"an unclosed regular expression is a division",
       "x = a\n/ 2; y = (/[ unclosed\nimport(\"./ok.js\")", {{"./ok.js", kScript}}},
      {"text ends at its first zero byte", std::string("import \"./a.js\"\0import \"./b.js\"", 31),
       {{"./a.js", kScript}}},
  });
}

// Hostile texts: unclosed strings, classes and templates, long clauses without "from". Each
// ends, and a form after the trouble is found whenever the trouble has ended by then. (How the
// time grows with the text is measured by the extraction benchmark.)
TEST(ModuleReferences, HostileTextsEndAndFindWhatComesAfter) {
  // A unit repeated to fill the text, paired with whether the import appended after it must still
  // be found.
  struct Hostile {
    std::string unit;
    bool lastFound;  // whether the import after the repeated unit is still code
  };
  const std::vector<Hostile> cases = {
      {"(/[/ ", true},         {"import a, ", true},  {"import {a, ", true},
      {"export {a ", true},    {"new Worker(", true}, {"`${", true},
      {"import ", true},       {"\"a\\", false},    {"importScripts(\"a.js\",", true},
      {"/*", false},           {"`${`", false},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.unit);
    std::string text;
    while (text.size() < (1u << 16)) text += c.unit;
    // The line break matters: it ends unclosed strings and regular expressions, so only trouble
    // that can span lines hides the import.
    text += "\nimport(\"./last.js\")";
    const auto found = extractModuleReferences(text);
    // Only the last result is checked, since the repeated units may give references of their own;
    // an empty result counts as not found.
    const bool lastFound = !found.empty() && found.back().address == "./last.js";
    EXPECT_EQ(lastFound, c.lastFound);
  }
}

// One text with two forms of each base; referencesWithBase must keep text order within each base,
// import before importScripts and Worker before the service worker.
TEST(ModuleReferences, ListsByBase) {
  const auto found = extractModuleReferences(
      R"(import "./m.js"; new Worker("w.js"); importScripts("i.js"); navigator.serviceWorker.register("s.js"))");
  EXPECT_EQ(referencesWithBase(found, kScript), (ResourceList{"./m.js", "i.js"}));
  EXPECT_EQ(referencesWithBase(found, kDocument), (ResourceList{"w.js", "s.js"}));
}

}  // namespace
}  // namespace qz

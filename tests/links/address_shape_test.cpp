/*
 * Checks the rule cannotBeAddress against two tables. The first holds text that pattern extraction
 * pulled out of scripts and stylesheets, which the rule must reject. The second holds reference
 * shapes a real page uses, which it must keep. Each row carries a note on where it came from,
 * printed beside the reference when it fails.
 */
#include "links/address_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

// Pairs a reference with a note on its origin; only the reference reaches the rule, the note only
// feeds the failure trace.
struct Row {
  std::string reference;  // as it reaches the rule: quotes removed, cut before "?" and "#"
  // Free text for the trace; several notes quote the source the reference was cut from, so they
  // need not look like addresses themselves.
  std::string whereFrom;
};

// Entries the pattern extraction found in real bundles and stylesheets (the documentation
// pages of Debian packages and npm packages); each was requested and failed before.
TEST(AddressShape, CodeFromRealBundlesAndStylesheetsIsNoAddress) {
  // Covers arithmetic from calc() and transforms, selector pieces from :not() and :is(), string
  // concatenation after its quotes are removed, template and regular-expression syntax, stray
  // percent signs, and spaced-out code; each must give true.
  const std::vector<Row> junk = {
      {"+relPath+search/mag.svg", "doxygen search.js: '<img src=\"'+relPath+'search/mag.svg\"'"},
      {"img/+n+.png", "\"img/\"+n+\".png\" after the quotes are removed"},
      {"100% - 3.5rem", "bootstrap: calc(100% - 3.5rem)"},
      {"100vh - 3.5rem", "bootstrap: calc(100vh - 3.5rem)"},
      {"1rem + 2px.x", "calc(1rem + 2px) followed by text"},
      {".show", "bootstrap: .collapse:not(.show)"},
      {".btn", "bootstrap: :not(.btn)"},
      {".simple", "sphinx theme: :not(.simple)"},
      {"body.sidebar-link-clamp .sidebar", "docsify theme: :is(body.sidebar-link-clamp .sidebar)"},
      {"1.02", "transform: scale(1.02)"},
      {"0.75rem", "padding: calc(0.75rem)"},
      {".5em", "translate(.5em)"},
      {"-0.5rem", "transform: translateY(-0.5rem)"},
      {"-.25em", "margin: calc(-.25em)"},
      {"this.", "pdf.js: this.#defaults[name] cut at \"#\""},
      {"a||b.js", "e.src=a||b.js"},
      {"${base}/x.js", "template piece"},
      {"a.b}/c.png", "object or template end"},
      {"/^(https?:)?//.js", "regular expression, backslashes removed"},
      {"[a-z]+.js", "regular-expression class"},
      {"\\.png", "regular-expression escape"},
      {"a^b.png", "caret"},
      {"`x`.js", "template literal"},
      {"<img.png", "markup in a string"},
      {"a|b.png", "alternation"},
      {"50%.png", "a percent sign that is no escape"},
      {"a%zz.png", "a percent sign before no hex digits"},
      {"a  b.png", "two spaces"},
      {"x = y.js", "assignment with spaces"},
  };
  // SCOPED_TRACE adds the reference and its origin to any failure in this iteration, so one loop
  // holds all rows and still names the one that failed.
  for (const Row& row : junk) {
    SCOPED_TRACE(row.reference + "  (" + row.whereFrom + ")");
    EXPECT_TRUE(cannotBeAddress(row.reference));
  }
}

// Several rows sit close to a junk row: one space against two, a plus inside a name against
// "+relPath+", "==" padding against an assignment with spaces, "%E5" escapes against "%zz", and a
// version folder against a bare number like "1.02". The rule cannot pass the first test by
// rejecting whole character classes.
TEST(AddressShape, RealAddressesStay) {
  const std::vector<Row> addresses = {
      {"img/a.gif", "plain"},
      {"../../../up.gif", "up-steps"},
      {"./x/s.css", "dot piece"},
      {"/css/main.CSS", "root-relative"},
      {"//cdn.example/x.js", "protocol-relative"},
      {"https://cdn.example/lib/x.js", "absolute"},
      {"http://[::1]:8080/a.png", "IPv6 host"},
      {"//[::1]:1/a.png", "IPv6 host, protocol-relative"},
      {"a==b.gif", "base64 padding in a name"},
      {"img/Zm9vYg==/x.png", "base64 padding in a folder"},
      {"x&&y.png", "ampersands in a name"},
      {"a!=b.png", "exclamation and equals in a name"},
      {"a.tar.gz", "two suffixes"},
      {"fonts/fa-solid-900.woff2", "dashes and digits"},
      {"img/my photo.jpg", "a single space, percent-encoded when sent"},
      {"img/old .hidden.png", "a dot name after a space, in a path"},
      {"images/%E5%9B%BE.png", "percent escapes"},
      {"图/背景.png", "non-ASCII names"},
      {"c++/logo.png", "plus inside a name"},
      {"libstdc++/x.png", "plus at the end of a piece"},
      {"a+b.jpg", "plus between words"},
      {"@fontsource/x.woff", "at sign"},
      {"/.well-known/x.png", "dot folder, root-relative"},
      {".well-known/x.png", "dot folder, relative"},
      {"a!b~c=d.png", "sub-delimiters"},
      {"v1.2/app.js", "a version folder"},
      {"1.5x/img.png", "a number folder"},
      {"2x.png", "digits and letters"},
      {"..", "up-step alone"},
      {"./w.js", "worker"},
      {"/sw.js", "service worker"},
      {"../b.mjs", "module"},
  };
  // EXPECT_FALSE keeps going after a miss, so one run reports every real address the rule wrongly
  // drops.
  for (const Row& row : addresses) {
    SCOPED_TRACE(row.reference + "  (" + row.whereFrom + ")");
    EXPECT_FALSE(cannotBeAddress(row.reference));
  }
}

}  // namespace
}  // namespace qz

#pragma once
// Who named a material: the document whose text held its address (the page, a stylesheet, a
// script), the referrer policy in force there, and the page that shows it. The capture knows
// this as it walks the page and its files, and hands it down with each batch; the request
// carries it as its Referer and as whether it goes to another site than the page's.
#include <string>
#include <string_view>

#include "fetch/referrer_policy.h"
#include "fetch/request_headers.h"

namespace qz {

struct NamedBy {
  std::string document;  // empty: nobody named it (a start page): no Referer
  ReferrerPolicy policy = kDefaultReferrerPolicy;
  std::string page;      // empty: the request is the page itself
};

// What a request for `address` named so sends: its kind, the Referer its document's policy
// gives, and whether it goes to another site than the page's.
RequestHeaders requestHeadersFor(const std::string& address, const NamedBy& namedBy,
                                 RequestKind kind);

// The page as namer of its own materials, under the policy of its <meta name="referrer"> (the
// last one in its head a browser understands; the default without one).
NamedBy namedByPage(const std::string& page, std::string_view pageText);

// The materials a stylesheet names: the stylesheet is their referrer under the default
// policy (the page's <meta name="referrer"> holds for the page's own requests only).
NamedBy namedByStylesheet(const std::string& stylesheet, const NamedBy& page);
// The modules a script imports: the importing script is their referrer, under the page's
// policy, as the browser fetches a module's imports with the options of the script that
// imports it.
NamedBy namedByScript(const std::string& script, const NamedBy& page);

}  // namespace qz

/*
 * Builds the NamedBy record for a page, for the stylesheets it names and for the modules its
 * scripts import, and turns one into the headers of a request. Each record keeps the page that
 * shows the material. Only a page reads a policy from its own text; a stylesheet falls back to the
 * default policy, and a script keeps the page's.
 */
#include "store/named_by.h"

#include "links/referrer_meta.h"

namespace qz {

RequestHeaders requestHeadersFor(const std::string& address, const NamedBy& namedBy,
                                 RequestKind kind) {
  RequestHeaders headers;
  headers.kind = kind;
  headers.referrer = referrerFor(namedBy.document, address, namedBy.policy);
  // A start page has an empty page field, so its own request is never marked cross-site, whatever
  // its address.
  headers.crossSite = !namedBy.page.empty() && !sameSite(namedBy.page, address);
  return headers;
}

NamedBy namedByPage(const std::string& page, std::string_view pageText) {
  NamedBy namedBy{page, kDefaultReferrerPolicy, page};
  // Later recognised contents overwrite earlier ones, and unrecognised ones are skipped, so the
  // last understood policy wins.
  for (const std::string& content : referrerMetaContents(pageText))
    if (const std::optional<ReferrerPolicy> policy = referrerPolicyNamed(content))
      namedBy.policy = *policy;
  return namedBy;
}

NamedBy namedByStylesheet(const std::string& stylesheet, const NamedBy& page) {
  return {stylesheet, kDefaultReferrerPolicy, page.page};
}

NamedBy namedByScript(const std::string& script, const NamedBy& page) {
  return {script, page.policy, page.page};
}

}  // namespace qz

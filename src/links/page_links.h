#pragma once
// The links of a stored page that lead to further pages of the same site: what a capture of
// several pages follows. Pure text work: no log, no disk, no network.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

enum class PageLinkKind {
  Link,   // <a href>, <area href>, <link rel=next href>: followed while the depth allows
  Frame,  // <iframe src>, <frame src>: part of the page that shows it, at any depth
};

struct PageLink {
  std::string address;  // absolute, query kept, fragment dropped
  PageLinkKind kind = PageLinkKind::Link;
  bool operator==(const PageLink&) const = default;
};

// The scheme, host and port of an http(s) address as a browser compares sites ("http://h:8080";
// the scheme's own port left out, host in small letters); empty for anything else.
std::string siteOf(const std::string& address);

// The href of each <a> and <area>, of each <link> whose rel names another page of the site
// (next, prev, index, search, contents, help, ...; not alternate, stylesheet or icon), and
// the src of each <iframe> and <frame>, in the order they stand, read as a browser's tokenizer reads tags (not inside comments, scripts, styles or
// text elements), resolved against the page's base (its first <base href>, else
// `pageAddress`). Only links to http(s) addresses on the site of `pageAddress` are kept:
// `javascript:`, `mailto:` and other schemes, other hosts and ports, and references that are
// only a fragment (or empty) go. A query is part of the address ("?p=2" is another page).
// Each link is handed to `onLink` as it is found, nothing is kept; `onLink` returns false to
// end the scan. With `linksWanted` false only frames are handed on, and the links are not
// even resolved (a page at the deepest level still shows its frames).
void forEachSameSiteLink(std::string_view page, const std::string& pageAddress,
                         const std::function<bool(const PageLink&)>& onLink,
                         bool linksWanted = true);
// The same links collected, at most `maxLinks` of them.
std::vector<PageLink> sameSiteLinksOf(std::string_view page, const std::string& pageAddress,
                                      std::size_t maxLinks);

// Whether a followed link may name a page, judged by its file name's suffix before any
// request: a suffix that page documents have (html, htm, php, ...) or none at all may; one the
// skip list names (`isSkipped`) or that names a known kind of material (images, stylesheets,
// scripts, fonts, media, archives, documents) may not. The page suffixes are exempt from the
// skip list, which names them to keep pages out of a page's materials.
bool mayBePage(const std::string& address, const std::function<bool(const std::string&)>& isSkipped);

// Whether a Content-Type header names an HTML document (text/html, application/xhtml+xml).
bool isHtmlContentType(std::string_view contentType);

}  // namespace qz

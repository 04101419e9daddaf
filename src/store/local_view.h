#pragma once
// The local view: once every batch and re-analysis pass is done, the stored page and the
// stylesheets this capture wrote are rewritten so that each reference to a file of this capture
// (stored now or found already stored) is the relative path from the referring file's folder.
// The copy then opens from disk showing what was captured; references to anything not captured
// stay as they were, so they still work online. Other materials stay byte for byte as received.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include "links/reference_rewriter.h"
#include "store/capture_record.h"

namespace qz {

// `pageText` is the page as fetched (up to its first zero byte); the stored page is written
// anew from it, rewritten and with normalised line breaks, and replaces the stored page
// atomically. Does nothing when the page was not stored by this capture.
void rewriteForLocalView(StoreContext& context, const std::string& pageAddress,
                         std::string_view pageText);

// The rendered snapshot's text: `document` (the live document as serialised, which the page's
// address resolves) with every reference to a file of this capture rewritten as the page's
// are, relative to the stored page's folder, beside which the snapshot is stored. A <base
// href> that does not lead into the copy leaves the text as it is. Empty when the page was not
// stored by this capture.
std::string snapshotForLocalView(const CaptureTally& tally, const std::string& captureFolder,
                                 const std::string& pageAddress, std::string_view document);

// The same for a capture of several pages, in two steps: first the stylesheets, then each
// stored page. Every page of the capture must be in the tally's localFileOf before the first
// page is rewritten, so that the links between pages (a page captured after the one that
// links to it included) lead to the stored pages.
void rewriteStylesheetsForLocalView(StoreContext& context);
// `linksNotStored`: what becomes of a link to a page that was not stored (see
// rewritePageReferences).
void rewritePageForLocalView(StoreContext& context, const std::string& pageAddress,
                             const std::string& pagePath, std::string_view pageText,
                             LinksNotStored linksNotStored = LinksNotStored::Kept);

// Every stored page (address, path) in turn, its text read by `textOf` (nothing: the page is
// left as stored). The files of the capture are looked up in one table built once, so the
// cost grows with pages plus files, never with their product. With more than one page, a
// line before and after, and one every kPagesPerRewriteLine pages, say how far it got.
inline constexpr std::size_t kPagesPerRewriteLine = 100;
using PageTextReader = std::function<std::optional<std::string>(const std::string& address)>;
void rewritePagesForLocalView(StoreContext& context,
                              const std::vector<std::pair<std::string, std::string>>& pages,
                              const PageTextReader& textOf, LinksNotStored linksNotStored);

}  // namespace qz

#include "capture/arriving_page.h"

#include <algorithm>
#include <cstring>

#include "capture/pattern_collection.h"
#include "capture/readable_piece.h"
#include "links/link_extractor.h"
#include "links/reference_rewriter.h"
#include "platform/text.h"

namespace qz {

ArrivingPageHints::ArrivingPageHints(std::string workingAddress, HintSink sink)
    : workingAddress_(std::move(workingAddress)), sink_(std::move(sink)), base_(workingAddress_) {}

void ArrivingPageHints::arrived(std::string_view piece) noexcept {
  if (ended_) return;
  try {
    piece = readablePiece(piece, text_.size(), kHintedPageBytes, ended_);
    // Only the new piece is searched for its last ">", so a page without one for long (a
    // large inline script) is not searched again and again.
    const std::size_t lastClose = piece.rfind('>');
    const std::size_t pieceStart = text_.size();
    text_.append(piece);
    if (lastClose != std::string_view::npos) scanUpTo(pieceStart + lastClose + 1);
    if (ended_) text_ = std::string();  // hints end here; the memory goes at once
  } catch (...) {
    ended_ = true;  // out of memory: the capture's own scan still finds everything
  }
}

// Hints the entries of text_[scanned_, end), where `end` follows a ">".
void ArrivingPageHints::scanUpTo(std::size_t end) {
  const std::string_view segment = std::string_view(text_).substr(scanned_, end - scanned_);
  settleBase(segment);
  // The same list the pattern capture builds from the whole page, one segment at a time.
  const ResourceList entries = LinkExtractor::extract(segment, kAttributePattern, 2, "\"", "'");
  if (!entries.empty()) sink_(entries, base_);
  scanned_ = end;
}

// Until the page's first <base href> has been read, the entries resolve against the page's own
// address, as the capture resolves them when the page has none. The tag is looked for only in
// a segment that may hold one, so the scan stays linear.
void ArrivingPageHints::settleBase(std::string_view segment) {
  if (baseSettled_ || asciiLower(segment).find("<base") == std::string::npos) return;
  const std::string_view upToSegment = std::string_view(text_).substr(0, scanned_ + segment.size());
  if (!baseHrefOf(upToSegment)) return;
  baseSettled_ = true;
  base_ = pageBaseAddress(std::string(upToSegment), workingAddress_);
}

}  // namespace qz

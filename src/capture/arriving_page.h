#pragma once
// Naming a page's first materials while the page itself still arrives: each piece received
// is scanned for the attribute values the pattern capture will collect, and the materials
// among them are handed to the ledger as prefetch hints, in page order. So the stylesheets and
// scripts in a page's head are on their way before its last byte is here. Only transfers start
// earlier; the capture collects, logs and stores from the whole page afterwards, exactly as
// without this.
//
// The scan is linear over the page: a piece is scanned only up to its last ">" (no match of
// the attribute pattern runs across the byte after a ">", since a match contains a ">" only as
// its last byte), and the rest waits for the next piece. It reads the page as the capture
// does, up to its first zero byte, and no further than kHintedPageBytes: the rest of a large
// page is left to the capture's own scan.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "links/resource_list.h"

namespace qz {

// Far more than the head of any real page, where the first materials are named; small beside
// the page itself, which is read into memory whole once it has arrived.
inline constexpr std::size_t kHintedPageBytes = std::size_t{256} << 10;

class ArrivingPageHints {
 public:
  // Hears each run of entries found, in page order, with the base they resolve against; the
  // entries are those the pattern capture's first batch takes from the same bytes, as found.
  using HintSink = std::function<void(const ResourceList& entries, const std::string& base)>;

  ArrivingPageHints(std::string workingAddress, HintSink sink);

  // The next piece of the page's body, in order. Never throws: a hint that cannot be made is
  // simply not made.
  void arrived(std::string_view piece) noexcept;
  // The page as received so far (up to its first zero byte and the bound); empty once the
  // hints have ended.
  std::string_view textSoFar() const { return text_; }

 private:
  void scanUpTo(std::size_t end);
  void settleBase(std::string_view segment);

  std::string workingAddress_;
  HintSink sink_;
  std::string text_;         // the page so far, up to its first zero byte and the bound
  std::size_t scanned_ = 0;  // the hints of text_ before this were given
  bool ended_ = false;       // a zero byte or the bound was met: nothing more is read
  std::string base_;         // what the entries resolve against
  bool baseSettled_ = false; // the page's first <base href> was seen; none can replace it
};

}  // namespace qz

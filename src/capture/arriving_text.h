#pragma once
// Naming the materials of a stylesheet or a script while its body still arrives, so that an
// @import chain or a background picture is on its way before the file's last byte is here.
// Only transfers start earlier: once the body is whole, the run-ahead reads it whole as before,
// and the capture logs, counts and stores from its own reading later.
//
// Each scan resumes where the last one stopped, at a point no entry can straddle, so the
// entries heard are exactly a prefix of those the whole text gives, in order, and no entry is
// cut in half (for stylesheets; see below for scripts):
//   - the bracket pattern (url(...)): after the last ")", since every match ends at the first
//     ")" after its "(";
//   - the attribute pattern: after the last ">", which a match holds only as its last byte;
//   - @import strings: after the last line break, which no string may cross, and before an
//     "@import" that only white space follows there (its string may still come).
// Scripts give their attribute entries only (backslashes are deleted byte by byte, so the cut
// is the same before and after), less their unquoted values with a "." (a member expression
// such as `input.value` is told from an address only by a walk of the whole script), so a
// script's hints are a subsequence of its entries; the modules it loads are found when the
// body is whole.
// The text read ends at its first zero byte, as the analysis reads it, and at
// kHintedTextBytes; the scanned part is let go as the scans move on.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "links/resource_list.h"

namespace qz {

// A stylesheet's imports stand at its top, and most files name their first materials early;
// up to 64 transfers may be heard at once, so each keeps little.
inline constexpr std::size_t kHintedTextBytes = std::size_t{64} << 10;

class ArrivingTextHints {
 public:
  enum class Kind { Stylesheet, Script };
  enum class Pattern { Brackets, Attributes, Imports };
  // Hears each run of entries found, in the order of the text within each pattern.
  using HintSink = std::function<void(Pattern pattern, const ResourceList& entries)>;

  ArrivingTextHints(Kind kind, HintSink sink);

  // The next piece of the body, in order. Never throws: a hint that cannot be made is simply
  // not made.
  void arrived(std::string_view piece) noexcept;

 private:
  struct Scan {
    std::size_t done = 0;  // absolute offset: entries before it were given
  };
  void scanAll();
  void scanBrackets();
  void scanAttributes();
  void scanImports();
  std::string_view pending(const Scan& scan) const;
  void forgetScanned();

  Kind kind_;
  HintSink sink_;
  std::string text_;          // the text from offset dropped_ on
  std::size_t dropped_ = 0;   // bytes let go from the front of text_
  std::size_t received_ = 0;  // bytes taken in all, up to the bound
  bool ended_ = false;        // a zero byte or the bound was met
  Scan brackets_, attributes_, imports_;
};

}  // namespace qz

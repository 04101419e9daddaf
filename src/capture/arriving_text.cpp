#include "capture/arriving_text.h"

#include <algorithm>

#include "capture/readable_piece.h"
#include "links/byte_scan.h"
#include "links/link_extractor.h"
#include "links/srcset_and_style_urls.h"
#include "platform/text.h"

namespace qz {
namespace {

// The scanned front of the text is let go in steps of this much, not at every piece.
constexpr std::size_t kForgetStep = std::size_t{16} << 10;

constexpr std::string_view kImportWord = "@import";

// Where an @import scan of `segment` (which ends after a line break) may stop: before an
// "@import" that only white space follows, since its string may stand on a later line.
std::size_t importCut(std::string_view segment) {
  std::size_t end = segment.size();
  while (end > 0 && kWhiteSpace.has(segment[end - 1])) --end;
  if (end >= kImportWord.size() && hasWordAt(segment, end - kImportWord.size(), kImportWord))
    return end - kImportWord.size();
  return segment.size();
}

// A script's attribute entries in a part that may start anywhere in it, less every unquoted
// value with a ".": the analysis drops such a value when it stands in code (`input.value`),
// which only a walk from the script's first byte can tell.
ResourceList scriptValuesSafeToHint(const std::string& withoutBackslashes) {
  const auto quotedOrWithoutDot = [&withoutBackslashes](const PatternMatch& match) {
    const std::string_view value = match.groups[2].of(withoutBackslashes);
    if (!value.empty() && (value[0] == '"' || value[0] == '\'' || value[0] == '`')) return true;
    return value.find('.') == std::string_view::npos;
  };
  return LinkExtractor::extractAttributeValues(withoutBackslashes, quotedOrWithoutDot, "\\", "'",
                                               "\"");
}

}  // namespace

ArrivingTextHints::ArrivingTextHints(Kind kind, HintSink sink)
    : kind_(kind), sink_(std::move(sink)) {}

void ArrivingTextHints::arrived(std::string_view piece) noexcept {
  if (ended_) return;
  try {
    piece = readablePiece(piece, received_, kHintedTextBytes, ended_);
    text_.append(piece);
    received_ += piece.size();
    scanAll();
    if (ended_)
      text_ = std::string();  // hints end here; the memory goes at once
    else
      forgetScanned();
  } catch (...) {
    ended_ = true;  // out of memory: the analysis of the whole body still finds everything
    text_ = std::string();
  }
}

std::string_view ArrivingTextHints::pending(const Scan& scan) const {
  return std::string_view(text_).substr(scan.done - dropped_);
}

void ArrivingTextHints::scanAll() {
  scanAttributes();
  if (kind_ != Kind::Stylesheet) return;
  scanBrackets();
  scanImports();
}

void ArrivingTextHints::scanBrackets() {
  const std::string_view segment = pending(brackets_);
  const std::size_t last = segment.rfind(')');
  if (last == std::string_view::npos) return;
  const ResourceList entries =
      LinkExtractor::extract(segment.substr(0, last + 1), kBracketPattern, 1);
  brackets_.done += last + 1;
  if (!entries.empty()) sink_(Pattern::Brackets, entries);
}

void ArrivingTextHints::scanAttributes() {
  const std::string_view segment = pending(attributes_);
  const std::size_t last = segment.rfind('>');
  if (last == std::string_view::npos) return;
  const std::string_view part = segment.substr(0, last + 1);
  // As the analysis reads each kind of file (reanalysis.cpp), but for the script values left
  // out: a real address among them is only requested later, when the analysis reads it.
  const ResourceList entries = kind_ == Kind::Stylesheet
                                   ? LinkExtractor::extract(part, kAttributePattern, 2)
                                   : scriptValuesSafeToHint(replaceText(part, "\\", ""));
  attributes_.done += last + 1;
  if (!entries.empty()) sink_(Pattern::Attributes, entries);
}

void ArrivingTextHints::scanImports() {
  const std::string_view segment = pending(imports_);
  const std::size_t lineEnd = segment.find_last_of("\n\r\f");
  if (lineEnd == std::string_view::npos) return;
  const std::size_t cut = importCut(segment.substr(0, lineEnd + 1));
  const ResourceList entries = extractImportStrings(segment.substr(0, cut));
  imports_.done += cut;
  if (!entries.empty()) sink_(Pattern::Imports, entries);
}

void ArrivingTextHints::forgetScanned() {
  std::size_t keepFrom = attributes_.done;
  if (kind_ == Kind::Stylesheet) keepFrom = std::min({keepFrom, brackets_.done, imports_.done});
  if (keepFrom - dropped_ < kForgetStep) return;
  text_.erase(0, keepFrom - dropped_);
  dropped_ = keepFrom;
}

}  // namespace qz

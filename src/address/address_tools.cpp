#include "address/address_tools.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace qz {
namespace {

constexpr const char* kHttp = "http://";
constexpr const char* kHttps = "https://";
constexpr const char* kSchemeMarker = "*";

// The scheme texts are replaced by a one-character marker before an address is split at "/",
// so that the two slashes of the scheme make no pieces. Only one scheme text is marked: the
// one that occurs first in the address (normally the one it starts with). Another scheme text
// further on, as in a query string that carries a second address, stays plain text.
struct MarkedAddress {
  std::string text;    // empty when the address holds no scheme text
  std::string scheme;  // "http://" or "https://", the text the marker stands for
  std::string marker;  // the character standing for the scheme in `text`
};

// "*", unless the address holds a "*" of its own ("/a*b/"): restoring would turn that one
// into a scheme too, so a control character the address lacks stands in for it.
std::string markerFor(const std::string& address) {
  if (address.find('*') == std::string::npos) return kSchemeMarker;
  for (char candidate = '\x01'; candidate < '\x20'; ++candidate)
    if (address.find(candidate) == std::string::npos) return std::string(1, candidate);
  return kSchemeMarker;
}

MarkedAddress markScheme(const std::string& address) {
  std::size_t http = findText(address, kHttp, true);
  std::size_t https = findText(address, kHttps, true);
  if (http == kNotFound && https == kNotFound) return {};
  const char* scheme = (https == kNotFound || (http != kNotFound && http < https)) ? kHttp : kHttps;
  std::string marker = markerFor(address);
  return {replaceText(address, scheme, marker, true), scheme, marker};
}

std::string restoreScheme(const std::string& result, const MarkedAddress& marked) {
  return marked.scheme.empty() ? result : replaceText(result, marked.marker, marked.scheme);
}

bool anyPieceAfterFirstHasDot(const std::vector<std::string>& pieces) {
  for (std::size_t i = 1; i < pieces.size(); ++i)
    if (pieces[i].find('.') != std::string::npos) return true;
  return false;
}

}  // namespace

namespace {

// Length of the blank that starts at `at`, or 0 when none does.
std::size_t blankLengthAt(const std::string& text, std::size_t at) {
  static constexpr const char* kWideBlanks[] = {"\xC2\xA0", "\xE3\x80\x80"};
  if (std::string_view(" \t\r\n\v\f").find(text[at]) != std::string_view::npos) return 1;
  for (const char* blank : kWideBlanks)
    if (text.compare(at, std::strlen(blank), blank) == 0) return std::strlen(blank);
  return 0;
}

// Length of the blank that ends just before `end`, or 0 when none does.
std::size_t blankLengthBefore(const std::string& text, std::size_t end) {
  for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
    if (length <= end && blankLengthAt(text, end - length) == length) return length;
  return 0;
}

}  // namespace

std::string trimBlanks(const std::string& typed) {
  std::size_t begin = 0;
  std::size_t end = typed.size();
  while (begin < end) {
    const std::size_t length = blankLengthAt(typed, begin);
    if (length == 0) break;
    begin += length;
  }
  while (end > begin) {
    const std::size_t length = blankLengthBefore(typed, end);
    if (length == 0) break;
    end -= length;
  }
  return typed.substr(begin, end - begin);
}

std::string schemeOf(const std::string& address) {
  const std::size_t marker = address.find("://");
  if (marker == std::string::npos || marker == 0) return {};
  for (std::size_t i = 0; i < marker; ++i) {
    const char c = address[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
  }
  return address.substr(0, marker);
}

namespace {

bool isHostByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '%' || c == '[' || c == ']' || c == ':' ||
         byte >= 0x80;
}

}  // namespace

std::string whyNoWebAddress(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x20 || byte == 0x7F) return "it holds control bytes";
    const std::size_t length = characterLength(text, pos);
    if (length == 1 && byte >= 0x80) return "it is not UTF-8 text";
    pos += length;
  }
  const std::string address = withScheme(std::string(text));
  const std::string scheme = schemeOf(address);
  if (asciiLower(scheme) != "http" && asciiLower(scheme) != "https")
    return "its scheme is not http or https";
  const std::size_t hostStart = scheme.size() + 3;
  const std::size_t hostEnd = std::min(address.find_first_of("/?#", hostStart), address.size());
  std::string_view host = std::string_view(address).substr(hostStart, hostEnd - hostStart);
  host = host.substr(host.rfind('@') == std::string_view::npos ? 0 : host.rfind('@') + 1);
  if (host.empty() || host.front() == ':') return "it has no host";
  for (const char c : host)
    if (!isHostByte(c)) return "its host holds characters no host has";
  return {};
}

std::string withScheme(const std::string& address) {
  if (containsText(address, kHttp, true) || containsText(address, kHttps, true)) return address;
  // "htp://site" is a scheme typed wrong, not a host "htp:": it stays as typed, and its
  // fetch fails saying that scheme is not one this program fetches.
  if (!schemeOf(address).empty()) return address;
  return kHttp + address;
}

std::string siteRoot(const std::string& address, bool withSlash) {
  std::string scheme;
  std::string rest = address;
  bool hasScheme = containsText(address, "://");
  if (hasScheme) {
    scheme = textBefore(address, "://");
    rest = textAfter(address, "://");
  }
  std::vector<std::string> pieces = splitText(rest, "/");
  if (pieces.empty()) return address;
  std::string root = hasScheme ? scheme + "://" + pieces.front() : pieces.front();
  return withSlash ? root + "/" : root;
}

std::string textBefore(const std::string& text, const std::string& separator) {
  std::size_t at = findText(text, separator, true);
  return at == kNotFound ? text : text.substr(0, at);
}

std::string textAfter(const std::string& text, const std::string& separator) {
  std::size_t at = findText(text, separator, true);
  return at == kNotFound ? std::string() : text.substr(at + separator.size());
}

std::string stripQuotes(const std::string& text) {
  return replaceText(replaceText(text, "\"", ""), "'", "");
}

int countOccurrences(const std::string& text, const std::string& pattern) {
  // A sentinel at the end makes an occurrence at the very end produce a (last) piece.
  const std::string sentinel = pattern == "}" ? "{" : "}";
  return static_cast<int>(splitText(text + sentinel, pattern).size()) - 1;
}

std::string siteName(const std::string& address) {
  std::string host = siteRoot(address, false);
  for (const char* drop : {kHttp, kHttps, "/"}) host = replaceText(host, drop, "", true);
  std::vector<std::string> labels = splitText(host, ".");
  for (const char* ending : {"cn", "net", "org", "com"})
    if (!labels.empty() && labels.back() == ending) labels.pop_back();
  // A host made only of dropped endings ("com", "com.cn") keeps its whole text as its name.
  return labels.empty() ? host : labels.back();
}

std::string siteFolderStem(const std::string& address) {
  std::string stem = siteName(address);
  for (const char* drop : {kHttp, kHttps}) stem = replaceText(stem, drop, "", true);
  for (const char* bad : {"/", "\\", "."}) stem = replaceText(stem, bad, "_", true);
  return stem.empty() ? "site" : stem;
}

std::string withTrailingSeparator(const std::string& path) {
  return (!path.empty() && path.back() == '/') ? path : path + "/";
}

std::string directoryOf(const std::string& address) {
  MarkedAddress marked = markScheme(withScheme(address));
  std::vector<std::string> pieces = splitText(marked.text, "/");
  std::string result;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const bool isFileName = pieces[k].find('.') != std::string::npos && k != 0 &&
                            k + 1 == pieces.size();
    if (isFileName) break;
    if (!pieces[k].empty()) result += pieces[k] + "/";
  }
  return replaceText(restoreScheme(result, marked), "?", "_");
}

bool isDirectoryAddress(const std::string& address) {
  return !anyPieceAfterFirstHasDot(splitText(markScheme(withScheme(address)).text, "/"));
}

std::string fileNameOf(const std::string& address) {
  MarkedAddress marked = markScheme(withScheme(address));
  std::vector<std::string> pieces = splitText(marked.text, "/");
  if (!anyPieceAfterFirstHasDot(pieces)) return {};
  // The name stays a single path piece: a scheme inside it ("a.php?u=http://b") is left as
  // its marker "*", never restored into slashes.
  return replaceText(pieces.back(), marked.marker, kSchemeMarker);
}

std::string suffixOf(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool isHostOnly(const std::string& directory) {
  int count = 0;
  for (const std::string& piece : splitText(markScheme(directory).text, "/"))
    if (!piece.empty()) ++count;
  return count == 1;
}

std::string upLevels(const std::string& directory, int levels) {
  if (isHostOnly(directory)) return directory;
  MarkedAddress marked = markScheme(directory);
  std::vector<std::string> pieces = splitText(marked.text, "/");
  // A negative count climbs nowhere: at most every piece is kept.
  const long keep = std::min(static_cast<long>(pieces.size()),
                             static_cast<long>(pieces.size()) - levels);
  std::string result;
  for (long i = 0; i < keep; ++i)
    if (!pieces[static_cast<std::size_t>(i)].empty()) result += pieces[static_cast<std::size_t>(i)] + "/";
  result = restoreScheme(result, marked);
  return result.empty() ? siteRoot(directory, true) : result;
}

namespace {

// The directory without its "." pieces, each of which names the folder it stands in. The
// first piece, the host, is never one of them, whatever it says: a host "." stays, so that no
// up-step can turn the next path piece into the host.
std::string withoutDotPieces(const std::string& directory) {
  const MarkedAddress marked = markScheme(directory);
  const std::string& text = marked.scheme.empty() ? directory : marked.text;
  std::string result;
  result.reserve(text.size());
  const std::vector<std::string> pieces = splitText(text, "/");
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (i == 0 || pieces[i] != ".") result += pieces[i] + "/";
  // splitText gives no piece after a final "/": a text without one ends as it did.
  if (!text.empty() && text.back() != '/' && !result.empty()) result.pop_back();
  return restoreScheme(result, marked);
}

// The number of "../" in the reference (non-overlapping, from the left) and the reference
// without them.
int takeUpSteps(std::string_view reference, std::string& rest) {
  int ups = 0;
  rest.reserve(reference.size());
  for (std::size_t i = 0; i < reference.size();) {
    if (reference.compare(i, 3, "../") == 0) {
      ++ups;
      i += 3;
    } else {
      rest += reference[i++];
    }
  }
  return ups;
}

}  // namespace

AddressResolver::AddressResolver(const std::string& base) {
  const std::string quoteFree = stripQuotes(base);
  root_ = withTrailingSeparator(siteRoot(quoteFree, true));
  host_ = root_.substr(0, root_.size() - 1);
  schemePrefix_ = textBefore(host_, "://") + ":";
  // A "." piece of the base names the folder it stands in: left in, each module that imports
  // "./next.js" from one resolved so would add another ("/././././m5.js").
  directory_ = withoutDotPieces(directoryOf(quoteFree));

  upDirectory_ = directory_;
  // The scheme's "//" must not count as directory levels below the host.
  levels_ = countOccurrences(replaceText(upDirectory_, "//", "\\\\"), "/") - 1;
  upDirectoryIsHostOnly_ = isHostOnly(upDirectory_);
  // upLevels(upDirectory_, k) keeps the first (pieces - k) pieces that are not empty: a
  // prefix of the restored join of all of them.
  const MarkedAddress marked = markScheme(upDirectory_);
  prefixEnds_.push_back(0);
  for (const std::string& piece : splitText(marked.text, "/")) {
    if (!piece.empty()) upJoined_ += restoreScheme(piece, marked) + "/";
    prefixEnds_.push_back(upJoined_.size());
  }
}

// upLevels(upDirectory_, ups), read from the prefixes worked out once.
std::string AddressResolver::upFrom(int ups) const {
  if (upDirectoryIsHostOnly_) return upDirectory_;
  const long pieces = static_cast<long>(prefixEnds_.size()) - 1;
  const long keep = std::min(pieces, pieces - ups);
  const std::size_t length = keep <= 0 ? 0 : prefixEnds_[static_cast<std::size_t>(keep)];
  if (length == 0) return siteRoot(upDirectory_, true);
  return upJoined_.substr(0, length);
}

std::string AddressResolver::resolve(std::string_view reference) const {
  // "://" is plain ASCII: every occurrence starts a character.
  if (reference.find("://") != std::string_view::npos) return std::string(reference);
  if (startsWith(reference, "//")) return schemePrefix_ + std::string(reference);
  if (startsWith(reference, "/")) return host_ + std::string(reference);
  if (!startsWith(reference, "../")) return directory_ + std::string(reference);

  std::string rest;
  const int ups = takeUpSteps(reference, rest);
  return ups < levels_ ? upFrom(ups) + rest : root_ + rest;
}

ResolvedAddress resolveAddress(const std::string& base, const std::string& reference) {
  // Callers resolve the entries of one text against one base, one call at a time; taking the
  // base apart again for each entry cost more than the entry itself. The resolver of the last
  // base is kept (per thread: it is a pure function of the base).
  thread_local std::string lastBase;
  thread_local std::optional<AddressResolver> lastResolver;
  if (!lastResolver || lastBase != base) {
    lastResolver.emplace(base);
    lastBase = base;
  }
  std::string quoteFree = stripQuotes(reference);
  std::string address = lastResolver->resolve(quoteFree);
  return {std::move(address), std::move(quoteFree)};
}

}  // namespace qz

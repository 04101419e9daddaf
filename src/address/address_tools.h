#pragma once
// Operations on address texts. An address is never parsed into a structure, percent-decoded
// or lower-cased: every operation works on the text with the rules of platform/text.h.
// "http://" and "https://" are the only scheme texts; a dot in the last path piece marks a
// file name; "../" is the only relative step understood.
//
// Every operation leaves its arguments alone and returns what it computes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The address as typed, without the blanks around it: ASCII spaces, tabs and line breaks, the
// no-break space and the ideographic space of Chinese input methods. A text of blanks only
// gives the empty text, which every front end treats as "no address".
std::string trimBlanks(const std::string& typed);

// The scheme the address starts with ("htp" for "htp://x"): letters, then letters, digits,
// "+", "-" or ".", before "://". Empty when it starts with none.
std::string schemeOf(const std::string& address);

// Why `text` (a line of a list of start pages, blanks around it removed) cannot be a web
// address this program fetches, in a few English words; empty when it may be one. It is no
// address when it holds a control byte or a zero byte, is not UTF-8 text, starts with a
// scheme other than http or https, or has no host, or a host with characters no host name,
// IPv4 or IPv6 address has (a host may have letters beyond ASCII and %XX escapes).
std::string whyNoWebAddress(std::string_view text);

// The address with "http://" in front when neither "http://" nor "https://" occurs anywhere
// in it (any case) and it starts with no scheme of its own; otherwise the address as it is.
std::string withScheme(const std::string& address);

// Scheme, "://" and host (the first piece after the scheme), plus "/" when withSlash.
std::string siteRoot(const std::string& address, bool withSlash);

// Text before / after the first occurrence of `separator` (ASCII case ignored). When the
// separator is absent, textBefore gives the whole text and textAfter the empty text.
std::string textBefore(const std::string& text, const std::string& separator);
std::string textAfter(const std::string& text, const std::string& separator);

// The text without any double or single quote.
std::string stripQuotes(const std::string& text);

// Number of non-overlapping occurrences of `pattern` in `text`.
int countOccurrences(const std::string& text, const std::string& pattern);

// The distinctive label of the host: endings "cn", "net", "org", "com" are dropped (each
// tested once, in this order, with case) and the last remaining label is taken. When only
// dropped endings made the host (e.g. "com.cn"), the whole host is the name.
std::string siteName(const std::string& address);

// siteName made fit for a folder name ("/", "\", "." become "_"); never empty ("site").
std::string siteFolderStem(const std::string& address);

// The path with a "/" appended unless it already ends in one; "" gives "/".
std::string withTrailingSeparator(const std::string& path);

// The directory address, ending in "/": empty pieces dropped, a last piece with a dot taken
// as the file name and dropped, every "?" made "_". An address without a scheme is read as
// withScheme gives it.
std::string directoryOf(const std::string& address);

// True when no path piece after the host contains ".". An address without a scheme is read
// as withScheme gives it.
bool isDirectoryAddress(const std::string& address);

// The last piece when some piece after the host contains ".", else empty. An address
// without a scheme is read as withScheme gives it.
std::string fileNameOf(const std::string& address);

// Text after the last "." of a file name, or empty when it has none.
std::string suffixOf(const std::string& name);

// True when the directory address has exactly one non-empty piece after its scheme.
bool isHostOnly(const std::string& directory);

// The directory address `levels` levels higher; never above the site root.
std::string upLevels(const std::string& directory, int levels);

struct ResolvedAddress {
  std::string address;             // absolute
  std::string quoteFreeReference;  // the reference without its quotes, the text resolved
};

// The absolute address of `reference` found in a text whose address is `base`. Quotes are
// removed from both before anything else; the quote-free reference comes back with the
// address, for callers that log or filter the text that was actually resolved. Resolution
// never changes the host of the base: "." and ".." pieces step within the path only.
ResolvedAddress resolveAddress(const std::string& base, const std::string& reference);

// resolveAddress for many references against one base. The base is taken apart once, so
// resolving a reference costs time in proportion to the reference and its result, never to
// a new reading of the base: a text of many "../" references under a long address is
// resolved in time that grows with the text alone.
class AddressResolver {
 public:
  explicit AddressResolver(const std::string& base);
  // The address resolveAddress(base, reference) gives; `reference` holds no quotes.
  std::string resolve(std::string_view reference) const;

 private:
  std::string upFrom(int ups) const;

  std::string root_;          // scheme, host, "/" (no scheme when the base has none)
  std::string host_;          // root_ without its "/"
  std::string schemePrefix_;  // "http:" or "https:", for "//host" references
  std::string directory_;     // directoryOf(base)
  // For "../" references: the directory without its "." pieces, its level count below the
  // host, and where each level ends in it, so an up-step is a prefix, not a new parse.
  std::string upDirectory_;
  bool upDirectoryIsHostOnly_ = false;
  int levels_ = 0;
  std::string upJoined_;                 // its pieces that are not empty, each with its "/"
  std::vector<std::size_t> prefixEnds_;  // [k]: the length in upJoined_ of the first k pieces
};

}  // namespace qz

/*
 * Checks a request target and splits it into two spellings of its path pieces, and builds URL
 * paths from stored paths. parseRequestTarget cuts off the query and fragment, splits the path at
 * each "/", decodes every piece, and refuses the whole target when either spelling of any piece
 * fails isPlainName. encodePathForUrl goes the other way, escaping every byte outside a fixed set.
 */
#include "preview/request_path.h"

#include "store/fetch_ledger.h"

namespace qz {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nothing when an escape is broken ("%4", "%zz").
std::optional<std::string> percentDecoded(std::string_view piece) {
  std::string decoded;
  decoded.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] != '%') {
      decoded += piece[i];
      continue;
    }
    // Needs two characters after "%": for "%4", i is 0 and the size is 2, so the escape is
    // refused.
    if (i + 2 >= piece.size()) return std::nullopt;
    const int high = hexValue(piece[i + 1]);
    const int low = hexValue(piece[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // The decoded byte may be "/", "\" or NUL; isPlainName on the decoded spelling refuses those.
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// The lead bytes of overlong forms: C0 and C1 always, E0 followed by 80..9F, F0 by 80..8F.
// A decoder that turned them into code points would read "." or "/" in them; the file system
// never does, but such a request has no honest reason to exist.
bool holdsOverlongForm(std::string_view text) {
  // "%c0%ae" decodes to the bytes C0 AE and is refused at its C0 lead.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == 0xC0 || lead == 0xC1) return true;
    if (i + 1 >= text.size()) break;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (lead == 0xE0 && next < 0xA0) return true;
    if (lead == 0xF0 && next < 0x90) return true;
  }
  return false;
}

bool isPlainName(std::string_view piece) {
  if (piece.empty() || piece == "." || piece == "..") return false;
  // Starts-with test: rfind from position 0 can only match at the very start.
  if (piece.rfind(kStagingPrefix, 0) == 0) return false;
  for (char c : piece) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return !holdsOverlongForm(piece);
}

bool isKeptInUrl(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (char kept : std::string_view("-._~!$&'()*+,;=:@"))
    if (c == static_cast<unsigned char>(kept)) return true;
  return false;
}

}  // namespace

std::optional<RequestPath> parseRequestTarget(std::string_view target) {
  // The fragment is dropped and the query keeps its "?": "/a.js?v=1#x" gives path "/a.js" and
  // query "?v=1".
  const std::size_t queryStart = target.find_first_of("?#");
  const std::string_view path = target.substr(0, queryStart);
  if (path.empty() || path.front() != '/') return std::nullopt;
  RequestPath result;
  result.rawPath = std::string(path);
  if (queryStart != std::string_view::npos && target[queryStart] == '?')
    result.query = std::string(target.substr(queryStart, target.find('#', queryStart) - queryStart));
  std::string_view rest = path.substr(1);
  result.endsInSlash = rest.empty();  // "/" is the site root's folder
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view raw = rest.substr(0, slash);
    const std::optional<std::string> decoded = percentDecoded(raw);
    // Both spellings are checked: "%2e%2e" passes raw but decodes to "..", and "/a//b" yields an
    // empty raw piece; each refuses the whole target.
    if (!decoded || !isPlainName(raw) || !isPlainName(*decoded)) return std::nullopt;
    result.rawPieces.emplace_back(raw);
    result.decodedPieces.push_back(*decoded);
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
    // A final "/" leaves nothing after it: "/docs/" gives the single piece "docs" with endsInSlash
    // set.
    if (rest.empty()) result.endsInSlash = true;
  }
  return result;
}

std::string encodePathForUrl(std::string_view relativePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded = "/";
  for (char c : relativePath) {
    const auto byte = static_cast<unsigned char>(c);
    // "%" is not in the kept set, so a stored name "a%20b" becomes "a%2520b", whose decoded
    // spelling is the name on disk again.
    if (c == '/' || isKeptInUrl(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace qz

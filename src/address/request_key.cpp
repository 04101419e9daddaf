#include "address/request_key.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace qz {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The host in small letters, its %XX escapes with capital hex digits as the fetcher writes
// them: the key of a key is the key itself, whether a byte of the host came written out or
// escaped.
std::string loweredHost(std::string_view host) {
  std::string result(host);
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = lowerAscii(result[i]);
    if (result[i] == '%' && i + 2 < result.size() && isHexDigit(result[i + 1]) &&
        isHexDigit(result[i + 2])) {
      result[i + 1] = upperAscii(result[i + 1]);
      result[i + 2] = upperAscii(result[i + 2]);
      i += 2;
    }
  }
  return result;
}

// A browser reads "%2e" (either case) as a dot when it works out a path.
bool isDotSpelling(std::string_view text, std::size_t& at) {
  if (at < text.size() && text[at] == '.') {
    at += 1;
    return true;
  }
  if (at + 3 <= text.size() && text[at] == '%' && text[at + 1] == '2' &&
      lowerAscii(text[at + 2]) == 'e') {
    at += 3;
    return true;
  }
  return false;
}

// The path, starting with "/", with its dot pieces worked out.
std::string withoutDotPieces(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t start = 1;  // after the leading "/"
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view piece = path.substr(start, last ? std::string_view::npos : slash - start);
    const int dots = dotPieceOf(piece);
    if (dots == 2 && !kept.empty()) kept.pop_back();
    if (dots == 0) kept.push_back(piece);
    else if (last) kept.push_back({});  // "a/.." and "a/." name the folder: "a/"
    if (last) break;
    start = slash + 1;
  }
  std::string result;
  result.reserve(path.size());
  for (const std::string_view piece : kept) {
    result += '/';
    result += piece;
  }
  return result;
}

// The port text without leading zeros, or false when it is no port number.
bool normalisedPort(std::string_view port, std::string& result) {
  std::size_t first = 0;
  while (first + 1 < port.size() && port[first] == '0') ++first;
  result = std::string(port.substr(first));
  if (result.size() > 5) return false;
  for (char c : result)
    if (!isDigit(c)) return false;
  return result.empty() || std::stoi(result) <= 65535;
}

// host[:port] in small letters and without the scheme's own port; false when unusable.
bool normalisedHostAndPort(std::string_view hostAndPort, std::string_view defaultPort,
                           std::string& result) {
  std::size_t hostEnd = hostAndPort.size();
  if (!hostAndPort.empty() && hostAndPort.front() == '[') {
    const std::size_t close = hostAndPort.find(']');
    if (close == std::string_view::npos) return false;
    hostEnd = close + 1;
    if (hostEnd < hostAndPort.size() && hostAndPort[hostEnd] != ':') return false;
  } else {
    const std::size_t colon = hostAndPort.rfind(':');
    if (colon != std::string_view::npos) hostEnd = colon;
  }
  const std::string_view host = hostAndPort.substr(0, hostEnd);
  // A ":" left in a host that is not in brackets makes no host ("h::80"): keyed once, the
  // rest would be read as another host and port the next time.
  if (host.empty() || (host.front() != '[' && host.find(':') != std::string_view::npos))
    return false;
  std::string port;
  if (hostEnd < hostAndPort.size() && !normalisedPort(hostAndPort.substr(hostEnd + 1), port))
    return false;
  result = loweredHost(host);
  if (!port.empty() && port != defaultPort) result += ":" + port;
  return true;
}

// The bytes the fetcher encodes before a request goes out (fetch/address_encoding).
std::string encodedAsSent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
      result += c;
    } else {
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0x0F];
    }
  }
  return result;
}

}  // namespace

int dotPieceOf(std::string_view piece) {
  std::size_t at = 0;
  int dots = 0;
  while (dots < 3 && isDotSpelling(piece, at)) ++dots;
  return at == piece.size() && dots <= 2 ? dots : 0;
}

std::string requestKey(const std::string& address) {
  const std::string_view text = address;
  std::string_view scheme;
  std::string_view defaultPort;
  if (startsWith(text, "http://", true)) {
    scheme = "http://";
    defaultPort = "80";
  } else if (startsWith(text, "https://", true)) {
    scheme = "https://";
    defaultPort = "443";
  } else {
    return address;
  }
  const std::size_t authorityStart = scheme.size();
  const std::size_t authorityEnd = std::min(text.find_first_of("/?#", authorityStart), text.size());
  const std::string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);
  const std::size_t at = authority.rfind('@');
  const std::string_view userInfo =
      at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
  std::string hostAndPort;
  if (!normalisedHostAndPort(authority.substr(userInfo.size()), defaultPort, hostAndPort))
    return address;

  const std::string_view afterAuthority = text.substr(authorityEnd);
  const std::size_t hash = afterAuthority.find('#');
  const std::string_view unfragmented = afterAuthority.substr(0, hash);
  const std::size_t question = unfragmented.find('?');
  const std::string_view path = unfragmented.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : unfragmented.substr(question);

  std::string key(scheme);
  key += userInfo;
  key += hostAndPort;
  key += path.empty() ? std::string("/") : withoutDotPieces(path);
  key += query;
  return encodedAsSent(key);
}

}  // namespace qz

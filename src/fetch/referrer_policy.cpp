/*
 * Works out Referer values, same-origin answers and same-site answers from parsed addresses.
 * piecesOf splits an address into scheme, host, port, path and query with libcurl's URL parser and
 * rejects anything that is not http or https or has no host. Every public function parses both
 * addresses this way and answers empty or false when either parse fails. referrerOfPieces chooses
 * between the whole address, its origin and nothing, using the policy, a same-origin test and a
 * downgrade test. sameSite compares registrable domains guessed from the host's last labels.
 */
#include "fetch/referrer_policy.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <utility>

#include "fetch/address_encoding.h"

namespace qz {
namespace {

// Folds only A to Z, so bytes outside ASCII pass through unchanged.
std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string_view trimmed(std::string_view text) {
  // Strips these whitespace bytes from both ends only; blanks inside the text stay.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The pieces of an http or https address that a referrer is made of.
struct AddressPieces {
  std::string scheme;  // "http" or "https"
  std::string host;    // small letters; an IPv6 host in brackets
  std::string port;    // always given, the scheme's own one too
  std::string writtenPort;  // empty for the scheme's own port
  std::string path;
  std::string query;
};

std::optional<AddressPieces> piecesOf(const std::string& address) {
  // The unique_ptr frees the parsed handle on every return path, the early ones included.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  // The address goes through encodeAddressForRequest before parsing, so the pieces come from that
  // form and not from the caller's text.
  const std::string encoded = encodeAddressForRequest(address);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  const auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    // A part that is absent or refused yields an empty string instead of an error, so the checks
    // below test for emptiness.
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || !text) return std::string();
    std::string copy = text;
    curl_free(text);
    return copy;
  };
  AddressPieces pieces;
  pieces.scheme = lowerAscii(part(CURLUPART_SCHEME, 0));
  if (pieces.scheme != "http" && pieces.scheme != "https") return std::nullopt;
  pieces.host = lowerAscii(part(CURLUPART_HOST, 0));
  if (pieces.host.empty()) return std::nullopt;
  pieces.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  pieces.writtenPort = part(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  pieces.path = part(CURLUPART_PATH, 0);
  pieces.query = part(CURLUPART_QUERY, 0);
  return pieces;
}

std::string originOf(const AddressPieces& pieces) {
  return pieces.scheme + "://" + pieces.host +
         (pieces.writtenPort.empty() ? "" : ":" + pieces.writtenPort) + "/";
}

// The document's address as a referrer: no user name or password and no fragment (neither is
// ever taken from the pieces), the path and query kept.
std::string wholeAddressOf(const AddressPieces& pieces) {
  std::string whole = originOf(pieces);
  whole.pop_back();
  whole += pieces.path.empty() ? "/" : pieces.path;
  if (!pieces.query.empty()) whole += "?" + pieces.query;
  return whole;
}

bool sameOriginPieces(const AddressPieces& one, const AddressPieces& other) {
  // Ports are compared in their filled-in form, so https addresses with and without ":443" written
  // are the same origin.
  return one.scheme == other.scheme && one.host == other.host && one.port == other.port;
}

// A host of this machine counts as trustworthy like https: the browser sends a referrer from
// https to http://127.0.0.1 or http://localhost, since nothing crosses the network.
bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // The length test needs at least one character before ".localhost", so "a.localhost" matches and
  // ".localhost" alone does not.
  if (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0) return true;
  // A host that starts with "127." and holds only digits and dots counts, such as 127.0.0.1.
  return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

// From https to an address that is neither https nor of this machine.
bool isDowngrade(const AddressPieces& document, const AddressPieces& target) {
  return document.scheme == "https" && target.scheme != "https" && !isLoopbackHost(target.host);
}

std::string referrerOfPieces(const AddressPieces& document, const AddressPieces& target,
                             ReferrerPolicy policy) {
  const bool same = sameOriginPieces(document, target);
  const bool downgrade = isDowngrade(document, target);
  // Both forms are built before the switch, and a whole address over kMaxReferrerBytes is replaced
  // by the origin for every policy that would send it.
  std::string whole = wholeAddressOf(document);
  const std::string origin = originOf(document);
  if (whole.size() > kMaxReferrerBytes) whole = origin;
  switch (policy) {
    case ReferrerPolicy::NoReferrer: return {};
    case ReferrerPolicy::UnsafeUrl: return whole;
    case ReferrerPolicy::Origin: return origin;
    case ReferrerPolicy::SameOrigin: return same ? whole : std::string();
    case ReferrerPolicy::StrictOrigin: return downgrade ? std::string() : origin;
    case ReferrerPolicy::NoReferrerWhenDowngrade: return downgrade ? std::string() : whole;
    case ReferrerPolicy::OriginWhenCrossOrigin: return same ? whole : origin;
    case ReferrerPolicy::StrictOriginWhenCrossOrigin:
      if (same) return whole;
      return downgrade ? std::string() : origin;
  }
  // Reached only for a value outside the enumerators; no referrer is sent.
  return {};
}

bool isIpAddress(const std::string& host) {
  // Called only with a non-empty host. A bracketed host is taken as IPv6, and one made only of
  // digits and dots as IPv4.
  return host.front() == '[' || host.find_first_not_of("0123456789.") == std::string::npos;
}

// The labels of a host from the last one: the host up to (but without) the dot before it.
std::string lastLabels(const std::string& host, int count) {
  // Walks back over dots from the end, count times. Example: "a.b.example.com" with count 2 stops
  // at the dot before "example" and returns "example.com"; a host with fewer dots than count comes
  // back whole.
  std::size_t start = host.size();
  for (int i = 0; i < count; ++i) {
    const std::size_t dot = start == 0 ? std::string::npos : host.rfind('.', start - 1);
    if (dot == std::string::npos) return host;
    start = dot;
  }
  return host.substr(start + 1);
}

bool isUsualSecondLevel(const std::string& label) {
  static constexpr std::array<std::string_view, 10> kLabels{"co",  "com", "net", "org", "gov",
                                                            "edu", "ac",  "or",  "ne",  "go"};
  for (const std::string_view known : kLabels)
    if (label == known) return true;
  return false;
}

std::string registrableDomainOf(std::string host) {
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || isIpAddress(host)) return host;
  const std::string lastTwo = lastLabels(host, 2);
  const std::size_t dot = lastTwo.find('.');
  // A one-label host such as localhost is a site of its own.
  if (dot == std::string::npos) return host;
  const std::string top = lastTwo.substr(dot + 1);
  if (top.size() == 2 && isUsualSecondLevel(lastTwo.substr(0, dot))) return lastLabels(host, 3);
  return lastTwo;
}

}  // namespace

bool sameSite(const std::string& one, const std::string& other) {
  const std::optional<AddressPieces> first = piecesOf(one);
  const std::optional<AddressPieces> second = piecesOf(other);
  return first && second && first->scheme == second->scheme &&
         registrableDomainOf(first->host) == registrableDomainOf(second->host);
}

std::optional<ReferrerPolicy> referrerPolicyNamed(std::string_view token) {
  static constexpr std::array<std::pair<std::string_view, ReferrerPolicy>, 12> kNames{{
      {"no-referrer", ReferrerPolicy::NoReferrer},
      {"no-referrer-when-downgrade", ReferrerPolicy::NoReferrerWhenDowngrade},
      {"same-origin", ReferrerPolicy::SameOrigin},
      {"origin", ReferrerPolicy::Origin},
      {"strict-origin", ReferrerPolicy::StrictOrigin},
      {"origin-when-cross-origin", ReferrerPolicy::OriginWhenCrossOrigin},
      {"strict-origin-when-cross-origin", ReferrerPolicy::StrictOriginWhenCrossOrigin},
      {"unsafe-url", ReferrerPolicy::UnsafeUrl},
      // Older names a page's <meta name="referrer"> may still use.
      {"never", ReferrerPolicy::NoReferrer},
      {"default", kDefaultReferrerPolicy},
      {"always", ReferrerPolicy::UnsafeUrl},
      {"origin-when-crossorigin", ReferrerPolicy::OriginWhenCrossOrigin},
  }};
  // Matching is exact after trimming and lowering, so a token with extra text, such as a
  // comma-separated list, finds nothing.
  const std::string lower = lowerAscii(trimmed(token));
  for (const auto& [name, policy] : kNames)
    if (lower == name) return policy;
  return std::nullopt;
}

std::string referrerFor(const std::string& document, const std::string& target,
                        ReferrerPolicy policy) {
  // These cases need no parsing; an empty document address sends no referrer.
  if (policy == ReferrerPolicy::NoReferrer || document.empty()) return {};
  const std::optional<AddressPieces> from = piecesOf(document);
  const std::optional<AddressPieces> to = piecesOf(target);
  // When either address fails to parse or is not http or https, no referrer is sent.
  if (!from || !to) return {};
  return referrerOfPieces(*from, *to, policy);
}

bool sameOrigin(const std::string& one, const std::string& other) {
  const std::optional<AddressPieces> first = piecesOf(one);
  const std::optional<AddressPieces> second = piecesOf(other);
  return first && second && sameOriginPieces(*first, *second);
}

}  // namespace qz

#pragma once
// The headers that tell one request from another, as a desktop browser sends them: what kind
// of file is asked for (its Accept header), who named it (its Referer), and whether the
// request goes to another site than the page's (then it carries no cookies).
//
// Every request also carries what holds for the whole capture (TransferSession): the
// User-Agent of a desktop browser, the Accept-Language of the settings, the form content type
// this program has always sent, and the cookies of the capture's jar.
#include <string>
#include <string_view>

namespace qz {

class CookieJar;

enum class RequestKind { Document, Stylesheet, Script, Image, Font, Other };

// The Accept header desktop Chromium sends for a request of this kind.
const char* acceptHeaderFor(RequestKind kind);

// The kind of file an address asks for, told by the suffix of its file name (ASCII case
// ignored): what a browser would know from the element that named it. Unknown suffixes
// (media, data, archives) are Other, sent with "*/*" as the browser sends for them.
RequestKind requestKindOfSuffix(std::string_view suffix);

struct RequestHeaders {
  RequestKind kind = RequestKind::Other;
  std::string referrer;    // the Referer header's value; empty: none is sent
  // The request goes to another site than the page that shows what it asks for. A browser
  // keeps the cookies of that site (unless marked SameSite=None) out of such a request and
  // does not take the ones it answers with; the capture keeps them all out, see cookie_jar.h.
  bool crossSite = false;
};

inline constexpr const char* kDefaultAcceptLanguage = "zh-CN,zh;q=0.9,en;q=0.8";
// The most an Accept-Language setting may have; a longer one, or one with control bytes or
// bytes outside ASCII, is replaced by the default.
inline constexpr std::size_t kMaxAcceptLanguageBytes = 256;
std::string usableAcceptLanguage(std::string_view setting);

// What every request of one capture shares.
struct TransferSession {
  CookieJar* cookies = nullptr;  // null: requests carry no cookies and keep none
  std::string acceptLanguage = kDefaultAcceptLanguage;
};

}  // namespace qz

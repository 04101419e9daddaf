/*
 * Chooses request header values by resource kind. A file suffix is mapped to a RequestKind, and a
 * RequestKind to the Accept value a desktop browser sends for it. A configured language setting is
 * checked before it is used as Accept-Language, and kDefaultAcceptLanguage replaces any value that
 * fails the checks.
 */
#include "fetch/request_headers.h"

#include <array>

namespace qz {
namespace {

// Only `text` is folded to lower case, so `lower` must already be lower case; every table entry
// here is.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

template <std::size_t N>
bool isOneOf(std::string_view suffix, const std::array<std::string_view, N>& suffixes) {
  for (const std::string_view known : suffixes)
    if (equalsIgnoringCase(suffix, known)) return true;
  return false;
}

// Suffixes are matched without a leading dot, so ".png" would not match here.
constexpr std::array<std::string_view, 12> kImageSuffixes{
    "png", "jpg", "jpeg", "gif", "webp", "avif", "svg", "ico", "bmp", "apng", "jfif", "cur"};
constexpr std::array<std::string_view, 5> kFontSuffixes{"woff", "woff2", "ttf", "otf", "eot"};
constexpr std::array<std::string_view, 11> kDocumentSuffixes{
    "html", "htm", "shtml", "xhtml", "php", "asp", "aspx", "jsp", "cgi", "pl", "cfm"};

}  // namespace

const char* acceptHeaderFor(RequestKind kind) {
  switch (kind) {
    case RequestKind::Document:
      return "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
             "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7";
    case RequestKind::Stylesheet: return "text/css,*/*;q=0.1";
    case RequestKind::Image:
      return "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";
    case RequestKind::Script:
    case RequestKind::Font:
    // Scripts, fonts and other files all accept any type.
    case RequestKind::Other: return "*/*";
  }
  // Reached only for a value outside the enumerators.
  return "*/*";
}

RequestKind requestKindOfSuffix(std::string_view suffix) {
  // Checks run in this order: css, script, image, font, document; an empty or unknown suffix gives
  // Other.
  if (equalsIgnoringCase(suffix, "css")) return RequestKind::Stylesheet;
  if (equalsIgnoringCase(suffix, "js") || equalsIgnoringCase(suffix, "mjs"))
    return RequestKind::Script;
  if (isOneOf(suffix, kImageSuffixes)) return RequestKind::Image;
  if (isOneOf(suffix, kFontSuffixes)) return RequestKind::Font;
  if (isOneOf(suffix, kDocumentSuffixes)) return RequestKind::Document;
  return RequestKind::Other;
}

std::string usableAcceptLanguage(std::string_view setting) {
  std::size_t begin = 0;
  std::size_t end = setting.size();
  while (begin < end && setting[begin] == ' ') ++begin;
  while (end > begin && setting[end - 1] == ' ') --end;
  const std::string_view value = setting.substr(begin, end - begin);
  // Only spaces are trimmed, so "  zh-CN,zh;q=0.9 " yields "zh-CN,zh;q=0.9", while an empty value
  // or one over kMaxAcceptLanguageBytes yields the default.
  if (value.empty() || value.size() > kMaxAcceptLanguageBytes) return kDefaultAcceptLanguage;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Any control byte, DEL or byte above ASCII rejects the whole value, so a tab or line break
    // never reaches the header.
    if (byte < 0x20 || byte >= 0x7f) return kDefaultAcceptLanguage;
  }
  return std::string(value);
}

}  // namespace qz

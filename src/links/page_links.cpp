#include "links/page_links.h"

#include <array>
#include <optional>

#include "address/address_tools.h"
#include "address/request_key.h"
#include "links/byte_scan.h"
#include "links/reference_rewriter.h"
#include "platform/text.h"

namespace qz {
namespace {

constexpr std::size_t kEnd = std::string_view::npos;

// Elements whose content is text up to their end tag, never markup.
constexpr std::array<std::string_view, 9> kTextContentElements = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"};

constexpr std::array<std::string_view, 17> kPageSuffixes = {
    "html", "htm", "shtml", "xhtml", "xht", "php", "php3", "php4", "php5",
    "phtml", "jsp", "jspx", "asp", "aspx", "cfm", "cgi", "do"};

constexpr std::array<std::string_view, 58> kMaterialSuffixes = {
    "css",  "js",   "mjs",  "json", "map",  "wasm", "png",  "jpg",  "jpeg", "gif",
    "webp", "svg",  "svgz", "ico",  "bmp",  "avif", "tif",  "tiff", "woff", "woff2",
    "ttf",  "otf",  "eot",  "mp3",  "mp4",  "m4a",  "m4v",  "wav",  "ogg",  "oga",
    "ogv",  "webm", "avi",  "mov",  "mkv",  "flac", "swf",  "zip",  "rar",  "7z",
    "gz",   "tgz",  "bz2",  "xz",   "tar",  "pdf",  "doc",  "docx", "xls",  "xlsx",
    "ppt",  "pptx", "exe",  "msi",  "dmg",  "apk",  "iso",  "deb"};

// The rel keywords by which a <link> is a hyperlink to another page of the document's set
// (the next chapter, the index, the search page) rather than a resource of this page.
constexpr std::array<std::string_view, 20> kPageRelations = {
    "next",  "prev",    "previous", "index", "search",  "help",    "contents",
    "toc",   "start",   "first",    "last",  "up",      "glossary", "chapter",
    "section", "subsection", "appendix", "copyright", "author", "license"};

bool isTagNameEnd(char c) { return kWhiteSpace.has(c) || c == '/' || c == '>'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isNamed(std::string_view name, std::string_view lowerWord) {
  return name.size() == lowerWord.size() && hasWordAt(name, 0, lowerWord);
}

template <std::size_t N>
bool isOneOf(const std::string& lower, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words)
    if (lower == word) return true;
  return false;
}

// Whether a rel value holds a keyword of another page, and none that makes the link a
// resource of this page (a stylesheet, an icon, a preload) or another form of it (alternate).
bool namesAnotherPage(std::string_view rel) {
  bool page = false;
  std::size_t pos = 0;
  while ((pos = skipWhiteSpace(rel, pos)) < rel.size()) {
    std::size_t end = pos;
    while (end < rel.size() && !kWhiteSpace.has(rel[end])) ++end;
    const std::string keyword = asciiLower(rel.substr(pos, end - pos));
    pos = end;
    if (keyword == "alternate" || keyword == "stylesheet" || keyword == "icon") return false;
    for (std::string_view relation : kPageRelations)
      if (keyword == relation) page = true;
  }
  return page;
}

// One forward pass over the tags of a page, handing on the link-bearing attribute values.
class LinkScanner {
 public:
  using OnValue = std::function<bool(std::string_view value, PageLinkKind kind)>;
  LinkScanner(std::string_view text, OnValue onValue) : text_(text), onValue_(std::move(onValue)) {}

  void run() {
    std::size_t pos = 0;
    while (pos < text_.size() && !done_) {
      const std::size_t open = text_.find('<', pos);
      if (open == kEnd) return;
      pos = afterMarkup(open + 1);
    }
  }

 private:
  std::size_t afterMarkup(std::size_t at) {
    if (at >= text_.size()) return text_.size();
    const char c = text_[at];
    if (c == '!' && hasWordAt(text_, at, "!--")) return after(text_.find("-->", at + 3), 3);
    if (c == '!' || c == '?' || c == '/') return after(text_.find('>', at), 1);
    if (!isAsciiLetter(c)) return at;
    std::size_t pos = at;
    while (pos < text_.size() && !isTagNameEnd(text_[pos])) ++pos;
    const std::string_view name = text_.substr(at, pos - at);
    pos = afterAttributes(name, pos);
    for (std::string_view element : kTextContentElements)
      if (isNamed(name, element)) return contentEnd(pos, element);
    return pos;
  }

  std::size_t after(std::size_t found, std::size_t length) const {
    return found == kEnd ? text_.size() : found + length;
  }

  // The "<" of "</name", or the end of the text.
  std::size_t contentEnd(std::size_t from, std::string_view name) const {
    for (std::size_t pos = text_.find("</", from); pos != kEnd; pos = text_.find("</", pos + 2)) {
      const std::size_t after = pos + 2 + name.size();
      if (hasWordAt(text_, pos + 2, name) && (after >= text_.size() || isTagNameEnd(text_[after])))
        return pos;
    }
    return text_.size();
  }

  // The attributes of one start tag; what they name is handed on once the tag is read, since
  // a <link> is a link to a page only by its rel, which may stand after its href.
  std::size_t afterAttributes(std::string_view tag, std::size_t pos) {
    TagValues values;
    for (;;) {
      while (pos < text_.size() && (kWhiteSpace.has(text_[pos]) || text_[pos] == '/')) ++pos;
      if (pos >= text_.size()) return pos;  // cut off by the end of the text: the browser drops it
      if (text_[pos] == '>') break;
      pos = afterAttribute(pos, values);
    }
    handOn(tag, values);
    return pos + 1;
  }

  struct TagValues {
    std::optional<std::string_view> href, src, rel;
  };

  std::size_t afterAttribute(std::size_t nameStart, TagValues& values) {
    std::size_t pos = nameStart + 1;
    while (pos < text_.size() && !isTagNameEnd(text_[pos]) && text_[pos] != '=') ++pos;
    const std::string_view name = text_.substr(nameStart, pos - nameStart);
    pos = skipWhiteSpace(text_, pos);
    if (pos >= text_.size() || text_[pos] != '=') return pos;
    pos = skipWhiteSpace(text_, pos + 1);
    if (pos >= text_.size()) return pos;
    std::size_t begin = pos;
    std::size_t end;
    std::size_t next;
    if (text_[pos] == '"' || text_[pos] == '\'') {
      end = text_.find(text_[pos], pos + 1);
      // An unclosed value runs to the end of the text, where the browser drops the tag.
      if (end == kEnd) return text_.size();
      begin = pos + 1;
      next = end + 1;
    } else {
      while (pos < text_.size() && !kWhiteSpace.has(text_[pos]) && text_[pos] != '>') ++pos;
      end = next = pos;
    }
    const std::string_view value = text_.substr(begin, end - begin);
    // The first of each attribute counts, as a browser reads repeated ones.
    if (isNamed(name, "href") && !values.href) values.href = value;
    if (isNamed(name, "src") && !values.src) values.src = value;
    if (isNamed(name, "rel") && !values.rel) values.rel = value;
    return next;
  }

  void handOn(std::string_view tag, const TagValues& values) {
    std::optional<std::string_view> value;
    PageLinkKind kind = PageLinkKind::Link;
    if (isNamed(tag, "a") || isNamed(tag, "area")) {
      value = values.href;
    } else if (isNamed(tag, "link")) {
      if (values.rel && namesAnotherPage(*values.rel)) value = values.href;
    } else if (isNamed(tag, "iframe") || isNamed(tag, "frame")) {
      value = values.src;
      kind = PageLinkKind::Frame;
    }
    if (value) done_ = !onValue_(*value, kind);
  }

  std::string_view text_;
  OnValue onValue_;
  bool done_ = false;
};

// The reference without the white space around it and the tabs and line breaks a browser
// drops from within an address.
std::string cleanedReference(std::string_view value) {
  std::size_t begin = skipWhiteSpace(value, 0);
  std::size_t end = value.size();
  while (end > begin && kWhiteSpace.has(value[end - 1])) --end;
  std::string cleaned;
  for (const char c : value.substr(begin, end - begin))
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  return cleaned;
}

// The scheme a reference names ("mailto" of "mailto:x"), in small letters; empty when it is
// relative.
std::string schemeOf(const std::string& reference) {
  const std::size_t colon = reference.find(':');
  if (colon == std::string::npos || colon == 0 || colon > reference.find_first_of("/?#"))
    return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = reference[i];
    if (!isAsciiLetter(c) && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
      return {};
  }
  return asciiLower(reference.substr(0, colon));
}

// The absolute address of a link, fragment dropped; nothing for a link that names no other
// http(s) document.
std::optional<std::string> linkAddress(const std::string& reference, const std::string& base) {
  if (reference.empty() || reference.front() == '#') return std::nullopt;
  const std::string scheme = schemeOf(reference);
  if (!scheme.empty() && scheme != "http" && scheme != "https") return std::nullopt;
  const std::string withoutFragment = reference.substr(0, reference.find('#'));
  // A query alone replaces the base's query, keeping its path.
  if (withoutFragment.front() == '?') return base.substr(0, base.find_first_of("?#")) + withoutFragment;
  return resolveAddress(base, withoutFragment).address;
}

std::string documentBase(std::string_view page, const std::string& pageAddress) {
  const std::optional<std::string> href = baseHrefOf(page);
  if (!href || href->empty()) return pageAddress;
  const std::string base = resolveAddress(pageAddress, href->substr(0, href->find_first_of("?#"))).address;
  return siteOf(base).empty() ? pageAddress : base;
}

}  // namespace

std::string siteOf(const std::string& address) {
  const std::string key = requestKey(address);
  const std::size_t marker = key.find("://");
  if (marker == std::string::npos) return {};
  const std::string scheme = key.substr(0, marker);
  if (scheme != "http" && scheme != "https") return {};
  const std::size_t pathStart = key.find_first_of("/?#", marker + 3);
  if (pathStart == marker + 3) return {};
  return key.substr(0, pathStart);
}

void forEachSameSiteLink(std::string_view page, const std::string& pageAddress,
                         const std::function<bool(const PageLink&)>& onLink, bool linksWanted) {
  const std::string site = siteOf(pageAddress);
  if (site.empty()) return;
  const std::string base = documentBase(page, pageAddress);
  LinkScanner(page, [&](std::string_view value, PageLinkKind kind) {
    if (kind == PageLinkKind::Link && !linksWanted) return true;
    std::optional<std::string> address = linkAddress(cleanedReference(value), base);
    if (!address || siteOf(*address) != site) return true;
    return onLink(PageLink{std::move(*address), kind});
  }).run();
}

std::vector<PageLink> sameSiteLinksOf(std::string_view page, const std::string& pageAddress,
                                      std::size_t maxLinks) {
  std::vector<PageLink> links;
  if (maxLinks == 0) return links;
  forEachSameSiteLink(page, pageAddress, [&](const PageLink& link) {
    links.push_back(link);
    return links.size() < maxLinks;
  });
  return links;
}

bool mayBePage(const std::string& address,
               const std::function<bool(const std::string&)>& isSkipped) {
  const std::string suffix =
      asciiLower(suffixOf(fileNameOf(address.substr(0, address.find_first_of("?#")))));
  if (suffix.empty() || isOneOf(suffix, kPageSuffixes)) return true;
  if (isOneOf(suffix, kMaterialSuffixes)) return false;
  return !(isSkipped && isSkipped(suffix));
}

bool isHtmlContentType(std::string_view contentType) {
  std::string type = asciiLower(std::string(contentType.substr(0, contentType.find(';'))));
  const std::size_t begin = skipWhiteSpace(type, 0);
  std::size_t end = type.size();
  while (end > begin && kWhiteSpace.has(type[end - 1])) --end;
  type = type.substr(begin, end - begin);
  return type == "text/html" || type == "application/xhtml+xml";
}

}  // namespace qz

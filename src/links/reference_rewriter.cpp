#include "links/reference_rewriter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "address/address_tools.h"
#include "platform/text.h"

// The page is read the way a browser's HTML tokenizer reads it, as far as that decides where
// references are: tags and their attributes, comments, and the elements whose content is not
// markup (script, style, textarea, ...). Every search either finds what it looks for, and the
// scan goes on past it, or ends the scan; so one pass covers the text, whatever it holds.

namespace qz {
namespace {

constexpr std::size_t kEnd = std::string_view::npos;

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `word` (lower case) stands at `pos`, ASCII case ignored.
bool matchesAt(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lowerAscii(text[pos + i]) != word[i]) return false;
  return true;
}

bool isNamed(std::string_view name, std::string_view word) {
  return name.size() == word.size() && matchesAt(name, 0, word);
}

bool nameEndsWith(std::string_view name, std::string_view word) {
  return name.size() >= word.size() && matchesAt(name, name.size() - word.size(), word);
}

// Hands the text on in order: unchanged runs as views of the input, replacements in between.
// Replacements come in increasing, non-overlapping order, as the scan finds them.
class PieceWriter {
 public:
  PieceWriter(std::string_view text, const TextOutput& output) : text_(text), output_(output) {}

  void replace(std::size_t begin, std::size_t end, std::string_view with,
               std::string_view fragment) {
    emit(text_.substr(copied_, begin - copied_));
    emit(with);
    emit(fragment);
    copied_ = end;
  }

  void finish() {
    emit(text_.substr(copied_));
    copied_ = text_.size();
  }

 private:
  void emit(std::string_view piece) {
    if (!piece.empty()) output_(piece);
  }

  std::string_view text_;
  const TextOutput& output_;
  std::size_t copied_ = 0;
};

// AddressResolver for references as they stand in the text: quotes inside them are dropped,
// as resolveAddress drops them.
class ReferenceResolver {
 public:
  explicit ReferenceResolver(const std::string& base) : resolver_(base) {}

  std::string resolve(std::string_view reference) const {
    if (reference.find_first_of("\"'") == kEnd) return resolver_.resolve(reference);
    return resolver_.resolve(stripQuotes(std::string(reference)));
  }

 private:
  AddressResolver resolver_;
};

// Resolves one reference the scanners found and replaces it when the lookup answers.
class ReferenceRewriter {
 public:
  ReferenceRewriter(std::string_view text, std::string base, const LocalReferenceLookup& lookup,
                    const TextOutput& output)
      : text_(text), base_(base), resolver_(base_), lookup_(lookup), writer_(text, output) {}

  std::string_view text() const { return text_; }

  // The reference is text_[begin, end); white space around it is not part of it. A reference
  // that is only a query or a fragment names the text it stands in and stays as it is.
  // True when the reference was replaced.
  bool rewrite(std::size_t begin, std::size_t end) {
    while (begin < end && isHtmlSpace(text_[begin])) ++begin;
    while (end > begin && isHtmlSpace(text_[end - 1])) --end;
    const std::string_view reference = text_.substr(begin, end - begin);
    const std::size_t cut = reference.find_first_of("?#");
    if (!lookup_ || reference.empty() || reference.front() == '#') return false;
    const std::size_t hash = reference.find('#');
    const std::string_view fragment =
        hash == kEnd ? std::string_view() : reference.substr(hash);

    // An address with a query may name a stored page of its own ("list.php?p=2"); without
    // such a page it names the file its address without the query names.
    std::optional<std::string> answer;
    if (cut != kEnd && reference[cut] == '?')
      answer = lookup_(withQuery(reference.substr(0, std::min(hash, reference.size()))));
    if (!answer && cut > 0) answer = lookup_(resolver_.resolve(reference.substr(0, cut)));
    if (answer) writer_.replace(begin, end, *answer, fragment);
    return answer.has_value();
  }

  // The href of a link (<a>, <area>): like any reference, and when it leads to nothing stored
  // and links are to be made absolute, a relative http(s) reference becomes its absolute
  // address (query and fragment kept), which still works from a copy on disk.
  void rewriteLink(std::size_t begin, std::size_t end) {
    if (rewrite(begin, end) || !absoluteLinks_ || !lookup_) return;
    while (begin < end && isHtmlSpace(text_[begin])) ++begin;
    while (end > begin && isHtmlSpace(text_[end - 1])) --end;
    const std::string_view reference = text_.substr(begin, end - begin);
    if (reference.empty() || reference.front() == '#' || startsWithScheme(reference) ||
        reference.starts_with("//") || reference.find_first_of("\\\t\n\r") != kEnd)
      return;
    const std::size_t hash = reference.find('#');
    const std::string_view fragment =
        hash == kEnd ? std::string_view() : reference.substr(hash);
    writer_.replace(begin, end, withQuery(reference.substr(0, std::min(hash, reference.size()))),
                    fragment);
  }

  void makeLinksAbsolute() { absoluteLinks_ = true; }

  void finish() { writer_.finish(); }

 private:
  // A reference that is only a query keeps the base's path, as a browser resolves it.
  std::string withQuery(std::string_view reference) const {
    if (reference.front() != '?') return resolver_.resolve(reference);
    return base_.substr(0, base_.find_first_of("?#")) + std::string(reference);
  }

  // Any "name:" before the first "/", "?" or "#": "mailto:", "javascript:", "http:".
  static bool startsWithScheme(std::string_view reference) {
    const std::size_t colon = reference.find(':');
    return colon != kEnd && colon < reference.find_first_of("/?#");
  }

  std::string_view text_;
  std::string base_;
  bool absoluteLinks_ = false;
  ReferenceResolver resolver_;
  const LocalReferenceLookup& lookup_;
  PieceWriter writer_;
};

// ---------------------------------------------------------------------------------------------
// Stylesheets: url(...) and @import "..." outside comments and other strings.

bool isCssSpace(char c) { return isHtmlSpace(c); }

bool isCssNameByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || byte >= 0x80;
}

// Characters that make an unquoted url( ... ) invalid; the browser then ignores it.
bool breaksUnquotedUrl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '"' || c == '\'' || c == '(' || byte == 0x7F ||
         (byte < 0x20 && !isCssSpace(c));
}

// In a style attribute the quotes of url(&quot;...&quot;) may stand as character references;
// the browser decodes them before the stylesheet sees the value.
constexpr std::array<std::string_view, 6> kQuoteReferences = {
    "&quot;", "&#34;", "&#x22;", "&apos;", "&#39;", "&#x27;"};

struct CssString {
  std::size_t begin = 0;  // first byte inside the quotes
  std::size_t end = 0;    // the closing quote
  std::size_t next = 0;   // where the scan goes on
  bool closed = false;
};

class StylesheetScanner {
 public:
  // Scans text[begin, end) of the rewriter's text; `inAttribute` for a style attribute.
  StylesheetScanner(ReferenceRewriter& rewriter, std::size_t begin, std::size_t end,
                    bool inAttribute)
      : rewriter_(rewriter),
        css_(rewriter.text().substr(0, end)),
        begin_(begin),
        inAttribute_(inAttribute) {}

  void run() {
    std::size_t pos = begin_;
    while (pos < css_.size()) pos = afterToken(pos);
  }

 private:
  std::size_t afterToken(std::size_t pos) {
    const char c = css_[pos];
    if (c == '/' && matchesAt(css_, pos, "/*")) return afterComment(pos + 2);
    if (c == '"' || c == '\'') return stringAt(pos).next;
    if (c == '\\') return std::min(pos + 2, css_.size());
    if ((c == 'u' || c == 'U') && matchesAt(css_, pos, "url(") && !nameBefore(pos))
      return afterUrl(pos + 4);
    if (c == '@' && matchesAt(css_, pos, "@import") && !nameByteAt(pos + 7))
      return afterImport(pos + 7);
    return pos + 1;
  }

  bool nameBefore(std::size_t pos) const { return pos > begin_ && isCssNameByte(css_[pos - 1]); }
  bool nameByteAt(std::size_t pos) const { return pos < css_.size() && isCssNameByte(css_[pos]); }

  std::size_t afterComment(std::size_t from) const {
    const std::size_t close = css_.find("*/", from);
    return close == kEnd ? css_.size() : close + 2;
  }

  std::size_t skipSpace(std::size_t pos) const {
    while (pos < css_.size() && isCssSpace(css_[pos])) ++pos;
    return pos;
  }

  // A string ends at its quote; a line break or the end of the text leaves it unclosed.
  CssString stringAt(std::size_t quoteAt) const {
    const char quote = css_[quoteAt];
    CssString string{quoteAt + 1, 0, css_.size(), false};
    for (std::size_t pos = quoteAt + 1; pos < css_.size();) {
      const char c = css_[pos];
      if (c == '\\') {
        pos += 2;
      } else if (c == quote) {
        return {quoteAt + 1, pos, pos + 1, true};
      } else if (c == '\n' || c == '\r' || c == '\f') {
        string.next = pos;
        return string;
      } else {
        ++pos;
      }
    }
    return string;
  }

  // Rewrites a closed string's content; returns where the scan goes on.
  std::size_t quotedReference(std::size_t quoteAt) {
    const CssString string = stringAt(quoteAt);
    if (string.closed) rewriter_.rewrite(string.begin, string.end);
    return string.next;
  }

  std::size_t afterUrl(std::size_t from) {
    const std::size_t pos = skipSpace(from);
    if (pos >= css_.size()) return pos;
    if (css_[pos] == '"' || css_[pos] == '\'') return quotedReference(pos);
    if (inAttribute_)
      for (std::string_view quote : kQuoteReferences)
        if (matchesAt(css_, pos, quote)) return afterReferenceQuoted(pos + quote.size(), quote);
    return afterUnquotedUrl(pos);
  }

  std::size_t afterReferenceQuoted(std::size_t from, std::string_view quote) {
    for (std::size_t pos = css_.find('&', from); pos != kEnd; pos = css_.find('&', pos + 1)) {
      if (!matchesAt(css_, pos, quote)) continue;
      rewriter_.rewrite(from, pos);
      return pos + quote.size();
    }
    return css_.size();
  }

  // url(reference) without quotes: it ends at ")" or at the end of the text, with only white
  // space allowed before that. Anything else makes it invalid, and it stays as it is.
  std::size_t afterUnquotedUrl(std::size_t start) {
    std::size_t pos = start;
    while (pos < css_.size() && css_[pos] != ')') {
      const char c = css_[pos];
      if (isCssSpace(c)) {
        const std::size_t after = skipSpace(pos);
        if (after < css_.size() && css_[after] != ')') return afterInvalidUrl(after);
        rewriter_.rewrite(start, pos);
        return after;
      }
      if (breaksUnquotedUrl(c)) return afterInvalidUrl(pos);
      pos += c == '\\' ? 2 : 1;
    }
    pos = std::min(pos, css_.size());
    rewriter_.rewrite(start, pos);
    return pos;
  }

  std::size_t afterInvalidUrl(std::size_t from) const {
    const std::size_t close = css_.find(')', from);
    return close == kEnd ? css_.size() : close + 1;
  }

  // @import "x" and @import 'x'; @import url(x) is met by the url( rule as the scan goes on.
  std::size_t afterImport(std::size_t from) {
    const std::size_t pos = skipSpace(from);
    if (pos < css_.size() && (css_[pos] == '"' || css_[pos] == '\'')) return quotedReference(pos);
    return pos;
  }

  ReferenceRewriter& rewriter_;
  std::string_view css_;  // the rewriter's text, ending where the stylesheet ends
  std::size_t begin_;
  bool inAttribute_;
};

void rewriteStylesheetRange(ReferenceRewriter& rewriter, std::size_t begin, std::size_t end,
                            bool inAttribute) {
  StylesheetScanner(rewriter, begin, end, inAttribute).run();
}

// ---------------------------------------------------------------------------------------------
// Pages.

struct TagRead {
  std::size_t next;       // where the scan goes on
  std::string_view name;  // as written
  bool closed;            // ended by ">", not by the end of the text
};

// Elements whose content is text up to their end tag, never markup.
constexpr std::array<std::string_view, 6> kTextContentElements = {
    "textarea", "title", "xmp", "iframe", "noembed", "noframes"};

// Reads a page as a browser's tokenizer does. It rewrites the page's references, or, given a
// place for it, only looks for the href of the first <base> element that has one and stops
// there. The href of a <base> element is never rewritten: it stays as the page wrote it.
class PageScanner {
 public:
  explicit PageScanner(ReferenceRewriter& rewriter, std::optional<std::string>* baseHref = nullptr)
      : rewriter_(rewriter), text_(rewriter.text()), baseHref_(baseHref) {}

  void run() {
    std::size_t pos = 0;
    while (pos < text_.size() && !foundBase()) {
      const std::size_t open = text_.find('<', pos);
      if (open == kEnd) return;
      pos = afterMarkup(open);
    }
  }

 private:
  std::size_t afterMarkup(std::size_t open) {
    const std::size_t at = open + 1;
    if (at >= text_.size()) return text_.size();
    const char c = text_[at];
    if (c == '!') return matchesAt(text_, at, "!--") ? afterComment(at + 3) : afterBogus(at);
    if (c == '?') return afterBogus(at);
    if (c == '/') return afterEndTagOpen(at + 1);
    if (!isAsciiLetter(c)) return at;  // a "<" that opens nothing is text
    const bool hadBase = foundBase();
    const TagRead tag = readTag(at, true);
    // A tag cut off by the end of the text is dropped by the browser, its href with it.
    if (!tag.closed && !hadBase && foundBase()) baseHref_->reset();
    return tag.closed ? afterElementStart(tag.name, tag.next) : tag.next;
  }

  std::size_t afterEndTagOpen(std::size_t at) {
    if (at >= text_.size()) return text_.size();
    if (isAsciiLetter(text_[at])) return readTag(at, false).next;
    if (text_[at] == '>') return at + 1;
    return afterBogus(at);
  }

  // "<!x", "<?x" and "</1" run to the next ">".
  std::size_t afterBogus(std::size_t from) const {
    const std::size_t close = text_.find('>', from);
    return close == kEnd ? text_.size() : close + 1;
  }

  // After "<!--": "<!-->" and "<!--->" are whole comments; else "--" and any more dashes
  // followed by ">" or "!>" end it.
  std::size_t afterComment(std::size_t from) const {
    if (matchesAt(text_, from, ">")) return from + 1;
    if (matchesAt(text_, from, "->")) return from + 2;
    for (std::size_t pos = from;;) {
      const std::size_t dashes = text_.find("--", pos);
      if (dashes == kEnd) return text_.size();
      pos = dashes + 2;
      while (pos < text_.size() && text_[pos] == '-') ++pos;
      if (matchesAt(text_, pos, ">")) return pos + 1;
      if (matchesAt(text_, pos, "!>")) return pos + 2;
    }
  }

  bool isTagNameEnd(char c) const { return isHtmlSpace(c) || c == '/' || c == '>'; }

  // "<name" or "</name" at `open`, followed by what ends a tag name.
  bool tagAt(std::size_t open, std::string_view opening, std::string_view name) const {
    const std::size_t after = open + opening.size() + name.size();
    return matchesAt(text_, open, opening) && matchesAt(text_, open + opening.size(), name) &&
           after < text_.size() && isTagNameEnd(text_[after]);
  }

  // Reads a tag from its name to its ">", passing the attribute values of a start tag on.
  TagRead readTag(std::size_t nameStart, bool startTag) {
    std::size_t pos = nameStart;
    while (pos < text_.size() && !isTagNameEnd(text_[pos])) ++pos;
    const std::string_view name = text_.substr(nameStart, pos - nameStart);
    for (;;) {
      while (pos < text_.size() && (isHtmlSpace(text_[pos]) || text_[pos] == '/')) ++pos;
      if (pos >= text_.size()) return {text_.size(), name, false};
      if (text_[pos] == '>') return {pos + 1, name, true};
      pos = afterAttribute(name, pos, startTag);
    }
  }

  // One attribute from its name on (the first byte is always part of the name, even "=").
  std::size_t afterAttribute(std::string_view tag, std::size_t nameStart, bool startTag) {
    std::size_t pos = nameStart + 1;
    while (pos < text_.size() && !isTagNameEnd(text_[pos]) && text_[pos] != '=') ++pos;
    const std::string_view name = text_.substr(nameStart, pos - nameStart);
    while (pos < text_.size() && isHtmlSpace(text_[pos])) ++pos;
    if (pos >= text_.size() || text_[pos] != '=') return pos;
    ++pos;
    while (pos < text_.size() && isHtmlSpace(text_[pos])) ++pos;
    if (pos >= text_.size()) return pos;
    const char first = text_[pos];
    if (first == '"' || first == '\'') {
      const std::size_t close = text_.find(first, pos + 1);
      // An unclosed value runs to the end of the text, where the browser drops the tag.
      if (close == kEnd) return text_.size();
      if (startTag) attributeValue(tag, name, pos + 1, close);
      return close + 1;
    }
    const std::size_t start = pos;
    while (pos < text_.size() && !isHtmlSpace(text_[pos]) && text_[pos] != '>') ++pos;
    if (startTag && pos > start) attributeValue(tag, name, start, pos);
    return pos;
  }

  bool findsBase() const { return baseHref_ != nullptr; }
  bool foundBase() const { return baseHref_ && baseHref_->has_value(); }

  void attributeValue(std::string_view tag, std::string_view name, std::size_t begin,
                      std::size_t end) {
    if (isNamed(tag, "base")) {
      if (findsBase() && !foundBase() && isNamed(name, "href"))
        *baseHref_ = std::string(text_.substr(begin, end - begin));
      return;
    }
    if (findsBase()) return;
    if (isNamed(name, "style")) return rewriteStylesheetRange(rewriter_, begin, end, true);
    if (nameEndsWith(name, "srcset")) return candidates(begin, end);
    if ((isNamed(tag, "a") || isNamed(tag, "area")) && isNamed(name, "href"))
      return rewriter_.rewriteLink(begin, end);
    if (nameEndsWith(name, "src") || nameEndsWith(name, "href") || isNamed(name, "background") ||
        isNamed(name, "poster") || isNamed(name, "data") || isNamed(name, "value"))
      rewriter_.rewrite(begin, end);
  }

  // "a.png 1x, b.png 2x": each candidate is an address and its descriptors, which run to a
  // comma outside parentheses. An address that ends in commas has no descriptors.
  void candidates(std::size_t begin, std::size_t end) {
    std::size_t pos = begin;
    while (pos < end) {
      while (pos < end && (isHtmlSpace(text_[pos]) || text_[pos] == ',')) ++pos;
      if (pos >= end) return;
      const std::size_t start = pos;
      while (pos < end && !isHtmlSpace(text_[pos])) ++pos;
      std::size_t addressEnd = pos;
      while (addressEnd > start && text_[addressEnd - 1] == ',') --addressEnd;
      rewriter_.rewrite(start, addressEnd);
      if (addressEnd < pos) continue;
      pos = afterDescriptors(pos, end);
    }
  }

  std::size_t afterDescriptors(std::size_t pos, std::size_t end) const {
    bool inParentheses = false;
    for (; pos < end; ++pos) {
      const char c = text_[pos];
      if (c == '(') inParentheses = true;
      else if (c == ')') inParentheses = false;
      else if (c == ',' && !inParentheses) return pos + 1;
    }
    return end;
  }

  // After a start tag: where the scan goes on, past any content that is not markup.
  std::size_t afterElementStart(std::string_view name, std::size_t contentStart) {
    if (isNamed(name, "script")) return scriptContentEnd(contentStart);
    if (isNamed(name, "style")) {
      const std::size_t end = textContentEnd(contentStart, "style");
      if (!findsBase()) rewriteStylesheetRange(rewriter_, contentStart, end, false);
      return end;
    }
    if (isNamed(name, "plaintext")) return text_.size();
    for (std::string_view element : kTextContentElements)
      if (isNamed(name, element)) return textContentEnd(contentStart, element);
    return contentStart;
  }

  // The "<" of the element's end tag, or the end of the text.
  std::size_t textContentEnd(std::size_t from, std::string_view name) const {
    for (std::size_t pos = text_.find("</", from); pos != kEnd; pos = text_.find("</", pos + 2))
      if (tagAt(pos, "</", name)) return pos;
    return text_.size();
  }

  // Script content ends at "</script", except inside "<!--" where a "<script" opens a part in
  // which "</script" does not end it (until "-->" or that part's own "</script").
  std::size_t scriptContentEnd(std::size_t from) const {
    enum class State { Plain, Escaped, DoubleEscaped } state = State::Plain;
    std::size_t pos = from;
    while (pos < text_.size()) {
      const char c = text_[pos];
      if (c == '<' && state == State::Plain && matchesAt(text_, pos, "<!--")) {
        state = State::Escaped;
        pos += 2;  // the dashes may be those of an at once following "-->"
      } else if (c == '<' && tagAt(pos, "</", "script")) {
        if (state != State::DoubleEscaped) return pos;
        state = State::Escaped;
        pos += 8;
      } else if (c == '<' && state == State::Escaped && tagAt(pos, "<", "script")) {
        state = State::DoubleEscaped;
        pos += 7;
      } else if (c == '-' && state != State::Plain && matchesAt(text_, pos, "-->")) {
        state = State::Plain;
        pos += 3;
      } else {
        ++pos;
      }
    }
    return text_.size();
  }

  ReferenceRewriter& rewriter_;
  std::string_view text_;
  std::optional<std::string>* baseHref_;
};

// The href without the white space around it and the tabs and line breaks a browser drops
// from within an address.
std::string cleanedHref(std::string_view href) {
  std::size_t begin = 0;
  std::size_t end = href.size();
  while (begin < end && isHtmlSpace(href[begin])) ++begin;
  while (end > begin && isHtmlSpace(href[end - 1])) --end;
  std::string cleaned;
  for (const char c : href.substr(begin, end - begin))
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  return cleaned;
}

// The address the page's relative references are resolved against: the first <base href>
// resolved against the page's address, or the page's address. The href's query and fragment
// have no part in where relative references lead.
std::string documentBase(std::string_view page, const std::string& pageAddress) {
  const std::optional<std::string> href = baseHrefOf(page);
  if (!href) return pageAddress;
  const std::string& text = *href;
  return resolveAddress(pageAddress, text.substr(0, text.find_first_of("?#"))).address;
}

// ---------------------------------------------------------------------------------------------
// Relative references between local paths.

std::vector<std::string_view> pathPieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == kEnd) slash = path.size();
    if (slash > start) pieces.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return pieces;
}

bool needsEncoding(unsigned char byte) {
  constexpr std::string_view kMisread = "%#? \"'<>\\(),&";
  return byte < 0x20 || byte == 0x7F || byte >= 0x80 ||
         kMisread.find(static_cast<char>(byte)) != kEnd;
}

void appendEncoded(std::string& out, std::string_view piece) {
  constexpr const char* kHex = "0123456789ABCDEF";
  for (std::size_t pos = 0; pos < piece.size();) {
    const std::size_t length = characterLength(piece, pos);
    const auto byte = static_cast<unsigned char>(piece[pos]);
    if (length > 1 || !needsEncoding(byte)) {
      out.append(piece.substr(pos, length));
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
    pos += length;
  }
}

}  // namespace

std::optional<std::string> baseHrefOf(std::string_view page) {
  std::optional<std::string> href;
  const LocalReferenceLookup answersNothing;
  const TextOutput discard = [](std::string_view) {};
  ReferenceRewriter reader(page, std::string(), answersNothing, discard);
  PageScanner(reader, &href).run();
  if (href) href = cleanedHref(*href);
  return href;
}

void rewritePageReferences(std::string_view page, const std::string& pageAddress,
                           const LocalReferenceLookup& lookup, const TextOutput& output,
                           LinksNotStored linksNotStored) {
  if (!output) return;
  ReferenceRewriter rewriter(page, documentBase(page, pageAddress), lookup, output);
  if (linksNotStored == LinksNotStored::MadeAbsolute) rewriter.makeLinksAbsolute();
  PageScanner(rewriter).run();
  rewriter.finish();
}

void rewriteStylesheetReferences(std::string_view css, const std::string& stylesheetAddress,
                                 const LocalReferenceLookup& lookup, const TextOutput& output) {
  if (!output) return;
  std::string address = stylesheetAddress;
  ReferenceRewriter rewriter(css, directoryOf(address), lookup, output);
  rewriteStylesheetRange(rewriter, 0, css.size(), false);
  rewriter.finish();
}

std::string rewritePageReferences(std::string_view page, const std::string& pageAddress,
                                  const LocalReferenceLookup& lookup) {
  std::string result;
  result.reserve(page.size());
  rewritePageReferences(page, pageAddress, lookup,
                        [&](std::string_view piece) { result.append(piece); });
  return result;
}

std::string rewriteStylesheetReferences(std::string_view css,
                                        const std::string& stylesheetAddress,
                                        const LocalReferenceLookup& lookup) {
  std::string result;
  result.reserve(css.size());
  rewriteStylesheetReferences(css, stylesheetAddress, lookup,
                              [&](std::string_view piece) { result.append(piece); });
  return result;
}

std::string relativeReference(const std::string& fromFolder, const std::string& toFile) {
  const std::vector<std::string_view> from = pathPieces(fromFolder);
  const std::vector<std::string_view> to = pathPieces(toFile);
  // The file's own name is never a shared folder.
  std::size_t shared = 0;
  while (shared < from.size() && shared + 1 < to.size() && from[shared] == to[shared]) ++shared;

  std::string reference;
  for (std::size_t i = shared; i < from.size(); ++i) reference += "../";
  for (std::size_t i = shared; i < to.size(); ++i) {
    if (i > shared) reference += '/';
    appendEncoded(reference, to[i]);
  }
  // "a:b/c.png" would read as an address with the scheme "a".
  if (shared == from.size() && shared < to.size() && to[shared].find(':') != kEnd)
    reference.insert(0, "./");
  return reference;
}

}  // namespace qz

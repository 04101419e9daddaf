#include "links/module_references.h"

#include <cstddef>

#include "links/byte_scan.h"
#include "platform/text.h"

namespace qz {
namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Template literals nest through "${`…`}"; deeper nesting than this is not followed (the rest
// of such a text is read as code), which keeps the memory of a hostile text small.
constexpr std::size_t kMaxTemplateNesting = 256;

bool isWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$' || byte >= 0x80;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isQuote(char c) { return c == '"' || c == '\''; }

// Words after which a "/" opens a regular expression rather than dividing.
bool precedesExpression(std::string_view word) {
  for (std::string_view keyword : {"return", "typeof", "instanceof", "in", "of", "new", "delete",
                                   "void", "throw", "case", "do", "else", "yield", "await"})
    if (word == keyword) return true;
  return false;
}

bool hasOtherScheme(std::string_view address) {
  std::size_t end = 0;
  while (end < address.size() &&
         ((address[end] >= 'a' && address[end] <= 'z') ||
          (address[end] >= 'A' && address[end] <= 'Z') ||
          (end > 0 && (isDigit(address[end]) || address[end] == '+' || address[end] == '-' ||
                       address[end] == '.'))))
    ++end;
  if (end == 0 || end >= address.size() || address[end] != ':') return false;
  const std::string scheme = asciiLower(address.substr(0, end));
  return scheme != "http" && scheme != "https";
}

// Any string names an address for a worker, a service worker or importScripts.
bool isPlainAddress(std::string_view text) { return !text.empty() && !hasOtherScheme(text); }

// An import specifier is an address only in these spellings; anything else is a bare name.
bool isAddressSpecifier(std::string_view text) {
  return startsWith(text, "./") || startsWith(text, "../") || startsWith(text, "/") ||
         startsWith(text, "http://", true) || startsWith(text, "https://", true);
}

enum class Accept { ImportSpecifier, AnyAddress };

class ModuleReferenceScanner {
 public:
  explicit ModuleReferenceScanner(std::string_view text) : text_(text) {}

  std::vector<ScriptReference> run() {
    while (pos_ < text_.size()) step();
    return found_;
  }

 private:
  // --- The main walk: one token per step ---------------------------------------------------

  void step() {
    const char c = text_[pos_];
    const char following = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    if (kWhiteSpace.has(c)) {
      ++pos_;
    } else if (c == '/' && (following == '/' || following == '*')) {
      pos_ = commentEnd(pos_);
    } else if (isQuote(c)) {
      pos_ = stringEnd(pos_);
      endToken(false);
    } else if (c == '`') {
      ++pos_;
      continueTemplate();
    } else if (c == '}' && !templates_.empty() && templates_.back() == 0) {
      templates_.pop_back();
      ++pos_;
      continueTemplate();
    } else if (c == '/' && slashStartsRegex_ && pos_ >= regexRefusedUntil_) {
      skipRegex();
    } else if (isWordByte(c)) {
      word();
    } else {
      punctuator(c);
    }
  }

  void endToken(bool slashStartsRegex, bool afterDot = false) {
    slashStartsRegex_ = slashStartsRegex;
    afterDot_ = afterDot;
  }

  void punctuator(char c) {
    if (!templates_.empty() && (c == '{' || c == '}')) templates_.back() += c == '{' ? 1 : -1;
    ++pos_;
    endToken(c != ')' && c != ']', c == '.');
  }

  void word() {
    const std::size_t start = pos_;
    const std::size_t end = wordEnd(start);
    const std::string_view text = text_.substr(start, end - start);
    const bool member = afterDot_;
    pos_ = end;
    endToken(!isDigit(text[0]) && precedesExpression(text));
    if (isDigit(text[0])) return;
    // A property ("x.import") is no keyword; a worker's own importScripts may be
    // called as self.importScripts, and the service worker is always a property.
    if (text == "importScripts") importScriptsCall(end);
    if (text == "serviceWorker") registerCall(end);
    if (member) return;
    if (text == "import") importForm(end);
    if (text == "export") exportForm(end);
    if (text == "new") newForm(end);
  }

  // --- Tokens ------------------------------------------------------------------------------

  std::size_t wordEnd(std::size_t pos) const {
    while (pos < text_.size() && isWordByte(text_[pos])) ++pos;
    return pos;
  }

  bool wordAt(std::size_t pos, std::string_view word) const {
    return pos < text_.size() && text_.substr(pos, word.size()) == word &&
           wordEnd(pos) == pos + word.size();
  }

  // The end of the comment opening at `pos` ("//" or "/*"): a line comment ends before its
  // line break, a block comment after its "*/" (or with the text).
  std::size_t commentEnd(std::size_t pos) const {
    if (text_[pos + 1] == '/') {
      const std::size_t lineBreak = text_.find_first_of("\n\r", pos + 2);
      return lineBreak == kNone ? text_.size() : lineBreak;
    }
    const std::size_t close = text_.find("*/", pos + 2);
    return close == kNone ? text_.size() : close + 2;
  }

  // The first position at or after `pos` that is neither white space nor a comment.
  std::size_t nextToken(std::size_t pos) const {
    for (;;) {
      pos = skipWhiteSpace(text_, pos);
      if (pos + 1 >= text_.size() || text_[pos] != '/' ||
          (text_[pos + 1] != '/' && text_[pos + 1] != '*'))
        return pos;
      pos = commentEnd(pos);
    }
  }

  // The position after the string opening at `open`. A quoted string cannot run over a line
  // break: an unclosed one ends before it, and so does not swallow the rest of the text.
  std::size_t stringEnd(std::size_t open) const {
    const char quote = text_[open];
    std::size_t pos = open + 1;
    while (pos < text_.size()) {
      const char c = text_[pos];
      if (c == quote) return pos + 1;
      if (c == '\n' || c == '\r') return pos;
      pos += c == '\\' ? 2 : 1;
    }
    return text_.size();
  }

  // A literal whose text is known as written: a closed quoted string, or (when allowed) a
  // template literal without substitutions. Fills `content` and `after`; false otherwise.
  bool literalAt(std::size_t pos, bool allowTemplate, std::string_view& content,
                 std::size_t& after) const {
    if (pos >= text_.size()) return false;
    const char open = text_[pos];
    if (!isQuote(open) && !(allowTemplate && open == '`')) return false;
    for (std::size_t end = pos + 1; end < text_.size(); ++end) {
      const char c = text_[end];
      if (c == open) {
        content = text_.substr(pos + 1, end - pos - 1);
        after = end + 1;
        return true;
      }
      if (c == '\\' || (open != '`' && (c == '\n' || c == '\r'))) return false;
      if (open == '`' && c == '$' && end + 1 < text_.size() && text_[end + 1] == '{') return false;
    }
    return false;
  }

  // Inside a template literal at pos_: on to its closing "`", or into a "${" substitution,
  // whose code the main walk reads until the "}" that closes it.
  void continueTemplate() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\\') {
        pos_ += 2;
      } else if (c == '`') {
        ++pos_;
        endToken(false);
        return;
      } else if (c == '$' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '{' &&
                 templates_.size() < kMaxTemplateNesting) {
        pos_ += 2;
        templates_.push_back(0);
        endToken(true);
        return;
      } else {
        ++pos_;
      }
    }
    pos_ = text_.size();
  }

  // A regular-expression literal ends at the first "/" outside a character class, on its
  // line. When none does, the "/" was a division after all; then no other "/" of that line
  // is tried as a regular expression again, so no line is read more than twice.
  void skipRegex() {
    bool inClass = false;
    std::size_t pos = pos_ + 1;
    for (; pos < text_.size(); ++pos) {
      const char c = text_[pos];
      if (c == '\n' || c == '\r') break;
      if (c == '\\') {
        ++pos;
      } else if (c == '[') {
        inClass = true;
      } else if (c == ']') {
        inClass = false;
      } else if (c == '/' && !inClass) {
        pos_ = pos + 1;
        endToken(false);
        return;
      }
    }
    regexRefusedUntil_ = pos;
    punctuator('/');
  }

  // --- The forms -----------------------------------------------------------------------------

  void add(std::string_view content, ReferenceBase base, Accept accept) {
    const bool accepted =
        accept == Accept::ImportSpecifier ? isAddressSpecifier(content) : isPlainAddress(content);
    if (accepted) found_.push_back({std::string(content), base});
  }

  // Takes the literal at `pos` (after white space and comments) and moves past it.
  bool takeLiteral(std::size_t pos, bool allowTemplate, ReferenceBase base, Accept accept) {
    std::string_view content;
    std::size_t after = 0;
    if (!literalAt(nextToken(pos), allowTemplate, content, after)) return false;
    add(content, base, accept);
    pos_ = after;
    endToken(false);
    return true;
  }

  bool charAt(std::size_t pos, char c) const { return pos < text_.size() && text_[pos] == c; }

  // import(…), import "…", import … from "…"; import.meta is none of them.
  void importForm(std::size_t afterKeyword) {
    const std::size_t next = nextToken(afterKeyword);
    if (charAt(next, '(')) {
      std::string_view content;
      std::size_t after = 0;
      // import("./a" + x) names another file: the literal must be the whole argument.
      if (!literalAt(nextToken(next + 1), true, content, after)) return;
      const std::size_t close = nextToken(after);
      if (!charAt(close, ')') && !charAt(close, ',')) return;
      add(content, ReferenceBase::Script, Accept::ImportSpecifier);
      pos_ = after;
      endToken(false);
      return;
    }
    if (charAt(next, '.')) return;
    if (takeLiteral(next, false, ReferenceBase::Script, Accept::ImportSpecifier)) return;
    fromClause(next);
  }

  // export * from "…", export {…} from "…"; other exports name no file.
  void exportForm(std::size_t afterKeyword) {
    const std::size_t next = nextToken(afterKeyword);
    if (charAt(next, '*') || charAt(next, '{')) fromClause(next);
  }

  // The bindings of an import or export up to "from" and its string. Only names, "*", ",",
  // braces and (inside braces) quoted names may stand there; anything else, or the keyword of
  // another import or export, ends the attempt, so no two attempts read the same bytes.
  void fromClause(std::size_t pos) {
    int depth = 0;
    for (pos = nextToken(pos); pos < text_.size(); pos = nextToken(pos)) {
      const char c = text_[pos];
      if (c == '{') {
        ++depth;
        ++pos;
      } else if (c == '}' && depth > 0) {
        --depth;
        ++pos;
      } else if (c == ',' || c == '*') {
        ++pos;
      } else if (isQuote(c) && depth > 0) {
        std::string_view content;
        std::size_t after = 0;
        if (!literalAt(pos, false, content, after)) return;
        pos = after;
      } else if (isWordByte(c) && !isDigit(c)) {
        const std::size_t end = wordEnd(pos);
        const std::string_view name = text_.substr(pos, end - pos);
        if (name == "import" || name == "export") return;
        if (depth == 0 && name == "from" &&
            takeLiteral(end, false, ReferenceBase::Script, Accept::ImportSpecifier))
          return;
        pos = end;
      } else {
        return;
      }
    }
  }

  // new Worker("…"), new SharedWorker("…"), new URL("…", import.meta.url). A worker given a
  // new URL(…) is found when the walk reaches that inner "new".
  void newForm(std::size_t afterKeyword) {
    const std::size_t name = nextToken(afterKeyword);
    const bool worker = wordAt(name, "Worker") || wordAt(name, "SharedWorker");
    if (!worker && !wordAt(name, "URL")) return;
    const std::size_t open = nextToken(wordEnd(name));
    if (!charAt(open, '(')) return;
    if (worker) {
      takeLiteral(open + 1, true, ReferenceBase::Document, Accept::AnyAddress);
      return;
    }
    std::string_view content;
    std::size_t after = 0;
    if (!literalAt(nextToken(open + 1), true, content, after)) return;
    const std::size_t comma = nextToken(after);
    if (!charAt(comma, ',') || !namesImportMetaUrl(nextToken(comma + 1))) return;
    add(content, ReferenceBase::Script, Accept::AnyAddress);
    pos_ = after;
    endToken(false);
  }

  bool namesImportMetaUrl(std::size_t pos) const {
    for (std::string_view piece : {"import", ".", "meta", ".", "url"}) {
      pos = nextToken(pos);
      if (piece == ".") {
        if (!charAt(pos, '.')) return false;
        ++pos;
      } else {
        if (!wordAt(pos, piece)) return false;
        pos += piece.size();
      }
    }
    return true;
  }

  // importScripts("a.js", "b.js"): every literal argument up to the first that is not one.
  void importScriptsCall(std::size_t afterName) {
    std::size_t pos = nextToken(afterName);
    if (!charAt(pos, '(')) return;
    ++pos;
    while (takeLiteral(pos, true, ReferenceBase::Script, Accept::AnyAddress)) {
      pos = nextToken(pos_);
      if (!charAt(pos, ',')) return;
      ++pos;
    }
  }

  // serviceWorker.register("…")
  void registerCall(std::size_t afterName) {
    const std::size_t dot = nextToken(afterName);
    if (!charAt(dot, '.')) return;
    constexpr std::string_view kRegister = "register";
    const std::size_t name = nextToken(dot + 1);
    if (!wordAt(name, kRegister)) return;
    const std::size_t open = nextToken(name + kRegister.size());
    if (charAt(open, '('))
      takeLiteral(open + 1, true, ReferenceBase::Document, Accept::AnyAddress);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool slashStartsRegex_ = true;  // at the start of the text an expression may begin
  bool afterDot_ = false;
  // A "/" before this position is a division: a regular expression tried there found no end.
  std::size_t regexRefusedUntil_ = 0;
  // One entry per open "${" of a template literal: the braces opened inside it since.
  std::vector<int> templates_;
  std::vector<ScriptReference> found_;
};

}  // namespace

std::vector<ScriptReference> extractModuleReferences(std::string_view scriptText) {
  return ModuleReferenceScanner(viewUpToZero(scriptText)).run();
}

ResourceList referencesWithBase(const std::vector<ScriptReference>& found, ReferenceBase base) {
  ResourceList list;
  for (const ScriptReference& reference : found)
    if (reference.base == base) list.push_back(reference.address);
  return list;
}

}  // namespace qz

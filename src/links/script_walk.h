#pragma once
// The walk through a script's text that the module scan and the code reader share. It tells
// code from comments, strings, template literals and regular-expression literals well enough
// for hand-written and minified scripts, one token per step, and looks at every byte a bounded
// number of times, so its cost grows with the length of the text alone.
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "links/byte_scan.h"

namespace qz {
namespace script_walk {

inline constexpr std::size_t kNone = std::string_view::npos;
// Template literals nest through "${`…`}"; deeper nesting than this is not followed (the rest
// of such a text is read as code), which keeps the memory of a hostile text small.
inline constexpr std::size_t kMaxTemplateNesting = 256;

// Letters, digits, "_", "$" and every byte of a non-ASCII character. Looked up in a table:
// the walk asks this for nearly every byte of a script.
inline constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                          (c >= '0' && c <= '9') || c == '_' || c == '$' ||
                                          c >= 0x80;
  return table;
}();

inline bool isWordByte(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isQuote(char c) { return c == '"' || c == '\''; }

// Words after which a "/" opens a regular expression rather than dividing: return, typeof,
// instanceof, in, of, new, delete, void, throw, case, do, else, yield, await. Chosen by length
// first, since the walk asks this of every word and most words have none of these lengths
// and letters.
inline bool precedesExpression(std::string_view word) {
  switch (word.size()) {
    case 2: return word == "in" || word == "of" || word == "do";
    case 3: return word == "new";
    case 4: return word == "void" || word == "case" || word == "else";
    case 5: return word == "throw" || word == "yield" || word == "await";
    case 6: return word == "return" || word == "typeof" || word == "delete";
    case 10: return word == "instanceof";
    default: return false;
  }
}

}  // namespace script_walk

// The walk itself. A scan built on it hears every word of code through onWord and may use the
// look-ahead helpers (nextToken, literalAt, wordAt) to read a form that starts there.
class ScriptWalk {
 public:
  explicit ScriptWalk(std::string_view text) : text_(text) {}
  virtual ~ScriptWalk() = default;
  ScriptWalk(const ScriptWalk&) = delete;
  ScriptWalk& operator=(const ScriptWalk&) = delete;

 protected:
  static bool isWordByte(char c) { return script_walk::isWordByte(c); }
  static bool isDigit(char c) { return script_walk::isDigit(c); }
  static bool isQuote(char c) { return script_walk::isQuote(c); }
  static constexpr std::size_t kNone = script_walk::kNone;
  static constexpr std::size_t kMaxTemplateNesting = script_walk::kMaxTemplateNesting;
  static bool precedesExpression(std::string_view word) {
    return script_walk::precedesExpression(word);
  }

  void step() {
    const char c = text_[pos_];
    lastStepWasCode_ = true;
    // Names and numbers first: most bytes of a script belong to one, and no byte of a word
    // opens any of the other tokens.
    if (isWordByte(c)) {
      word();
    } else if (kWhiteSpace.has(c)) {
      ++pos_;
    } else if (c == '/' && opensComment(pos_)) {
      lastStepWasCode_ = false;
      pos_ = commentEnd(pos_);
    } else if (isQuote(c)) {
      lastStepWasCode_ = false;
      pos_ = stringEnd(pos_);
      endToken(false);
    } else if (c == '`') {
      lastStepWasCode_ = false;
      ++pos_;
      continueTemplate();
    } else if (c == '}' && !templates_.empty() && templates_.back() == 0) {
      lastStepWasCode_ = false;
      templates_.pop_back();
      ++pos_;
      continueTemplate();
    } else if (c == '/' && slashStartsRegex_ && pos_ >= regexRefusedUntil_) {
      skipRegex();
    } else {
      punctuator(c);
    }
  }

  bool opensComment(std::size_t slash) const {
    return slash + 1 < text_.size() && (text_[slash + 1] == '/' || text_[slash + 1] == '*');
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
    const std::string_view text(text_.data() + start, end - start);
    const bool member = afterDot_;
    pos_ = end;
    endToken(!isDigit(text[0]) && precedesExpression(text));
    onWord(text, end, member);
  }

  // Hears every word of code (a name, keyword or number) once the walk has moved past it;
  // `member` when it follows a ".". May move pos_ further, past what it has read.
  virtual void onWord(std::string_view /*word*/, std::size_t /*end*/, bool /*member*/) {}

  std::size_t wordEnd(std::size_t pos) const {
    const char* const bytes = text_.data();
    const std::size_t size = text_.size();
    while (pos < size && isWordByte(bytes[pos])) ++pos;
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
        lastStepWasCode_ = false;
        pos_ = pos + 1;
        endToken(false);
        return;
      }
    }
    regexRefusedUntil_ = pos;
    punctuator('/');
  }

  bool charAt(std::size_t pos, char c) const { return pos < text_.size() && text_[pos] == c; }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool slashStartsRegex_ = true;  // at the start of the text an expression may begin
  bool afterDot_ = false;
  // A "/" before this position is a division: a regular expression tried there found no end.
  std::size_t regexRefusedUntil_ = 0;
  // One entry per open "${" of a template literal: the braces opened inside it since.
  std::vector<int> templates_;
  // Whether the last step read code (a word, a sign, white space between them) rather than
  // a comment, a string, the text of a template literal or a regular expression.
  bool lastStepWasCode_ = true;
};

// Tells whether a place in a script's text is code, or lies in a comment, a string, the text
// of a template literal or a regular-expression literal. The places asked about must not move
// backwards (each question walks on from the last), so reading a whole text this way costs
// one walk. White space between tokens counts as code; the text ends at its first zero byte
// only if the caller cut it there.
class ScriptCodeReader : private ScriptWalk {
 public:
  explicit ScriptCodeReader(std::string_view text) : ScriptWalk(text) {}

  bool isCodeAt(std::size_t pos) {
    while (pos_ <= pos && pos_ < text_.size()) step();
    return lastStepWasCode_;
  }
};

}  // namespace qz

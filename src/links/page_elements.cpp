#include "links/page_elements.h"

#include <functional>

#include "links/byte_scan.h"
#include "platform/text.h"

namespace qz {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Attribute {
  std::string name;  // lower case
  std::string_view value;
};

struct Tag {
  std::string name;  // lower case
  std::vector<Attribute> attributes;
  std::string_view text;  // script and style: what stands between the tag and its end tag

  const Attribute* find(std::string_view attributeName) const {
    for (const Attribute& attribute : attributes)
      if (attribute.name == attributeName) return &attribute;
    return nullptr;
  }
};

// Walks the start tags of a page in order. A tag whose ">" never comes ends the walk.
class TagWalker {
 public:
  explicit TagWalker(std::string_view page) : page_(page) {}

  // Calls `visit` for every start tag until it returns false or the page ends.
  void walk(const std::function<bool(const Tag&)>& visit) {
    for (std::size_t open = page_.find('<'); open != kNone; open = page_.find('<', pos_)) {
      pos_ = open + 1;
      if (page_.substr(open, 4) == "<!--") {
        const std::size_t close = page_.find("-->", open + 4);
        pos_ = close == kNone ? page_.size() : close + 3;
      } else if (pos_ < page_.size() && isAsciiLetter(page_[pos_])) {
        Tag tag;
        if (!readTag(tag)) return;
        if (!visit(tag)) return;
      } else if (pos_ < page_.size() && (page_[pos_] == '/' || page_[pos_] == '!' ||
                                         page_[pos_] == '?')) {
        const std::size_t close = page_.find('>', pos_);
        pos_ = close == kNone ? page_.size() : close + 1;
      }
    }
  }

 private:
  std::size_t nameEnd(std::size_t pos, std::string_view enders) const {
    while (pos < page_.size() && !kWhiteSpace.has(page_[pos]) &&
           enders.find(page_[pos]) == kNone)
      ++pos;
    return pos;
  }

  // The tag at pos_ (its name's first letter), its attributes, and for script and style the
  // text up to the end tag; pos_ ends after all of it.
  bool readTag(Tag& tag) {
    const std::size_t nameStop = nameEnd(pos_, "/>");
    tag.name = asciiLower(page_.substr(pos_, nameStop - pos_));
    pos_ = nameStop;
    for (;;) {
      while (pos_ < page_.size() && (kWhiteSpace.has(page_[pos_]) || page_[pos_] == '/')) ++pos_;
      if (pos_ >= page_.size()) return false;
      if (page_[pos_] == '>') break;
      if (!readAttribute(tag)) return false;
    }
    ++pos_;
    if (tag.name == "script" || tag.name == "style") tag.text = rawText(tag.name);
    return true;
  }

  bool readAttribute(Tag& tag) {
    // A name runs to white space, "/", ">" or "="; a first "=" belongs to the name.
    const std::size_t nameStop = nameEnd(pos_ + 1, "/>=");
    Attribute attribute{asciiLower(page_.substr(pos_, nameStop - pos_)), {}};
    pos_ = skipWhiteSpace(page_, nameStop);
    if (pos_ < page_.size() && page_[pos_] == '=') {
      pos_ = skipWhiteSpace(page_, pos_ + 1);
      if (pos_ >= page_.size()) return false;
      const char quote = page_[pos_];
      if (quote == '"' || quote == '\'') {
        const std::size_t close = page_.find(quote, pos_ + 1);
        if (close == kNone) return false;
        attribute.value = page_.substr(pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
      } else {
        const std::size_t end = nameEnd(pos_, ">");
        attribute.value = page_.substr(pos_, end - pos_);
        pos_ = end;
      }
    }
    tag.attributes.push_back(std::move(attribute));
    return true;
  }

  // The text of a script or style element: up to "</name" (ASCII case ignored), or to the
  // end of the page when the element is never closed.
  std::string_view rawText(const std::string& name) {
    const std::size_t start = pos_;
    for (std::size_t at = page_.find("</", start); at != kNone; at = page_.find("</", at + 2)) {
      if (!hasWordAt(page_, at + 2, name)) continue;
      const std::size_t after = at + 2 + name.size();
      if (after < page_.size() && !kWhiteSpace.has(page_[after]) && page_[after] != '>' &&
          page_[after] != '/')
        continue;
      pos_ = at;
      return page_.substr(start, at - start);
    }
    pos_ = page_.size();
    return page_.substr(start);
  }

  std::string_view page_;
  std::size_t pos_ = 0;
};

std::string_view trimmed(std::string_view text) {
  const std::size_t start = skipWhiteSpace(text, 0);
  std::size_t end = text.size();
  while (end > start && kWhiteSpace.has(text[end - 1])) --end;
  return text.substr(start, end - start);
}

bool runsAsJavaScript(const Tag& script) {
  if (script.find("src")) return false;
  const Attribute* type = script.find("type");
  if (!type) return true;
  const std::string value = asciiLower(trimmed(type->value));
  if (value.empty() || value == "module") return true;
  for (const char* name : {"javascript", "ecmascript", "jscript", "livescript"})
    if (value.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace

std::vector<std::string_view> inlineScriptTexts(std::string_view page) {
  std::vector<std::string_view> scripts;
  TagWalker(viewUpToZero(page)).walk([&](const Tag& tag) {
    if (tag.name == "script" && runsAsJavaScript(tag)) scripts.push_back(tag.text);
    return true;
  });
  return scripts;
}

}  // namespace qz

#include "links/module_references.h"

#include <cstddef>

#include "links/byte_scan.h"
#include "links/script_walk.h"
#include "platform/text.h"

namespace qz {
namespace {

using script_walk::isDigit;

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

class ModuleReferenceScanner : private ScriptWalk {
 public:
  explicit ModuleReferenceScanner(std::string_view text) : ScriptWalk(text) {}

  std::vector<ScriptReference> run() {
    while (pos_ < text_.size()) step();
    return found_;
  }

 private:
  // Acts on the words that can start a form: import, export, new, importScripts and
  // serviceWorker.
  void onWord(std::string_view text, std::size_t end, bool member) override {
    // Every word this scan acts on starts with one of these letters; most words do not.
    const char first = text[0];
    if (first != 'i' && first != 's' && first != 'e' && first != 'n') return;
    // A property ("x.import") is no keyword; a worker's own importScripts may be
    // called as self.importScripts, and the service worker is always a property.
    if (text == "importScripts") importScriptsCall(end);
    if (text == "serviceWorker") registerCall(end);
    if (member) return;
    if (text == "import") importForm(end);
    if (text == "export") exportForm(end);
    if (text == "new") newForm(end);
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

#include "links/link_extractor.h"

#include <boost/regex.hpp>

#include <exception>
#include <locale>

#include "links/pattern_scanners.h"
#include "platform/text.h"

namespace qz {
namespace {

std::string withoutStripTexts(std::string_view entry, std::string_view strip1,
                              std::string_view strip2, std::string_view strip3) {
  std::string result(entry);
  // Most entries hold none of the strip texts: they keep their one copy.
  for (std::string_view strip : {strip1, strip2, strip3})
    if (!strip.empty() && findText(result, strip, true) != kNotFound)
      result = replaceText(result, strip, "", true);
  return result;
}

// The text as searched: everything before its first zero byte.
std::string_view searchedPart(std::string_view text) { return viewUpToZero(text); }

// --- The two known patterns, matched by the linear scanners --------------------------------

// <img src="logo.svg"/> gives the value "logo.svg"/ : in XHTML's self-closing form the slash
// after the closing quote belongs to the tag, not to the address. Only a quoted value whose
// first closing quote stands right before that slash, in a match ended by ">", loses it; an
// unquoted value keeps its slash, as the pattern gives it.
std::string_view withoutSelfClosingSlash(std::string_view value, char terminator) {
  if (terminator != '>' || value.size() < 3 || value.back() != '/') return value;
  const char quote = value.front();
  if (quote != '"' && quote != '\'') return value;
  if (value.find(quote, 1) != value.size() - 2) return value;
  return value.substr(0, value.size() - 1);
}

constexpr int kAttributeValueGroup = 2;

template <typename Scanner>
void collectScanned(std::string_view text, bool attributePattern, int group, ResourceList& list,
                    std::string_view strip1, std::string_view strip2, std::string_view strip3,
                    const MatchFilter& keep = {}) {
  Scanner scanner(text);
  PatternMatch match;
  while (scanner.next(match)) {
    if (keep && !keep(match)) continue;
    std::string_view entry;
    if (group >= 0 && group < match.groupCount) entry = match.groups[group].of(text);
    if (attributePattern && group == kAttributeValueGroup)
      entry = withoutSelfClosingSlash(entry, text[match.groups[0].end - 1]);
    list.push_back(withoutStripTexts(entry, strip1, strip2, strip3));
  }
}

// --- Any other pattern, through the regular-expression engine -----------------------------

// The classic locale keeps "\s" to the six ASCII white-space characters and case folding to
// ASCII letters, whatever locale the process was started with: bytes of UTF-8 characters are
// never spaces or letters to the pattern.
bool compilePattern(const std::string& pattern, boost::regex& compiled) {
  try {
    compiled.imbue(std::locale::classic());
    // mod_s: "." matches line breaks too, so a value may run across lines.
    compiled.assign(pattern, boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string_view groupText(const boost::cmatch& match, int group) {
  if (group < 0 || static_cast<std::size_t>(group) >= match.size() || !match[group].matched)
    return {};
  return {match[group].first, static_cast<std::size_t>(match[group].length())};
}

void collectByRegex(std::string_view text, const std::string& pattern, int group,
                    ResourceList& list, std::string_view strip1, std::string_view strip2,
                    std::string_view strip3) {
  boost::regex compiled;
  if (!compilePattern(pattern, compiled)) return;
  // An empty view may carry no address at all; the engine wants a real one.
  const char* begin = text.empty() ? "" : text.data();
  try {
    // The iterator resumes at the end of each whole match and steps past empty matches, so
    // matches never overlap and a pattern that can match nothing still advances.
    for (boost::cregex_iterator it(begin, begin + text.size(), compiled), end;
         it != end; ++it)
      list.push_back(withoutStripTexts(groupText(*it, group), strip1, strip2, strip3));
  } catch (const std::exception&) {
    // The engine gives up on pathological texts (its complexity limit); the entries found
    // before that point are real and stay in the list.
  }
}

}  // namespace

ResourceList LinkExtractor::extractAttributeValues(std::string_view text, const MatchFilter& keep,
                                                   std::string_view strip1,
                                                   std::string_view strip2,
                                                   std::string_view strip3) {
  ResourceList list;
  collectScanned<AttributePatternScanner>(searchedPart(text), true, kAttributeValueGroup, list,
                                          strip1, strip2, strip3, keep);
  return list;
}

ResourceList LinkExtractor::extract(std::string_view text, const std::string& pattern, int group,
                                    std::string_view strip1, std::string_view strip2,
                                    std::string_view strip3) {
  ResourceList list;
  const std::string_view searched = searchedPart(text);
  if (pattern == kAttributePattern)
    collectScanned<AttributePatternScanner>(searched, true, group, list, strip1, strip2, strip3);
  else if (pattern == kBracketPattern)
    collectScanned<BracketPatternScanner>(searched, false, group, list, strip1, strip2, strip3);
  else
    collectByRegex(searched, pattern, group, list, strip1, strip2, strip3);
  return list;
}

}  // namespace qz

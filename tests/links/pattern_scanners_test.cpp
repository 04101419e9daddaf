// The linear scanners of the two fixed patterns against the regular-expression engine itself:
// many random short texts, built from the bytes and words that matter to the patterns, must
// give the same matches with the same groups at the same places.
#include "links/pattern_scanners.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <locale>
#include <random>
#include <string>
#include <vector>

#include "links/link_extractor.h"
#include "platform/text.h"

namespace qz {
namespace {

using Groups = std::vector<std::string>;  // group 0, 1, ... of one match
using Matches = std::vector<Groups>;

boost::regex compiled(const char* pattern) {
  boost::regex re;
  re.imbue(std::locale::classic());
  re.assign(pattern, boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
  return re;
}

Matches engineMatches(const std::string& text, const boost::regex& re) {
  Matches matches;
  for (boost::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    Groups groups;
    for (int g = 0; g < static_cast<int>(it->size()); ++g) groups.push_back((*it)[g].str());
    // Positions matter too: the whole match is compared with its place in the text.
    groups.push_back(std::to_string(it->position()));
    matches.push_back(groups);
  }
  return matches;
}

template <typename Scanner>
Matches scannerMatches(const std::string& text) {
  Matches matches;
  Scanner scanner(text);
  PatternMatch match;
  while (scanner.next(match)) {
    Groups groups;
    for (int g = 0; g < match.groupCount; ++g)
      groups.emplace_back(match.groups[g].of(text));
    groups.push_back(std::to_string(match.groups[0].begin));
    matches.push_back(groups);
  }
  return matches;
}

// Random texts: single bytes of a small alphabet mixed with whole attribute words in random
// letter case, so that matches, near-matches and unterminated values are all frequent.
class TextMaker {
 public:
  explicit TextMaker(std::string alphabet) : alphabet_(std::move(alphabet)) {}

  std::string make(std::size_t maxPieces) {
    std::string text;
    const std::size_t pieces = pick(maxPieces + 1);
    for (std::size_t i = 0; i < pieces; ++i) {
      if (pick(5) == 0) text += randomCase(kWords[pick(std::size(kWords))]);
      else text += alphabet_[pick(alphabet_.size())];
    }
    return text;
  }

 private:
  static constexpr const char* kWords[] = {"src", "href", "value", "background", "src=",
                                           "srcset", "url("};

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::string randomCase(std::string word) {
    for (char& c : word)
      if (pick(3) == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return word;
  }

  std::string alphabet_;
  std::mt19937 random_{20240611};
};

const std::string kSmallAlphabet = std::string("srchefvalubkgond=>* \t\n()\"'x/");
// Adds capitals, the other white-space characters and bytes of UTF-8 characters.
const std::string kWideAlphabet = kSmallAlphabet + "SRCHEFVALUBKGOND\r\v\f\xE5\x9B\xBE\xC3\xA0\x85\xA0";

constexpr int kTextsPerAlphabet = 40000;

template <typename Scanner>
void expectSameAsEngine(const char* pattern) {
  const boost::regex re = compiled(pattern);
  for (const std::string& alphabet : {kSmallAlphabet, kWideAlphabet}) {
    TextMaker maker(alphabet);
    for (int i = 0; i < kTextsPerAlphabet; ++i) {
      const std::string text = maker.make(24);
      const Matches expected = engineMatches(text, re);
      ASSERT_EQ(scannerMatches<Scanner>(text), expected) << "text: [" << text << "]";
    }
  }
}

TEST(PatternScanners, AttributePatternMatchesLikeTheEngine) {
  expectSameAsEngine<AttributePatternScanner>(kAttributePattern);
}

// The scanner finds candidates from their "=" back to the word: the edges of that step.
TEST(PatternScanners, AttributeCandidatesFoundFromTheirEquals) {
  const boost::regex re = compiled(kAttributePattern);
  for (const std::string text : {
           "src=a ", "=src=a ", "  = x ", "=", "src=", "src =", "SRC\t\n =b>",
           "datasrc=a ", "src src=a ", "xhref==a ", "value= = ", "src= \n",
           "src=a>href=b*background =c ", "src=\"a b\" src='c'>", "src=a src=b",
           "ref=a ", "background=a value =b\nhref\f=c\r", "src= x src= y"}) {
    SCOPED_TRACE("text: [" + text + "]");
    EXPECT_EQ(scannerMatches<AttributePatternScanner>(text), engineMatches(text, re));
  }
}

TEST(PatternScanners, BracketPatternMatchesLikeTheEngine) {
  expectSameAsEngine<BracketPatternScanner>(kBracketPattern);
}

// The same comparison through the extractor's public entry, with the zero byte that ends the
// text, every group number and the strip texts of the page extraction.

// An independent statement of the one deliberate difference: a value that is one quoted
// piece followed by "/", in a match ended by ">", loses the slash.
std::string expectedValue(const boost::smatch& match) {
  static const boost::regex selfClosing = compiled(R"(^(["'])(?:(?!\1).)*\1/$)");
  std::string value = match[2].str();
  const bool endsTag = match[0].str().back() == '>';
  if (endsTag && boost::regex_match(value, selfClosing)) value.pop_back();
  return value;
}

struct Use {
  const char* pattern;
  int group;
  bool pageStrips;

  bool valueOfAttribute() const { return pattern == std::string(kAttributePattern) && group == 2; }
};

ResourceList engineEntries(const std::string& text, const boost::regex& re, const Use& use) {
  const std::string searched = textUpToZero(text);
  ResourceList entries;
  for (boost::sregex_iterator it(searched.begin(), searched.end(), re), end; it != end; ++it) {
    std::string entry;
    if (use.valueOfAttribute()) entry = expectedValue(*it);
    else if (static_cast<std::size_t>(use.group) < it->size()) entry = (*it)[use.group].str();
    if (use.pageStrips) entry = replaceText(replaceText(entry, "\"", "", true), "'", "", true);
    entries.push_back(entry);
  }
  return entries;
}

TEST(PatternScanners, ExtractorGivesTheEngineEntries) {
  const Use uses[] = {{kAttributePattern, 0, false}, {kAttributePattern, 1, false},
                      {kAttributePattern, 2, false}, {kAttributePattern, 2, true},
                      {kAttributePattern, 3, false}, {kBracketPattern, 0, false},
                      {kBracketPattern, 1, false},   {kBracketPattern, 2, false}};
  TextMaker maker(kWideAlphabet + std::string(1, '\0'));
  for (const Use& use : uses) {
    const boost::regex re = compiled(use.pattern);
    for (int i = 0; i < kTextsPerAlphabet / 4; ++i) {
      const std::string text = maker.make(24);
      const ResourceList list = LinkExtractor::extract(
          text, use.pattern, use.group, use.pageStrips ? "\"" : "", use.pageStrips ? "'" : "");
      ASSERT_EQ(list, engineEntries(text, re, use))
          << "pattern " << use.pattern << " group " << use.group << " text: [" << text << "]";
    }
  }
}

}  // namespace
}  // namespace qz

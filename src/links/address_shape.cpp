#include "links/address_shape.h"

#include <cstddef>

#include "links/byte_scan.h"

namespace qz {
namespace {

constexpr ByteSet kNeverAsWritten{"\\^`{}|<>\""};
constexpr ByteSet kOperatorSigns{"+-*/=<>!&|?%^~"};

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordByte(char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '$'; }

// [begin, end) of the host of an absolute or protocol-relative address ("http://[::1]:8/" and
// "//[::1]:8/" give "[::1]:8"), where brackets belong; empty for a relative reference.
void hostSpan(std::string_view reference, std::size_t& begin, std::size_t& end) {
  begin = end = 0;
  const std::size_t marker = reference.find("://");
  if (marker != std::string_view::npos) begin = marker + 3;
  else if (reference.starts_with("//")) begin = 2;
  else return;
  end = reference.find('/', begin);
  if (end == std::string_view::npos) end = reference.size();
}

bool spaceShowsExpression(std::string_view reference, std::size_t at) {
  const auto isExpressionNeighbour = [&](std::size_t pos) {
    return reference[pos] == ' ' || kOperatorSigns.has(reference[pos]);
  };
  return (at > 0 && isExpressionNeighbour(at - 1)) ||
         (at + 1 < reference.size() && isExpressionNeighbour(at + 1));
}

bool hasForeignCharacter(std::string_view reference) {
  std::size_t hostBegin = 0, hostEnd = 0;
  hostSpan(reference, hostBegin, hostEnd);
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const char c = reference[i];
    const bool inHost = i >= hostBegin && i < hostEnd;
    if (kNeverAsWritten.has(c)) return true;
    if ((c == '[' || c == ']') && !inHost) return true;
    if (c == '%' && !(i + 2 < reference.size() && isHexDigit(reference[i + 1]) &&
                      isHexDigit(reference[i + 2])))
      return true;
    if (c == ' ' && spaceShowsExpression(reference, i)) return true;
  }
  return false;
}

// "==", "!=" and "&&" are not looked for: a base64 piece ("a==b.gif", "/img/Zm9v==/x.png")
// and a query cut away before these are asked ("?a=1&&b=2") hold them in real addresses, and
// code written with blanks around them is already told by its blanks.
bool looksLikeScriptCode(std::string_view reference) {
  for (std::size_t i = 0; i < reference.size(); ++i)
    if (reference[i] == '+' && (i == 0 || reference[i - 1] == '/')) return true;
  const std::size_t size = reference.size();
  return size >= 2 && reference[size - 1] == '.' && isWordByte(reference[size - 2]);
}

// [-]? [0-9]* "." [0-9]+ [A-Za-z]*: a signed length as well, from translateY(-0.5rem).
bool isNumberWithUnit(std::string_view reference) {
  std::size_t i = reference.starts_with('-') ? 1 : 0;
  while (i < reference.size() && isDigit(reference[i])) ++i;
  if (i >= reference.size() || reference[i] != '.') return false;
  const std::size_t fractionStart = ++i;
  while (i < reference.size() && isDigit(reference[i])) ++i;
  if (i == fractionStart) return false;
  while (i < reference.size() && isLetter(reference[i])) ++i;
  return i == reference.size();
}

bool startsWithClassSelector(std::string_view piece) {
  return piece.size() >= 2 && piece[0] == '.' && isLetter(piece[1]);
}

// A class selector alone (".show") or after a space, as in the complex selector of
// :is(body.dark .sidebar); only where no "/" shows a path.
bool hasClassSelector(std::string_view reference) {
  if (reference.find('/') != std::string_view::npos) return false;
  if (startsWithClassSelector(reference)) return true;
  for (std::size_t space = reference.find(' '); space != std::string_view::npos;
       space = reference.find(' ', space + 1)) {
    if (startsWithClassSelector(reference.substr(space + 1))) return true;
  }
  return false;
}

bool looksLikeStyleCode(std::string_view reference) {
  return hasClassSelector(reference) || isNumberWithUnit(reference);
}

}  // namespace

bool cannotBeAddress(std::string_view reference) {
  return hasForeignCharacter(reference) || looksLikeScriptCode(reference) ||
         looksLikeStyleCode(reference);
}

}  // namespace qz

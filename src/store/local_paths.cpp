/*
 * Turns addresses into paths below the capture folder and rewrites a page's line breaks. Paths are
 * built piece by piece, with "." and ".." either resolved or made into plain names, so they never
 * climb above the host folder; liesInsideFolder checks a finished path. localBaseFolder resolves a
 * <base href> against the stored page's folder the way a browser opening it from disk would.
 * normaliseLineBreaks streams its result in bounded pieces, and the string overload joins them.
 */
#include "store/local_paths.h"

#include <algorithm>
#include <vector>

#include "address/address_tools.h"
#include "address/request_key.h"
#include "platform/text.h"

namespace qz {
namespace {

bool stepsOutOfPlace(const std::string& piece) { return piece == "." || piece == ".."; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "x:" at the start, as a browser reads a scheme.
bool startsWithScheme(std::string_view href) {
  // A drive spelling such as "c:/x" counts as a scheme too ('c' is a letter, then ':'), so
  // localBaseFolder refuses it.
  if (href.empty() || !isAsciiLetter(href.front())) return false;
  for (std::size_t i = 1; i < href.size(); ++i) {
    const char c = href[i];
    if (c == ':') return true;
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return false;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The piece with its %XX decoded, as a file URL names a file; false for an encoded "/" or
// zero byte, which no file name holds.
bool decodedPiece(std::string_view piece, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < piece.size(); ++i) {
    // An escape is decoded only when "%" has two characters after it and both are hex digits;
    // "%zz" or a "%" at the end is copied as it stands, and "%2e" becomes ".".
    const int high = i + 2 < piece.size() && piece[i] == '%' ? hexValue(piece[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(piece[i + 2]) : -1;
    if (low < 0) {
      name += piece[i];
      continue;
    }
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '/' || byte == '\0') return false;
    name += byte;
    i += 2;
  }
  return true;
}

}  // namespace

std::string collapseSeparators(const std::string& path) {
  std::string result;
  result.reserve(path.size());
  for (char c : path)
    if (c != '/' || result.empty() || result.back() != '/') result += c;
  return result;
}

std::string safePathPiece(const std::string& piece) {
  // Each dot becomes an underscore, so ".." becomes "__".
  return stepsOutOfPlace(piece) ? std::string(piece.size(), '_') : piece;
}

std::string localDirectoryOf(const std::string& address, const std::string& captureFolder) {
  std::string directory = directoryOf(address);
  for (const char* scheme : {"http://", "https://"})
    directory = replaceText(directory, scheme, "", true);
  // pieces[0] is the host folder; dot pieces after it move as a browser resolves them.
  std::vector<std::string> pieces;
  for (const std::string& piece : splitText(directory, "/")) {
    if (piece.empty()) continue;
    // A port is kept in the folder name: "host:8080" becomes "host_8080".
    const std::string name = replaceText(piece, ":", "_");
    if (pieces.empty()) {
      // The host is made safe but never resolved, so it stays the first folder whatever follows.
      pieces.push_back(safePathPiece(name));
    } else if (name == "..") {
      if (pieces.size() > 1) pieces.pop_back();
    } else if (name != ".") {
      pieces.push_back(name);
    }
  }
  std::string relative;
  for (const std::string& piece : pieces) relative += piece + "/";
  return collapseSeparators(captureFolder + relative);
}

std::string localFilePath(const std::string& directory, const std::string& name) {
  return collapseSeparators(directory + safePathPiece(name));
}

bool liesInsideFolder(const std::string& path, const std::string& captureFolder) {
  const std::string folder = collapseSeparators(withTrailingSeparator(captureFolder));
  const std::string collapsed = collapseSeparators(path);
  // A path equal to the folder itself is not strictly below it, so it fails.
  if (collapsed.size() <= folder.size() || !startsWith(collapsed, folder)) return false;
  for (const std::string& piece : splitText(collapsed.substr(folder.size()), "/"))
    if (stepsOutOfPlace(piece)) return false;
  return true;
}

std::string pageFileName(const std::string& address) {
  if (isDirectoryAddress(address)) return "index.htm";
  std::string name = fileNameOf(address);
  // "p?x=1" becomes "p_x=1.htm".
  if (containsText(name, "?")) name = replaceText(name, "?", "_") + ".htm";
  return safePathPiece(name);
}

std::optional<std::string> localBaseFolder(const std::string& pageFolder, const std::string& href,
                                           const std::string& captureFolder) {
  std::string relative = href.substr(0, href.find_first_of("?#"));
  for (char& c : relative)
    if (c == '\\') c = '/';
  // Such an href leaves the page folder behind, so no folder inside the capture can be derived
  // from it.
  if (startsWithScheme(relative) || (!relative.empty() && relative.front() == '/'))
    return std::nullopt;

  std::vector<std::string> folder;
  for (std::string& piece : splitText(pageFolder, "/"))
    if (!piece.empty()) folder.push_back(std::move(piece));
  const std::vector<std::string> pieces = splitText(relative, "/");
  // splitText gives no piece after a final "/": then every piece names a folder.
  const bool endsInFolder = relative.empty() || relative.back() == '/';
  std::string name;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // With "/cap/h/a/" and "../b/x.htm", the ".." pops "a", "b" is pushed and "x.htm" is dropped
    // as the file name, giving "/cap/h/b/". A ".." at the top is ignored, and other dot pieces are
    // skipped.
    const int dots = dotPieceOf(pieces[i]);
    if (dots == 2 && !folder.empty()) folder.pop_back();
    if (dots != 0) continue;
    if (i + 1 == pieces.size() && !endsInFolder) break;  // the base's file name
    if (!decodedPiece(pieces[i], name)) return std::nullopt;
    folder.push_back(name);
  }
  std::string result = "/";
  for (const std::string& piece : folder) result += piece + "/";
  result = collapseSeparators(result);
  const std::string capture = collapseSeparators(withTrailingSeparator(captureFolder));
  // Checked after the dot pieces are worked out, so an href that climbs out and comes back still
  // passes.
  if (!startsWith(result, capture)) return std::nullopt;
  return result;
}

void normaliseLineBreaks(std::string_view text, const TextOutput& output) {
  constexpr std::string_view kPlaceholder = "<hhf>";
  constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
  std::string piece;
  piece.reserve(kPieceBytes + 2);
  std::size_t i = 0;
  while (i < text.size()) {
    // Up to the next byte that may start a line break or the placeholder, the text is copied
    // as it is, in one run that still fits the piece.
    const std::size_t limit = std::min(text.size(), i + (kPieceBytes - piece.size()));
    std::size_t run = i;
    while (run < limit && text[run] != '\r' && text[run] != '\n' && text[run] != '<') ++run;
    piece.append(text.substr(i, run - i));
    i = run;
    if (i < limit) {
      const char c = text[i];
      if (c == '\r' || c == '\n') {
        piece += "\r\n";
        // A CR LF pair is read as one break, so it is not doubled.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else if (text.substr(i, kPlaceholder.size()) == kPlaceholder) {
        piece += "\r\n";
        // Together with the shared ++i below, this moves past the whole placeholder.
        i += kPlaceholder.size() - 1;
      } else {
        // A "<" that does not start the placeholder is copied on its own, and the scan goes on
        // after it.
        piece += c;
      }
      ++i;
    }
    // Pieces go out once they reach the bound, so memory holds at most one piece beside the input
    // text.
    if (piece.size() >= kPieceBytes) {
      output(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) output(piece);
}

std::string normaliseLineBreaks(const std::string& text) {
  std::string result;
  normaliseLineBreaks(text, [&](std::string_view piece) { result.append(piece); });
  return result;
}

}  // namespace qz

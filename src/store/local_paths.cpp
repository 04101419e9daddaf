#include "store/local_paths.h"

#include <vector>

#include "address/address_tools.h"
#include "platform/text.h"

namespace qz {
namespace {

bool stepsOutOfPlace(const std::string& piece) { return piece == "." || piece == ".."; }

}  // namespace

std::string collapseSeparators(const std::string& path) {
  std::string result;
  result.reserve(path.size());
  for (char c : path)
    if (c != '/' || result.empty() || result.back() != '/') result += c;
  return result;
}

std::string safePathPiece(const std::string& piece) {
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
    const std::string name = replaceText(piece, ":", "_");
    if (pieces.empty()) {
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
  if (collapsed.size() <= folder.size() || !startsWith(collapsed, folder)) return false;
  for (const std::string& piece : splitText(collapsed.substr(folder.size()), "/"))
    if (stepsOutOfPlace(piece)) return false;
  return true;
}

std::string pageFileName(const std::string& address) {
  if (isDirectoryAddress(address)) return "index.htm";
  std::string name = fileNameOf(address);
  if (containsText(name, "?")) name = replaceText(name, "?", "_") + ".htm";
  return safePathPiece(name);
}

void normaliseLineBreaks(std::string_view text, const TextOutput& output) {
  constexpr std::string_view kPlaceholder = "<hhf>";
  constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
  std::string piece;
  piece.reserve(kPieceBytes + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      piece += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '<' && text.substr(i, kPlaceholder.size()) == kPlaceholder) {
      piece += "\r\n";
      i += kPlaceholder.size() - 1;
    } else {
      piece += c;
    }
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

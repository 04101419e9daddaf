#pragma once
// What the preview server reads from a request target before it looks at the disk. A stored
// file may answer to two spellings of one path: the capture keeps a file under the address
// text as the page wrote it, so "a%20b.png" may be a name on disk (the page wrote the escape)
// while "中文.png" is requested as "%E4%B8%AD%E6%96%87.png" (the browser wrote the escape).
// Both spellings are kept; neither can climb, because every piece is refused that could.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

struct RequestPath {
  std::vector<std::string> rawPieces;      // the path's pieces as sent
  std::vector<std::string> decodedPieces;  // the same pieces with %XX decoded
  bool endsInSlash = false;                // a folder was asked for ("/docs/")
  std::string rawPath;                     // the path as sent, without the query
  std::string query;                       // "?..." as sent, or empty
};

// Splits an origin-form target ("/a/b.js?v=1"). Nothing (refused) unless it starts with "/"
// and, in both spellings, every piece is a plain name: no empty piece except after a final
// "/", no "." or "..", no "/" or "\" or NUL inside a piece once decoded (%2f, %5c, %00), no
// broken escape, no overlong UTF-8 form (%c0%ae and kin), no control byte, and no piece
// naming a capture's hidden staging folder.
std::optional<RequestPath> parseRequestTarget(std::string_view target);

// The path of a stored file below its host folder ("docs/a b.htm") as an absolute path of a
// URL ("/docs/a%20b.htm"): bytes outside the unreserved and sub-delimiter sets, "%" included,
// become %XX. parseRequestTarget's decoded spelling gives the pieces back.
std::string encodePathForUrl(std::string_view relativePath);

}  // namespace qz

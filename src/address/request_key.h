#pragma once
// The address as a browser requests it, so that one resource spelled many ways is one request.
#include <string>
#include <string_view>

namespace qz {

// For an "http://" or "https://" address (scheme in any case): the scheme and the host in
// small letters, the port left out when it is the scheme's own (80, 443) or empty, and with
// its leading zeros dropped otherwise; the path with its "." and ".." pieces worked out as a
// browser does ("%2e" spelling a dot as well; ".." never climbs above the root; an empty path
// is "/"); the query kept as written and the fragment dropped. Every byte the fetcher puts
// into %XX form on the request line (blanks, control bytes, bytes outside ASCII) is in that
// form here too, so the key is exactly what is asked of the server.
//
// Any other text (no such scheme, no host, a port that is not a number up to 65535, an
// unclosed "[") comes back as it is: it is its own key, and the fetcher refuses it as before.
std::string requestKey(const std::string& address);

// 1 for a path piece a browser reads as "." ("." or "%2e", either case), 2 for one it reads
// as ".." (any mix of the two spellings), 0 for any other piece.
int dotPieceOf(std::string_view piece);

}  // namespace qz

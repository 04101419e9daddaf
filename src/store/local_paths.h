#pragma once
// Where a capture stores what it fetched: a directory tree below the capture folder that
// mirrors the host and the path of each address. Every path made here stays inside the
// capture folder: a piece "." or ".." of an address never becomes a step out of it.
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace qz {

// Runs of two or more "/" become one, over the whole path (a leading "//" too).
std::string collapseSeparators(const std::string& path);

// A piece that would step in place or up ("." or "..") with each dot made "_"; any other
// piece, dots included ("...", "%2e%2e"), is an ordinary name and stays as it is.
std::string safePathPiece(const std::string& piece);

// captureFolder + host + directory pieces of the address, ending in "/": the scheme texts are
// dropped, every ":" of a piece becomes "_" (a port), every "?" "_", doubled separators
// collapsed. A "." piece after the host names the folder it stands in and a ".." piece steps
// back one folder, never above the host folder, as a browser resolves the same address; a host
// piece "." or ".." is made safe ("_", "__"). Literal "%2e" pieces are ordinary names.
std::string localDirectoryOf(const std::string& address, const std::string& captureFolder);

// directory + name, with the name made safe and doubled separators collapsed.
std::string localFilePath(const std::string& directory, const std::string& name);

// True when `path` names something strictly below `captureFolder`: it starts with the
// (collapsed) folder and none of the pieces after it is "." or "..".
bool liesInsideFolder(const std::string& path, const std::string& captureFolder);

// The local file name of a page: "index.htm" for a directory address, else its file name,
// with every "?" made "_" and ".htm" appended when it had one. A "." or ".." name is made
// safe. An address without a scheme is read as withScheme gives it. Empty for an address
// ending in "//" after a piece with a dot.
std::string pageFileName(const std::string& address);

// The folder a browser takes as the base of a page opened from disk when the page holds
// <base href="`href`">: the href read against `pageFolder`, the stored page's folder, as a
// relative address (query and fragment dropped, "\" read as "/", pieces percent-decoded, "."
// and ".." pieces worked out, "%2e" spelling a dot as well, a last piece that is no dot piece
// taken as a file name). Ends in "/". Nothing when the href does not lead into the capture
// folder from disk: it has a scheme ("http:", "file:"), starts with "/" (the disk's root or
// another host), holds an encoded "/" or zero byte, or climbs out of `captureFolder`.
std::optional<std::string> localBaseFolder(const std::string& pageFolder, const std::string& href,
                                           const std::string& captureFolder);

// Every line break of the page becomes CR LF: CR LF pairs stay, a lone CR or a lone LF becomes
// CR LF, and the placeholder "<hhf>" (exactly so) becomes CR LF as well. One pass; the result
// goes to `output` in pieces of bounded size, so a large page is never held twice.
void normaliseLineBreaks(std::string_view text, const TextOutput& output);
std::string normaliseLineBreaks(const std::string& text);

}  // namespace qz

#pragma once
// The content type the preview server sends for a stored file, by the suffix of its name.
// Browsers refuse module scripts, workers and style sheets served with the wrong type, so
// these follow what a web server sends for the same files.
#include <string>
#include <string_view>

namespace qz {

// "text/javascript" for "app.mjs", "text/html; charset=utf-8" for "index.htm", ...; the
// suffix is compared ignoring ASCII case; "application/octet-stream" when it is unknown.
std::string contentTypeForName(std::string_view fileName);

}  // namespace qz

#pragma once
// The rules a desktop browser applies to a page opened from disk (file://), as far as the
// engine here does not apply them itself. The engine either lets a local page read every
// local file (module scripts, fetch, workers included) or none at all; a user's browser lets
// it show local images, stylesheets, fonts, classic scripts and frames, and refuses every
// request it makes in CORS mode to a local file:
// - fetch() and XMLHttpRequest: asked for, then refused;
// - module scripts (<script type="module">, their imports, <link rel="modulepreload">) and
//   elements marked crossorigin: asked for, then refused;
// - workers, shared workers and service workers: refused before anything is asked for.
// The engine's request does not say whether a script is a module, so the module scripts and
// CORS elements are found in the page's own text beforehand; a module script that a script
// inserts, or a dynamic import() in a classic script, is not found that way.
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <cstddef>
#include <string>
#include <unordered_set>

namespace qz {

enum class LocalFileRule { Allowed, Refused, NeverAsked };

// The rule for a local file asked for by a local page (`corsMode`: the address is one of the
// page's CORS-mode addresses).
LocalFileRule localFileRule(QWebEngineUrlRequestInfo::ResourceType type, bool corsMode);

// How much of a stored page is read to find its CORS-mode addresses.
inline constexpr std::size_t kMaxScannedPageBytes = 16u << 20;

// The addresses (as recorded, see recordedForm) a page fetches in CORS mode, found in the
// first kMaxScannedPageBytes of its text: module scripts and modulepreload links, the static
// imports of its inline module scripts, and the src or href of elements with a crossorigin
// attribute; resolved against the page's first <base href>, if any, and its address.
std::unordered_set<std::string> corsModeAddresses(const QString& pageFile, const QUrl& pageUrl);

}  // namespace qz

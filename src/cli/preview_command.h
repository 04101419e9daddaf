#pragma once
// --preview: a stored copy served on 127.0.0.1 for as long as the user wants it.
#include <cstdio>
#include <functional>
#include <string>

namespace qz {

// Serves `pageOrFolder` (a capture folder or a page stored in one), prints
// "本地预览: <page address>" on `out` (flushed at once, so a script can read it), and keeps
// serving until `waitForStop` returns. Returns `statusAfter` then; kExitPreviewFailed at once,
// with the reason on `err`, when the copy cannot be served.
int servePreview(const std::string& pageOrFolder, std::FILE* out, std::FILE* err,
                 const std::function<void()>& waitForStop, int statusAfter);

}  // namespace qz

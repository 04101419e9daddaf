// The local preview as a module that quenzil-capture loads only for --preview. The HTTP
// server library it is built on, linked into the program, would be loaded and bound at every
// start, although a capture never serves anything.
#include <cstdio>
#include <functional>

#include "cli/preview_command.h"

extern "C" __attribute__((visibility("default"))) int quenzilServePreview(
    const char* pageOrFolder, std::FILE* out, std::FILE* err, void (*waitForStop)(),
    int statusAfter) {
  return qz::servePreview(pageOrFolder, out, err, [waitForStop] { waitForStop(); }, statusAfter);
}

// The browser engine as a module that quenzil-capture loads only when a run needs it
// (preprocessing or the offline check). The engine's libraries are large: linked into the
// program, they cost every start, even a pattern capture without the check, tens of
// milliseconds and tens of MiB before the first request.
#include "browser/headless_capture.h"

extern "C" __attribute__((visibility("default"))) bool quenzilCaptureWithEngine(
    int argc, char** argv, qz::CaptureJob* job, const qz::CaptureServices* services) {
  return qz::captureWithEngine(argc, argv, *job, *services);
}

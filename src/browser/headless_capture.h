#pragma once
// Running the browser engine for a program: its environment and the filter that keeps its
// chatter away from the user, and the captures of the command line and the tests, with the
// hidden browser (preprocessing mode) or with the engine only serving the offline check.
#include <QString>
#include <QtGlobal>

#include "browser/preprocess_controller.h"
#include "capture/capture_job.h"

namespace qz {

// Call before the Qt application object is created. When the process runs as root, turns
// Chromium's sandbox off (it refuses to start as root otherwise); gives Chromium
// "--disable-gpu --log-level=3" unless flags were set (the page is never shown, so nothing is
// drawn, and the engine's internal log keeps only what ends it); shares OpenGL contexts, which
// WebEngine wants decided before the application exists; turns off the engine's report of its
// graphics set-up and page console output (QT_LOGGING_RULES can turn them back on); and
// installs a message filter that drops the engine's start-up chatter (isEngineChatter) and
// passes every other message on. Variables already set are left as they are.
void prepareBrowserEnvironment();
// prepareBrowserEnvironment, and Qt's offscreen platform unless another one was chosen.
void prepareHeadlessEnvironment();

// The messages the engine prints on every start or for every page that tell the user nothing
// they could act on: the sandbox turned off (the program's own choice as root), no graphics
// backend and its set-up report (a never-shown page draws nothing), the runtime directory the
// engine's path lookup misses, and whatever a page writes to its console. Anything else, a
// real engine error included, is no chatter.
bool isEngineChatter(QtMsgType type, const char* category, const QString& message);

// The whole preprocessing capture on the calling thread, which must be the thread of an
// existing Qt GUI application and is kept serving events until the capture has ended: the
// hand-off (logged to services.sink), and runCapture on a worker thread with a collector over
// the hidden page and its requests. The capture starts at the hand-off, before the engine
// loads the page, so that the page's own transfer and those its text names run while the
// engine starts, loads and the page goes quiet (at most `loadWaitMs` after its first
// document); the collection waits for that, and everything the capture shows reaches
// services.sink only after the page's "loaded" line, in the order of a capture started then.
// When services.stop is set before the page settled, the capture is abandoned without
// showing anything and its folder is removed. Returns true when the summary was written and
// shown; false otherwise. `endWhenQuiet` false waits for the timer alone.
bool captureInPreprocessingMode(CaptureJob& job, const CaptureServices& services,
                                int loadWaitMs = kLoadWaitMs, bool endWhenQuiet = true);

// runCapture on a worker thread while the calling thread (that of an existing Qt GUI
// application) serves events, so an offline checker can use the engine. Returns what
// runCapture returned.
bool captureServingEvents(CaptureJob& job, const CaptureServices& services);

// For the command line, when the run needs the engine (preprocessing or the offline check is
// on in the settings of this run): prepares the environment, creates the Qt application from
// the program's arguments, gives the capture an offline checker when the check is on, and runs
// preprocessing mode with the 5000 ms upper bound, or pattern mode serving events. Returns
// true when the summary was written.
bool captureWithEngine(int argc, char** argv, CaptureJob& job, CaptureServices services);

}  // namespace qz

#pragma once
// The options of quenzil-capture. Flags override the settings file for this run only and are
// never written back.
#include <optional>
#include <string>
#include <vector>

#include "platform/message_language.h"

namespace qz {

struct CommandLine {
  std::string address;                     // the first start page (it names the folder)
  std::vector<std::string> moreAddresses;  // further start pages, then those of --pages-from
  std::optional<int> depth;                // --depth N: follow the site's links N steps
  std::optional<int> maxPages;             // --max-pages N
  bool noRobots = false;
  bool engineTimes = false;  // --engine-times: the engine's own times on standard error
  std::optional<std::string> pagesFrom;    // --pages-from FILE
  std::optional<std::vector<int>> widths;  // --widths 375,768,1280: the engine's page widths
  std::optional<std::string> cookies;      // --cookies FILE: a cookies.txt read before
  std::optional<std::string> saveCookies;  // --save-cookies FILE: the jar written after
  std::optional<std::string> saveRoot;
  std::optional<std::string> skipSuffixes;
  bool preprocess = false;
  std::optional<bool> checkOffline;  // --check-offline / --no-check-offline, the last one given
  std::optional<bool> report;        // --report / --no-report, the last one given
  bool noLocalView = false;
  bool noSkip = false;
  bool preview = false;      // --preview: serve the copy on 127.0.0.1 until stopped
  bool previewOnly = false;  // ... the copy already on disk that `address` names, no capture
  bool help = false;
  bool version = false;
  std::string error;  // non-empty when the arguments could not be understood
  Language language = Language::Chinese;  // that of `error` and of what the program says
  // Things to tell before the run (lines of --pages-from that are no address), each one line
  // with control bytes shown escaped.
  std::vector<std::string> notes;
};

// Options with a value take it as the next argument or after "=" ("--save-root=DIR"); an empty
// save root is refused. The address loses the blanks around it; one of blanks only counts as
// no address. With --preview, an argument without "://" that names a file or folder on disk,
// or starts with "/" or ".", is a stored copy to serve (previewOnly) and takes no capture
// option; any other argument is an address to capture and then serve.
// Every argument that is no option is a start page; --pages-from adds the lines of a file
// (blanks around them dropped; empty lines and lines starting with "#" skipped; a line that
// cannot be an address skipped with a note saying so), at most
// kMaxPagesFileBytes and kMaxPagesFileLines of it, after those.
// The errors are written in `language`.
CommandLine parseCommandLine(int argc, char** argv, Language language = messageLanguage());

inline constexpr std::size_t kMaxPagesFileBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxPagesFileLines = 10000;
const char* usageText(Language language);
// The one line that follows an argument error: where the usage is.
const char* helpHint(Language language);

// The exit statuses, as --help lists them.
inline constexpr int kExitCaptured = 0;       // the page was stored and the summary written
inline constexpr int kExitNoFolder = 1;       // no capture folder could be made
inline constexpr int kExitBadArguments = 2;   // the arguments (or the build) cannot run
inline constexpr int kExitPageFailed = 3;     // the summary was written but the page was not
                                              // stored: it could not be fetched or was an error
inline constexpr int kExitPreviewFailed = 4;  // --preview: the copy could not be served

// Colours on standard output only for a terminal that shows them: not when NO_COLOR is set to
// any non-empty text, nor when TERM is "dumb". `noColor` and `term` may be null (unset).
bool wantsColour(bool outputIsTerminal, const char* noColor, const char* term);

// A self-rewriting progress line on standard error only when it is a terminal that can take a
// line back: never for a pipe or a file, nor when TERM is "dumb". The line has no colour, so
// NO_COLOR does not bear on it. `term` may be null (unset).
bool wantsProgressLine(bool errorIsTerminal, const char* term);

}  // namespace qz

#include "cli/command_line.h"

#include <cstring>
#include <string_view>

#include "address/address_tools.h"
#include "platform/files.h"
#include "platform/version.h"
#include "settings/settings_store.h"

namespace qz {

const char* usageText() {
  return "Usage: quenzil-capture URL [--save-root DIR] [--preprocess] [--no-local-view]\n"
         "                       [--no-skip] [--skip-suffixes LIST]\n"
         "                       [--check-offline | --no-check-offline]\n"
         "                       [--report | --no-report] [--preview]\n"
         "       quenzil-capture --preview FOLDER_OR_PAGE\n"
         "\n"
         "Captures one web page and every material it refers to into a new numbered folder\n"
         "(SITE_1, SITE_2, ...) under the save root, with a log file and a file list.\n"
         "\n"
         "  --save-root DIR       create the capture folder under DIR (default: the settings,\n"
         "                        else the home directory)\n"
         "  --preprocess          open the page in a hidden browser engine first and collect\n"
         "                        the materials from its live document and the requests it\n"
         "                        made (also when the settings have preprocessing on)\n"
         "  --no-local-view       store the page as fetched (no root-relative rewrite)\n"
         "  --no-skip             download every suffix except .url\n"
         "  --skip-suffixes LIST  suffixes not to download, e.g. \"|html|php|exe|\"\n"
         "  --check-offline       after the capture, open the stored page from disk in the\n"
         "                        browser engine with the network blocked and report what\n"
         "                        failed to load or still points at the network (the default\n"
         "                        unless the settings turn the check off)\n"
         "  --no-check-offline    skip that check; a capture without preprocessing then never\n"
         "                        starts the browser engine\n"
         "  --report              write the capture report 捕获报告.html into the capture\n"
         "                        folder and print its path before the summary (the default\n"
         "                        unless the settings turn it off); with the browser engine\n"
         "                        it shows pictures of the live page and of the copy, and a\n"
         "                        rendered snapshot (PAGE.快照.html) is stored beside the page\n"
         "  --no-report           write no report and no snapshot\n"
         "  --preview             serve the copy on 127.0.0.1 (a free port, read-only) and\n"
         "                        print its address (\"本地预览: http://127.0.0.1:PORT/...\")\n"
         "                        until Ctrl+C or SIGTERM; after a capture, the new copy;\n"
         "                        with a capture folder (SITE_3) or a page stored in one, that\n"
         "                        copy without capturing (write an address that is also a\n"
         "                        local name with its scheme, http://...)\n"
         "  --help, -h            show this text\n"
         "  --version             show the program's version\n"
         "\n"
         "A value may also follow its option after \"=\" (--save-root=DIR). Flags apply to this\n"
         "run only. Colours are used on a terminal unless NO_COLOR is set or TERM is dumb.\n"
         "\n"
         "Exit status:\n"
         "  0    the page was stored and the summary written\n"
         "  1    no capture folder could be made\n"
         "  2    bad arguments\n"
         "  3    the summary was written but the page itself could not be fetched or was an\n"
         "       error page\n"
         "  4    --preview: the copy could not be served\n"
         "  130  stopped by SIGINT (Ctrl+C); 143 stopped by SIGTERM (during a capture; a\n"
         "       signal that ends a preview leaves the status of what came before it, 0 for\n"
         "       a preview alone)\n";
}

namespace {

// The flags that take no value, and what each sets.
bool applyFlag(std::string_view name, CommandLine& line) {
  if (name == "--help" || name == "-h") line.help = true;
  else if (name == "--version") line.version = true;
  else if (name == "--preprocess") line.preprocess = true;
  else if (name == "--no-local-view") line.noLocalView = true;
  else if (name == "--no-skip") line.noSkip = true;
  else if (name == "--check-offline") line.checkOffline = true;
  else if (name == "--no-check-offline") line.checkOffline = false;
  else if (name == "--report") line.report = true;
  else if (name == "--no-report") line.report = false;
  else if (name == "--preview") line.preview = true;
  else return false;
  return true;
}

// The option that takes a value, or null for any other name.
std::optional<std::string>* valueOption(std::string_view name, CommandLine& line) {
  if (name == "--save-root") return &line.saveRoot;
  if (name == "--skip-suffixes") return &line.skipSuffixes;
  return nullptr;
}

bool givesCaptureOptions(const CommandLine& line) {
  return line.saveRoot || line.skipSuffixes || line.preprocess || line.checkOffline || line.report ||
         line.noLocalView || line.noSkip;
}

// A stored copy is named by a path on disk; an address with a scheme never is, and no address
// starts with "/" or ".", so such an argument is a copy even when it is missing (and then
// reported as one that cannot be served, never fetched).
bool namesCopyOnDisk(const std::string& argument) {
  if (argument.empty() || argument.find("://") != std::string::npos) return false;
  return argument.front() == '/' || argument.front() == '.' || pathExists(argument);
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool addressGiven = false;
  for (int i = 1; i < argc && line.error.empty(); ++i) {
    const std::string_view arg = argv[i];
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    if (std::optional<std::string>* target = valueOption(name, line)) {
      if (equals != std::string_view::npos) *target = std::string(arg.substr(equals + 1));
      else if (i + 1 < argc) *target = argv[++i];
      else line.error = std::string(name) + " needs a value";
    } else if (applyFlag(name, line)) {
      if (equals != std::string_view::npos) line.error = std::string(name) + " takes no value";
    } else if (arg.starts_with("-") && arg.size() > 1) {
      line.error = "unknown option " + std::string(name);
    } else if (addressGiven) {
      line.error = "more than one address given";
    } else {
      addressGiven = true;
      line.address = trimBlanks(std::string(arg));
    }
  }
  // An empty save root would put the capture folders at the top of the file system.
  if (line.error.empty() && line.saveRoot && namesNoFolder(*line.saveRoot))
    line.error = "--save-root needs a folder";
  const bool onlyShows = line.help || line.version;
  if (!onlyShows && line.error.empty() && line.address.empty()) line.error = "no address given";
  if (line.error.empty() && line.preview && namesCopyOnDisk(line.address)) {
    line.previewOnly = true;
    if (givesCaptureOptions(line)) line.error = "--preview of a stored copy takes no capture option";
  }
  return line;
}

bool wantsColour(bool outputIsTerminal, const char* noColor, const char* term) {
  if (!outputIsTerminal) return false;
  if (noColor && *noColor) return false;
  return !(term && std::strcmp(term, "dumb") == 0);
}

bool wantsProgressLine(bool errorIsTerminal, const char* term) {
  return errorIsTerminal && !(term && std::strcmp(term, "dumb") == 0);
}

}  // namespace qz

#include "cli/command_line.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "address/address_tools.h"
#include "platform/files.h"
#include "platform/version.h"
#include "settings/settings_store.h"

namespace qz {

const char* usageText() {
  return "Usage: quenzil-capture URL [URL...] [--save-root DIR] [--preprocess] [--no-local-view]\n"
         "                       [--no-skip] [--skip-suffixes LIST]\n"
         "                       [--check-offline | --no-check-offline]\n"
         "                       [--report | --no-report] [--preview]\n"
         "                       [--depth N] [--max-pages N] [--no-robots] [--pages-from FILE]\n"
         "                       [--cookies FILE] [--save-cookies FILE]\n"
         "       quenzil-capture --preview FOLDER_OR_PAGE\n"
         "\n"
         "Captures web pages and every material they refer to into a new numbered folder\n"
         "(SITE_1, SITE_2, ...: the first page's site) under the save root, with a log file and\n"
         "a file list. Each address given is a start page; every address is requested once.\n"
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
         "  --depth N             also capture the pages of the same site the pages link to\n"
         "                        (<a href>, <area href>), N link steps away (0-5; default:\n"
         "                        the settings, else 0); frames of the site are always pages\n"
         "  --max-pages N         capture at most N pages (1-10000; default: the settings,\n"
         "                        else 50)\n"
         "  --no-robots           follow links even where the site's robots.txt says no\n"
         "                        (start pages are always captured)\n"
         "  --pages-from FILE     more start pages, one address a line (\"#\" starts a\n"
         "                        comment line; at most 10000 lines, 1 MiB)\n"
         "  --cookies FILE        send the cookies of a Netscape cookies.txt (as curl -b,\n"
         "                        wget --load-cookies and browser add-ons write it), so that\n"
         "                        pages you are logged in to can be captured (default: the\n"
         "                        settings' cookies file); bad lines are skipped and counted\n"
         "  --save-cookies FILE   after the capture, write every cookie of its jar (session\n"
         "                        cookies too) to FILE as a cookies.txt readable only by you\n"
         "  --help, -h            show this text\n"
         "  --version             show the program's version\n"
         "\n"
         "A value may also follow its option after \"=\" (--save-root=DIR). Flags apply to this\n"
         "run only. Colours are used on a terminal unless NO_COLOR is set or TERM is dumb.\n"
         "\n"
         "Exit status:\n"
         "  0    a start page was stored and the summary written\n"
         "  1    no capture folder could be made\n"
         "  2    bad arguments\n"
         "  3    the summary was written but the page itself could not be fetched or was an\n"
         "       error page (with several start pages: every one of them)\n"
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
  else if (name == "--no-robots") line.noRobots = true;
  else return false;
  return true;
}

// The option that takes a value, or null for any other name.
std::optional<std::string>* valueOption(std::string_view name, CommandLine& line) {
  if (name == "--save-root") return &line.saveRoot;
  if (name == "--skip-suffixes") return &line.skipSuffixes;
  if (name == "--pages-from") return &line.pagesFrom;
  if (name == "--cookies") return &line.cookies;
  if (name == "--save-cookies") return &line.saveCookies;
  return nullptr;
}

// A whole decimal number in [low, high] given to `name`; otherwise the error says so.
std::optional<int> numberOption(const std::optional<std::string>& text, const char* name, int low,
                                int high, std::string& error) {
  if (!text || !error.empty()) return std::nullopt;
  const int value = settingAsNumber(*text, low, high, -1);
  if (value < 0)
    error = std::string(name) + " needs a number from " + std::to_string(low) + " to " +
            std::to_string(high);
  return value < 0 ? std::nullopt : std::optional<int>(value);
}

// The addresses of a --pages-from file, in order, after those typed.
void readPagesFile(const std::string& path, CommandLine& line) {
  struct stat info {};
  std::string text;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    line.error = "--pages-from: cannot read " + path;
    return;
  }
  // Looked at before reading: a huge file is never read into memory.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxPagesFileBytes ||
      !readWholeFile(path, text) || text.size() > kMaxPagesFileBytes) {
    line.error = "--pages-from: the file is unreadable or larger than 1 MiB";
    return;
  }
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (++lines > kMaxPagesFileLines) {
      line.error = "--pages-from: the file has more than 10000 lines";
      return;
    }
    const std::string address = trimBlanks(text.substr(start, end - start));
    start = end + 1;
    if (address.empty() || address.front() == '#') continue;
    if (line.address.empty()) line.address = address;
    else line.moreAddresses.push_back(address);
  }
}

bool givesCaptureOptions(const CommandLine& line) {
  return line.saveRoot || line.skipSuffixes || line.preprocess || line.checkOffline ||
         line.report || line.noLocalView || line.noSkip || line.depth || line.maxPages ||
         line.noRobots || line.pagesFrom || line.cookies || line.saveCookies ||
         !line.moreAddresses.empty();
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
  std::optional<std::string> depthText, maxPagesText;
  for (int i = 1; i < argc && line.error.empty(); ++i) {
    const std::string_view arg = argv[i];
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    std::optional<std::string>* target = valueOption(name, line);
    if (name == "--depth") target = &depthText;
    if (name == "--max-pages") target = &maxPagesText;
    if (target) {
      if (equals != std::string_view::npos) *target = std::string(arg.substr(equals + 1));
      else if (i + 1 < argc) *target = argv[++i];
      else line.error = std::string(name) + " needs a value";
    } else if (applyFlag(name, line)) {
      if (equals != std::string_view::npos) line.error = std::string(name) + " takes no value";
    } else if (arg.starts_with("-") && arg.size() > 1) {
      line.error = "unknown option " + std::string(name);
    } else if (addressGiven) {
      const std::string address = trimBlanks(std::string(arg));
      if (!address.empty()) line.moreAddresses.push_back(address);
    } else {
      addressGiven = true;
      line.address = trimBlanks(std::string(arg));
    }
  }
  line.depth = numberOption(depthText, "--depth", 0, kMaxLinkDepth, line.error);
  line.maxPages = numberOption(maxPagesText, "--max-pages", 1, kMaxPageCap, line.error);
  if (line.error.empty() && line.pagesFrom) readPagesFile(*line.pagesFrom, line);
  if (line.address.empty() && !line.moreAddresses.empty()) {
    line.address = line.moreAddresses.front();
    line.moreAddresses.erase(line.moreAddresses.begin());
  }
  // An empty save root would put the capture folders at the top of the file system.
  if (line.error.empty() && line.saveRoot && namesNoFolder(*line.saveRoot))
    line.error = "--save-root needs a folder";
  if (line.error.empty() && line.cookies && line.cookies->empty())
    line.error = "--cookies needs a file";
  if (line.error.empty() && line.saveCookies && line.saveCookies->empty())
    line.error = "--save-cookies needs a file";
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

// Latency benchmark: how quenzil-capture fares against a distant server, next to `wget -p`
// (and `wget2 -p` where installed). A loopback server of its own plays the distance: each new
// connection waits one round trip before it is served and each response one round trip after
// its request, so a tool that opens a connection per file or fetches one file at a time pays
// for it as it would on the internet. No root and no network set-up are needed.
//
// For every site and round-trip time the tools run in alternating rounds; the table shows the
// median wall times, their ratios, the requests and connections the server saw from each tool,
// and a lower bound for the files quenzil stored at that round trip with quenzil's distance
// from it. Before the sites it measures the fixed cost of a five-file page at round trip 0.
//
//   quenzil-latency-bench [--rtt-ms 0,20,60] [--rounds 5] [--in-flight 6]
//       [--sites generated,variant,fixture-site,fixture-fetch,fixture-browser]
//       [--materials 2000] [--quenzil PATH] [--fixtures DIR] [--timeout-s 900]
//       [--max-connections 256] [--serve SITE]
//       [--corpus-pages bench/corpus/pages.txt --corpus-root DIR]
//
// With --corpus-pages and --corpus-root, every page of the real-page corpus (as unpacked by
// bench/corpus/run-corpus, read only) is measured too, after the --sites (--sites '' for the
// corpus alone), served from its own root as that list says.
//
// Exit status 0 when every run ended normally and the server saw no errors, 1 otherwise
// (the failures are listed at the end), 2 for bad arguments.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "bench_sites.h"
#include "latency_server.h"
#include "units.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace qzbench;

namespace {

constexpr int kFixedCostRounds = 11;

struct Options {
  std::vector<int> roundTripsMs = {0, 20, 60};
  int rounds = 5;
  int inFlight = 6;
  int materials = 2000;
  std::vector<std::string> sites = {"generated", "variant", "fixture-site", "fixture-fetch",
                                    "fixture-browser"};
  std::string quenzil;
  fs::path fixtures = QUENZIL_FIXTURES_DIR;
  double timeoutSeconds = 900;
  int maxConnections = 256;
  std::string serveOnly;  // a site to serve at the first round trip until interrupted
  fs::path corpusPages;   // the corpus's list of pages, and where the corpus was unpacked
  fs::path corpusRoot;
  std::string servePage = "/index.html";  // the page printed when serveOnly is a folder
  // quenzil's settings measured: "bare" (no offline check), "default" (the settings a user
  // starts with: check and report on), "preprocess" (the same with preprocessing).
  std::vector<std::string> quenzilModes = {"bare"};
  std::string baseline;  // another quenzil-capture run in the same modes and rounds
};

const char* kUsage =
    "Usage: quenzil-latency-bench [--rtt-ms LIST] [--rounds N] [--in-flight K] [--sites LIST]\n"
    "                             [--materials N] [--quenzil PATH] [--fixtures DIR]\n"
    "                             [--timeout-s S] [--max-connections N]\n"
    "  --rtt-ms LIST        round-trip times to simulate, in ms (default 0,20,60)\n"
    "  --rounds N           alternating rounds per site and round trip (default 5)\n"
    "  --in-flight K        transfers in flight per host assumed by the lower bound (default 6)\n"
    "  --sites LIST         of generated, variant, fixture-site, fixture-fetch, fixture-browser\n"
    "  --materials N        materials of the generated site (default 2000)\n"
    "  --quenzil PATH       quenzil-capture to run (default: the one built beside this program)\n"
    "  --fixtures DIR       the tests' fixture sites\n"
    "  --timeout-s S        time limit of one tool run (default 900)\n"
    "  --max-connections N  connections the server serves at once (default 256)\n"
    "  --serve SITE         only serve SITE at the first --rtt-ms until Ctrl-C, for trying a\n"
    "                       tool by hand; prints the page's address. SITE may also be a\n"
    "                       folder on disk (a documentation tree, say) whose page --page names\n"
    "  --page PATH          the page of a served folder (default /index.html)\n"
    "  --corpus-pages FILE  also measure every page of the real-page corpus (bench/corpus/pages.txt)\n"
    "  --corpus-root DIR    where that corpus is unpacked (its .cache/site folder); read only\n"
    "  --quenzil-modes LIST of bare (no offline check; the default), default (the settings a\n"
    "                       user starts with: check and report on), preprocess (those with\n"
    "                       --preprocess); the engine's own times are shown for the last two\n"
    "  --baseline PATH      also run this (older) quenzil-capture in the same modes and\n"
    "                       rounds, as b-bare, b-default, b-preprocess\n";

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ','))
    if (!item.empty()) items.push_back(item);
  return items;
}

std::optional<int> wholeNumber(const std::string& text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      error = "";
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      error = "unknown option or missing value: " + flag;
      return std::nullopt;
    }
    const std::string value = argv[++i];
    auto number = [&](int low, int high) {
      const auto parsed = wholeNumber(value, low, high);
      if (!parsed) error = flag + " needs a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high);
      return parsed.value_or(low);
    };
    if (flag == "--rtt-ms") {
      options.roundTripsMs.clear();
      for (const auto& item : splitList(value)) {
        const auto parsed = wholeNumber(item, 0, 2000);
        if (!parsed) error = "--rtt-ms needs round-trip times from 0 to 2000 ms";
        options.roundTripsMs.push_back(parsed.value_or(0));
      }
      if (options.roundTripsMs.empty()) error = "--rtt-ms needs at least one round-trip time";
    } else if (flag == "--rounds") {
      options.rounds = number(1, 100);
    } else if (flag == "--in-flight") {
      options.inFlight = number(1, 1000);
    } else if (flag == "--materials") {
      options.materials = number(200, 100000);
    } else if (flag == "--timeout-s") {
      options.timeoutSeconds = number(1, 86400);
    } else if (flag == "--max-connections") {
      options.maxConnections = number(1, 4096);
    } else if (flag == "--sites") {
      options.sites = splitList(value);
    } else if (flag == "--serve") {
      options.serveOnly = value;
    } else if (flag == "--page") {
      options.servePage = value;
    } else if (flag == "--quenzil") {
      options.quenzil = value;
    } else if (flag == "--fixtures") {
      options.fixtures = value;
    } else if (flag == "--corpus-pages") {
      options.corpusPages = value;
    } else if (flag == "--corpus-root") {
      options.corpusRoot = value;
    } else if (flag == "--baseline") {
      options.baseline = value;
    } else if (flag == "--quenzil-modes") {
      options.quenzilModes = splitList(value);
      for (const auto& mode : options.quenzilModes)
        if (mode != "bare" && mode != "default" && mode != "preprocess")
          error = "--quenzil-modes takes bare, default and preprocess";
      if (options.quenzilModes.empty()) error = "--quenzil-modes needs at least one mode";
    } else {
      error = "unknown option " + flag;
    }
    if (!error.empty()) return std::nullopt;
  }
  if (options.corpusPages.empty() != options.corpusRoot.empty()) {
    error = "--corpus-pages and --corpus-root go together";
    return std::nullopt;
  }
  return options;
}

// quenzil-capture as given, else the one of this build tree (found beside this program first,
// so a moved build tree still works).
std::string findQuenzil(const std::string& given) {
  if (!given.empty()) return given;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = self.parent_path().parent_path() / "src/cli/quenzil-capture";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return QUENZIL_CAPTURE_PROGRAM;
}

// ---------------------------------------------------------------------------------------------
// Tools and their runs

struct Tool {
  std::string name;
  std::function<std::vector<std::string>(const std::string& url, const fs::path& into)> command;
};

// The name of quenzil's tool in `mode`: "quenzil" for the bare capture, as before.
std::string quenzilToolName(const std::string& mode) {
  return mode == "bare" ? "quenzil" : "q-" + mode;
}

bool isQuenzil(const std::string& toolName) {
  return toolName == "quenzil" || toolName.rfind("q-", 0) == 0 || toolName.rfind("b-", 0) == 0;
}

// quenzil-capture `program` in `mode`, as the tool `name`. `help` is what its --help printed.
Tool quenzilTool(const std::string& name, const std::string& program, const std::string& help,
                 const std::string& mode) {
  const bool skipOfflineCheck = help.find("--no-check-offline") != std::string::npos;
  // An older program without the engine's times is measured without them.
  const bool engineTimes = help.find("--engine-times") != std::string::npos;
  return {name, [program, skipOfflineCheck, engineTimes, mode](const std::string& url,
                                                              const fs::path& into) {
            std::vector<std::string> command = {program, url, "--save-root", into.string() + "/"};
            // Capture speed only: the offline check of the stored page is another figure.
            if (mode == "bare" && skipOfflineCheck) command.push_back("--no-check-offline");
            if (mode == "preprocess") command.push_back("--preprocess");
            if (mode != "bare" && engineTimes) command.push_back("--engine-times");
            return command;
          }};
}

std::vector<Tool> availableTools(const std::string& quenzil, const std::string& help,
                                 const std::string& baseline, const std::string& baselineHelp,
                                 const std::vector<std::string>& modes) {
  std::vector<Tool> tools;
  for (const std::string& mode : modes) {
    tools.push_back(quenzilTool(quenzilToolName(mode), quenzil, help, mode));
    if (!baseline.empty()) tools.push_back(quenzilTool("b-" + mode, baseline, baselineHelp, mode));
  }
  for (const std::string program : {"wget", "wget2"}) {
    if (!programAvailable(program)) continue;
    tools.push_back({program, [program](const std::string& url, const fs::path& into) {
                       return std::vector<std::string>{program, "-p", "-nv", "-e", "robots=off",
                                                       "--no-proxy", "-P", into.string(), url};
                     }});
  }
  return tools;
}

// The engine's own times of a run, as quenzil-capture --engine-times prints them.
struct EngineFigures {
  bool seen = false;
  double startMs = 0, loadMs = 0, pictureMs = 0;
  long loads = 0, pictures = 0;
};

EngineFigures engineFiguresIn(const fs::path& output) {
  EngineFigures figures;
  std::ifstream file(output);
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t at = line.find("engine times: ");
    if (at == std::string::npos) continue;
    figures.seen = std::sscanf(line.c_str() + at,
                               "engine times: start %lf ms, %ld loads %lf ms, %ld pictures %lf ms",
                               &figures.startMs, &figures.loads, &figures.loadMs,
                               &figures.pictures, &figures.pictureMs) == 5;
  }
  return figures;
}

struct ToolRound {
  ChildRun run;
  ServerTally tally;
  EngineFigures engine;
};

using RoundsByTool = std::map<std::string, std::vector<ToolRound>>;

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianSeconds(const std::vector<ToolRound>& rounds) {
  std::vector<double> seconds;
  for (const auto& round : rounds)
    if (!round.run.timedOut && !round.run.startFailed) seconds.push_back(round.run.seconds);
  return median(seconds);
}

// "n" when every round saw the same count, "low-high" otherwise.
std::string countText(const std::vector<ToolRound>& rounds, const std::function<long(const ServerTally&)>& count) {
  if (rounds.empty()) return "-";
  long low = count(rounds.front().tally), high = low;
  for (const auto& round : rounds) {
    low = std::min(low, count(round.tally));
    high = std::max(high, count(round.tally));
  }
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

long peakKiB(const std::vector<ToolRound>& rounds) {
  long peak = 0;
  for (const auto& round : rounds) peak = std::max(peak, round.run.peakKiB);
  return peak;
}

struct Bench {
  Options options;
  std::vector<Tool> tools;
  LatencyServer* server = nullptr;
  fs::path work;
  std::vector<std::string> failures;
  std::vector<std::string> notes;

  // One run of one tool against the server, its capture folder removed afterwards.
  ToolRound runOnce(const Tool& tool, const fs::path& siteRoot, const std::string& page,
                    int roundTripMs, const std::string& label) {
    server->reset(siteRoot, std::chrono::milliseconds(roundTripMs));
    const fs::path runFolder = work / "run" / tool.name;
    std::error_code ignored;
    fs::remove_all(runFolder, ignored);
    fs::create_directories(runFolder / "into", ignored);
    ChildSetup setup;
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + page;
    setup.arguments = tool.command(url, runFolder / "into");
    setup.home = runFolder / "home";
    setup.outputFile = runFolder / "output.txt";
    setup.timeLimitSeconds = options.timeoutSeconds;
    ToolRound round;
    round.run = runChild(setup);
    round.tally = server->tally();
    round.engine = engineFiguresIn(setup.outputFile);
    judge(tool, round, label, setup.outputFile);
    fs::remove_all(runFolder, ignored);
    return round;
  }

  void judge(const Tool& tool, const ToolRound& round, const std::string& label, const fs::path& output) {
    const std::string who = label + " " + tool.name + ": ";
    const ChildRun& run = round.run;
    const ServerTally& tally = round.tally;
    std::string problem;
    if (run.startFailed || run.timedOut || !run.failure.empty()) problem = run.failure;
    else if (tally.requests == 0) problem = "the server saw no request";
    else if (run.exitStatus != 0 && !(!isQuenzil(tool.name) && tally.missing > 0))
      problem = "exit status " + std::to_string(run.exitStatus);  // wget says 8 for a 404
    if (!problem.empty())
      failures.push_back(who + problem + "\n    output: " + tailOf(output, 600));
    for (const auto& text : tally.errorTexts) failures.push_back(who + "server error: " + text);
    if (tally.errors > static_cast<long>(tally.errorTexts.size()))
      failures.push_back(who + std::to_string(tally.errors) + " server errors in all");
    if (tally.missing > 0) {
      std::string paths;
      for (const auto& path : tally.missingPaths) paths += " " + path;
      const std::string note = who + std::to_string(tally.missing) + " requests answered 404:" + paths;
      if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
    }
  }

  // Alternating rounds: the order of the tools turns round every round, so neither always
  // runs on a cache the other warmed.
  RoundsByTool measure(const fs::path& siteRoot, const std::string& page, int roundTripMs,
                       const std::string& label, int rounds) {
    RoundsByTool results;
    for (int round = 0; round < rounds && !interrupted; ++round) {
      std::vector<const Tool*> order;
      for (const auto& tool : tools) order.push_back(&tool);
      if (round % 2) std::reverse(order.begin(), order.end());
      for (const Tool* tool : order) {
        if (interrupted) break;
        ToolRound result = runOnce(*tool, siteRoot, page, roundTripMs, label);
        std::fprintf(stderr, "  [%s round %d/%d] %-7s %8.3f s  %ld requests  %ld connections  peak RSS %.1f MiB\n",
                     label.c_str(), round + 1, rounds, tool->name.c_str(), result.run.seconds,
                     result.tally.requests, result.tally.connections, qzbench::mebibytesFromKiB(result.run.peakKiB));
        results[tool->name].push_back(std::move(result));
      }
    }
    return results;
  }
};

// ---------------------------------------------------------------------------------------------
// The lower bound

// The least time any client could take to fetch `paths` from a server `roundTripMs` away with
// `inFlight` transfers at once: one round trip for the first connection, then rounds of at
// most `inFlight` responses of one round trip each, where a file can only be asked for in a
// round after the one that brought the file naming it. Files of depth j or more cannot start
// before round j, so for every j the rounds are at least (j - 1) + ceil(files of depth >= j
// / inFlight); the bound takes the largest of these. Transfer time itself is left out.
double lowerBoundSeconds(const std::map<std::string, int>& depths, const std::map<std::string, long>& paths,
                         const std::string& page, int inFlight, int roundTripMs) {
  std::vector<int> fileDepths = {1};  // the page, however it was asked for
  for (const auto& [path, times] : paths) {
    if (path == page) continue;
    const auto found = depths.find(path);
    fileDepths.push_back(found == depths.end() ? 2 : found->second);
  }
  const int deepest = *std::max_element(fileDepths.begin(), fileDepths.end());
  long rounds = 0;
  for (int j = 1; j <= deepest; ++j) {
    const long files = std::count_if(fileDepths.begin(), fileDepths.end(), [j](int d) { return d >= j; });
    rounds = std::max(rounds, (j - 1) + (files + inFlight - 1) / inFlight);
  }
  return roundTripMs / 1000.0 * static_cast<double>(1 + rounds);
}

// ---------------------------------------------------------------------------------------------
// The table

struct Site {
  std::string name;
  fs::path root;
  std::string page;
  std::map<std::string, int> depths;
};

std::string secondsText(double seconds) {
  if (std::isnan(seconds)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, seconds < 10 ? "%.3fs" : "%.1fs", seconds);
  return text;
}

std::string ratioText(double a, double b) {
  if (std::isnan(a) || std::isnan(b) || b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", a / b);
  return text;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : "/") + part;
  return text;
}

const std::vector<ToolRound>& roundsOf(const RoundsByTool& results, const std::string& tool) {
  static const std::vector<ToolRound> none;
  const auto found = results.find(tool);
  return found == results.end() ? none : found->second;
}

std::string tableHeader(const std::vector<Tool>& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools)
    names.push_back(tool.name == "quenzil" ? "q" : tool.name);
  char text[512];
  std::snprintf(text, sizeof text, "%-16s %5s %9s %9s %9s %8s %8s  %-26s %-14s %-14s %9s %10s %8s %9s",
                "site", "rtt", "quenzil", "wget", "wget2", "q/wget", "q/wget2",
                ("requests " + joined(names)).c_str(), ("conns " + joined(names)).c_str(),
                ("files " + joined(names)).c_str(), "bound", "q-bound", "q/bound", "q RSS");
  return text;
}

std::string tableRow(const Site& site, int roundTripMs, const RoundsByTool& results, const Options& options,
                     const std::vector<Tool>& tools) {
  const double quenzil = medianSeconds(roundsOf(results, "quenzil"));
  const double wget = medianSeconds(roundsOf(results, "wget"));
  const double wget2 = medianSeconds(roundsOf(results, "wget2"));
  std::vector<std::string> requests, connections, files;
  for (const auto& tool : tools) {
    const auto& rounds = roundsOf(results, tool.name);
    std::string count = countText(rounds, [](const ServerTally& t) { return t.requests; });
    const std::string distinct =
        countText(rounds, [](const ServerTally& t) { return static_cast<long>(t.servedPaths.size()); });
    if (distinct != count) count += "(" + distinct + ")";
    requests.push_back(count);
    connections.push_back(countText(rounds, [](const ServerTally& t) { return t.connections; }));
    // Files the tool got whole: distinct paths the server answered 200.
    files.push_back(
        countText(rounds, [](const ServerTally& t) { return static_cast<long>(t.servedPaths.size()); }));
  }
  std::string bound = "-", distance = "-", times = "-";
  const auto& quenzilRounds = roundsOf(results, "quenzil");
  if (roundTripMs > 0 && !quenzilRounds.empty()) {
    const double least = lowerBoundSeconds(site.depths, quenzilRounds.back().tally.servedPaths,
                                           site.page, options.inFlight, roundTripMs);
    bound = secondsText(least);
    if (!std::isnan(quenzil)) {
      char text[32];
      std::snprintf(text, sizeof text, "%+.2fs", quenzil - least);
      distance = text;
      times = ratioText(quenzil, least);
    }
  }
  char rss[32];
  std::snprintf(rss, sizeof rss, "%.1fMiB", qzbench::mebibytesFromKiB(peakKiB(quenzilRounds)));
  char rtt[16];
  std::snprintf(rtt, sizeof rtt, "%dms", roundTripMs);
  char text[512];
  std::snprintf(text, sizeof text, "%-16s %5s %9s %9s %9s %8s %8s  %-26s %-14s %-14s %9s %10s %8s %9s",
                site.name.c_str(), rtt, secondsText(quenzil).c_str(), secondsText(wget).c_str(),
                secondsText(wget2).c_str(), ratioText(quenzil, wget).c_str(),
                ratioText(quenzil, wget2).c_str(), joined(requests).c_str(), joined(connections).c_str(),
                joined(files).c_str(), bound.c_str(), distance.c_str(), times.c_str(), rss);
  return text;
}

double medianOf(const std::vector<ToolRound>& rounds, const std::function<double(const ToolRound&)>& value) {
  std::vector<double> values;
  for (const auto& round : rounds)
    if (round.engine.seen) values.push_back(value(round));
  return median(values);
}

double perItem(double total, long count) { return count > 0 ? total / static_cast<double>(count) : 0; }

// One line per quenzil tool beyond the bare capture: its median time, its distance from the
// bare capture, and the engine's own times (medians).
std::vector<std::string> modeRows(const Site& site, int roundTripMs, const RoundsByTool& results,
                                  const std::vector<Tool>& tools) {
  std::vector<std::string> rows;
  const double bare = medianSeconds(roundsOf(results, "quenzil"));
  for (const auto& tool : tools) {
    if (!isQuenzil(tool.name) || tool.name == "quenzil") continue;
    const auto& rounds = roundsOf(results, tool.name);
    const double seconds = medianSeconds(rounds);
    char distance[32] = "-";
    if (!std::isnan(bare) && !std::isnan(seconds))
      std::snprintf(distance, sizeof distance, "%+.2fs", seconds - bare);
    char engine[256] = "";
    if (!std::isnan(medianOf(rounds, [](const ToolRound& r) { return r.engine.startMs; })))
      std::snprintf(engine, sizeof engine,
                    "  engine: start %.0f ms, loads %.0f x %.0f ms, pictures %.0f x %.0f ms",
                    medianOf(rounds, [](const ToolRound& r) { return r.engine.startMs; }),
                    medianOf(rounds, [](const ToolRound& r) { return static_cast<double>(r.engine.loads); }),
                    medianOf(rounds, [](const ToolRound& r) { return perItem(r.engine.loadMs, r.engine.loads); }),
                    medianOf(rounds, [](const ToolRound& r) { return static_cast<double>(r.engine.pictures); }),
                    medianOf(rounds, [](const ToolRound& r) { return perItem(r.engine.pictureMs, r.engine.pictures); }));
    char text[512];
    std::snprintf(text, sizeof text, "  %-12s %-16s %5dms %9s  bare%-8s  requests %s%s", tool.name.c_str(),
                  site.name.c_str(), roundTripMs, secondsText(seconds).c_str(), distance,
                  (countText(rounds, [](const ServerTally& t) { return t.requests; }) + "(" +
                   countText(rounds, [](const ServerTally& t) { return static_cast<long>(t.servedPaths.size()); }) + ")")
                      .c_str(),
                  engine);
    rows.push_back(text);
  }
  return rows;
}

void onInterrupt(int) { interrupted = true; }

std::optional<Site> siteNamed(const std::string& name, const Options& options, const fs::path& work) {
  Site site{name, {}, "/index.html", {}};
  if (name == "generated") {
    site.root = work / "sites/generated";
    GeneratedSiteShape shape;
    shape.materials = options.materials;
    if (!writeGeneratedSite(site.root, shape)) return std::nullopt;
  } else if (name == "variant") {
    site.root = work / "sites/variant";
    if (!writeStylesheetVariant(site.root, StylesheetVariantShape{})) return std::nullopt;
  } else if (name == "fixture-site") {
    site.root = options.fixtures / "site";
  } else if (name == "fixture-fetch") {
    site.root = options.fixtures / "fetch";
  } else if (name == "fixture-browser") {
    // The browser fixtures have no index page; this one names a stylesheet, a script, an
    // image and plug-in media.
    site.root = options.fixtures / "browser";
    site.page = "/scripted.html";
  } else {
    return std::nullopt;
  }
  site.depths = dependencyDepths(site.root, site.page);
  if (site.depths.empty()) return std::nullopt;
  return site;
}

// The corpus's pages, one site each: "name packages page [root=DIR] [link=...]" per line, the
// page's path taken under the root it is served from. Empty (with `error` set) when the list
// cannot be read or a page is missing.
std::vector<Site> corpusSites(const Options& options, std::string& error) {
  std::vector<Site> sites;
  std::ifstream list(options.corpusPages);
  if (!list) {
    error = "cannot read " + options.corpusPages.string();
    return {};
  }
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string name, packages, page, extra;
    if (!(fields >> name >> packages >> page) || name[0] == '#') continue;
    fs::path root = options.corpusRoot;
    while (fields >> extra)
      if (extra.rfind("root=", 0) == 0) root = options.corpusRoot / extra.substr(5);
    Site site{name, root, "/" + page, {}};
    site.depths = dependencyDepths(site.root, site.page);
    if (site.depths.empty()) {
      error = "corpus page " + name + ": " + (root / page).string() + " not found";
      return {};
    }
    sites.push_back(std::move(site));
  }
  return sites;
}

// Serves one site, delays included, until Ctrl-C: for watching a tool against it by hand.
int serveUntilInterrupted(const Options& options, const fs::path& work) {
  std::optional<Site> site;
  if (fs::is_directory(options.serveOnly))
    site = Site{options.serveOnly, fs::path(options.serveOnly), options.servePage, {}};
  else
    site = siteNamed(options.serveOnly, options, work);
  if (!site && !options.corpusPages.empty()) {
    std::string ignored;
    for (auto& page : corpusSites(options, ignored))
      if (page.name == options.serveOnly) site = std::move(page);
  }
  if (!site) {
    std::fprintf(stderr, "site %s: unknown, or its page could not be written or found\n",
                 options.serveOnly.c_str());
    return 2;
  }
  LatencyServer server(site->root, options.maxConnections);
  std::string error;
  if (!server.start(error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  server.reset(site->root, std::chrono::milliseconds(options.roundTripsMs.front()));
  std::printf("serving %s with a round trip of %d ms at http://127.0.0.1:%d%s (Ctrl-C ends)\n",
              site->name.c_str(), options.roundTripsMs.front(), server.port(), site->page.c_str());
  std::fflush(stdout);
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const ServerTally tally = server.tally();
  std::printf("%ld connections, %ld requests, %zu distinct paths, %ld answered 404, %ld errors, "
              "%llu bytes sent\n",
              tally.connections, tally.requests, tally.servedPaths.size(), tally.missing,
              tally.errors, static_cast<unsigned long long>(tally.bytesSent));
  for (const auto& text : tally.errorTexts) std::printf("  error: %s\n", text.c_str());
  return tally.errors > 0 ? 1 : 0;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<Options> parsed = parseOptions(argc, argv, error);
  if (!parsed) {
    std::fprintf(error.empty() ? stdout : stderr, "%s%s%s", error.c_str(), error.empty() ? "" : "\n\n", kUsage);
    return error.empty() ? 0 : 2;
  }
  Bench bench;
  bench.options = *parsed;
  const Options& options = bench.options;
  const auto started = Clock::now();

  bench.work = fs::temp_directory_path() / ("quenzil-latency-bench-" + std::to_string(::getpid()));
  std::error_code ignored;
  fs::remove_all(bench.work, ignored);
  fs::create_directories(bench.work, ignored);
  // The work folder (sites, capture folders) goes whatever happens below.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{bench.work};
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  if (!options.serveOnly.empty()) return serveUntilInterrupted(options, bench.work);

  const std::string quenzil = findQuenzil(options.quenzil);
  if (!programAvailable(quenzil)) {
    std::fprintf(stderr, "quenzil-capture not found at %s (use --quenzil PATH)\n", quenzil.c_str());
    return 2;
  }
  const std::string help = outputOf({quenzil, "--help"}, bench.work / "help");
  const bool skipOfflineCheck = help.find("--no-check-offline") != std::string::npos;
  const std::string baselineHelp =
      options.baseline.empty() ? std::string() : outputOf({options.baseline, "--help"}, bench.work / "help");
  bench.tools = availableTools(quenzil, help, options.baseline, baselineHelp, options.quenzilModes);

  std::vector<Site> sites;
  for (const auto& name : options.sites) {
    auto site = siteNamed(name, options, bench.work);
    if (!site) {
      std::fprintf(stderr, "site %s: unknown, or its page could not be written or found\n", name.c_str());
      return 2;
    }
    sites.push_back(std::move(*site));
  }
  if (!options.corpusPages.empty()) {
    std::vector<Site> corpus = corpusSites(options, error);
    if (corpus.empty()) {
      std::fprintf(stderr, "%s\n", error.empty() ? "the corpus list names no page" : error.c_str());
      return 2;
    }
    for (auto& site : corpus) sites.push_back(std::move(site));
  }
  Site five{"five-file page", bench.work / "sites/five", "/index.html", {}};
  if (!writeFiveFilePage(five.root)) {
    std::fprintf(stderr, "cannot write the five-file page under %s\n", five.root.c_str());
    return 2;
  }

  LatencyServer server(five.root, options.maxConnections);
  if (!server.start(error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  bench.server = &server;

  std::printf("quenzil-latency-bench: server on 127.0.0.1:%d, %d round(s), in flight for the bound: %d\n",
              server.port(), options.rounds, options.inFlight);
  std::printf("  quenzil: %s%s\n", quenzil.c_str(),
              skipOfflineCheck ? " --no-check-offline" : " (has no --no-check-offline)");
  for (const auto& tool : bench.tools)
    if (!isQuenzil(tool.name))
      std::printf("  %s: %s\n", tool.name.c_str(),
                  firstLine(outputOf({tool.name, "--version"}, bench.work / "help")).c_str());
  std::fflush(stdout);

  // The fixed cost: what a capture costs beyond its transfers, on a page of five files.
  // Runs of a few milliseconds vary much on a shared machine; more rounds cost little here.
  const int fixedRounds = std::max(options.rounds, kFixedCostRounds);
  // Of the bare capture and the peers: the other settings' cost is the engine's, shown per site.
  const std::vector<Tool> allTools = bench.tools;
  std::erase_if(bench.tools, [](const Tool& tool) { return isQuenzil(tool.name) && tool.name != "quenzil"; });
  const RoundsByTool fixed = bench.measure(five.root, five.page, 0, "five-file rtt 0", fixedRounds);
  bench.tools = allTools;
  const double fixedQuenzil = medianSeconds(roundsOf(fixed, "quenzil"));
  const double fixedWget = medianSeconds(roundsOf(fixed, "wget"));
  const double fixedWget2 = medianSeconds(roundsOf(fixed, "wget2"));
  char fixedLine[256];
  std::snprintf(fixedLine, sizeof fixedLine,
                "fixed cost, five-file page at rtt 0 (median of %d): quenzil %.1f ms, wget %.1f ms (q/wget %s), "
                "wget2 %.1f ms (q/wget2 %s); quenzil peak RSS %.1f MiB",
                fixedRounds, fixedQuenzil * 1000, fixedWget * 1000, ratioText(fixedQuenzil, fixedWget).c_str(),
                fixedWget2 * 1000, ratioText(fixedQuenzil, fixedWget2).c_str(),
                qzbench::mebibytesFromKiB(peakKiB(roundsOf(fixed, "quenzil"))));
  std::printf("%s\n", fixedLine);

  std::vector<std::string> rows, modeLines;
  std::printf("%s\n", tableHeader(bench.tools).c_str());
  std::fflush(stdout);
  for (const auto& site : sites) {
    for (const int roundTripMs : options.roundTripsMs) {
      if (interrupted) break;
      const std::string label = site.name + " rtt " + std::to_string(roundTripMs);
      const RoundsByTool results = bench.measure(site.root, site.page, roundTripMs, label, options.rounds);
      rows.push_back(tableRow(site, roundTripMs, results, options, bench.tools));
      std::printf("%s\n", rows.back().c_str());
      for (const std::string& row : modeRows(site, roundTripMs, results, bench.tools)) {
        modeLines.push_back(row);
        std::printf("%s\n", row.c_str());
      }
      std::fflush(stdout);
    }
  }
  server.stop();

  const double minutes = std::chrono::duration<double>(Clock::now() - started).count() / 60;
  std::printf("\nsummary (medians of %d rounds; requests as total(distinct paths) per tool; bound: %d in flight,\n"
              "one round trip per dependency level and per %d files, plus the first connection)\n",
              options.rounds, options.inFlight, options.inFlight);
  std::printf("%s\n%s\n", fixedLine, tableHeader(bench.tools).c_str());
  for (const auto& row : rows) std::printf("%s\n", row.c_str());
  if (!modeLines.empty()) {
    std::printf("quenzil's other settings (medians; engine: its start, loads x mean ms, pictures x mean ms)\n");
    for (const auto& row : modeLines) std::printf("%s\n", row.c_str());
  }
  std::printf("the whole run took %.1f minutes\n", minutes);
  for (const auto& note : bench.notes) std::printf("note: %s\n", note.c_str());
  if (interrupted) bench.failures.push_back("interrupted: the figures are incomplete");
  if (!bench.failures.empty()) {
    std::printf("\nFAILED: %zu problem(s)\n", bench.failures.size());
    for (const auto& failure : bench.failures) std::printf("  %s\n", failure.c_str());
    return 1;
  }
  return 0;
}

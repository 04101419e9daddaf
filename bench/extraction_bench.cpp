// Extraction benchmark: prints seconds per MiB of text for the link extraction on hostile
// and on ordinary pages.
//
//   - the attribute pattern over a page that ends in "src=" followed by N MiB without any
//     terminator (no ">", "*" or white space), for N = 16 and 64; the tail is full of further
//     "src=" names, each of which a backtracking engine follows to the end of the text again;
//   - the bracket pattern over "(" followed by 64 MiB full of "(" and no ")";
//   - srcset candidates and url() references over tails that never close;
//   - the module and worker scan over hostile scripts (unclosed regular-expression classes on
//     one line, import clauses that never reach "from", nested template substitutions) and
//     over an ordinary minified bundle;
//   - all four extractions over an ordinary page of 16 MiB, and the whole analysis of a script
//     over a documentation generator's search index of 3.6 MB (one line of names and numbers);
//   - for comparison, the attribute and bracket patterns through the regular-expression
//     engine itself, at 4 MiB only: it needs seconds per MiB there and gives up on longer
//     texts (its complexity limit), so larger sizes would tell nothing more.
//
// With --files, only the analyses of real files are timed instead, each the median of 15
// runs: a script's (attribute values and modules), a stylesheet's or a page's (attribute
// pattern), as the capture runs them on a file of that suffix. The corpus's large bundles
// show there what the analysis of a script costs:
//
//   quenzil-extraction-bench [--large-mib N] [--engine-mib M]
//   quenzil-extraction-bench --files FILE...
#include <boost/regex.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>
#include <locale>
#include <string>
#include <string_view>

#include "capture/reanalysis.h"
#include "links/link_extractor.h"
#include "links/module_references.h"
#include "links/srcset_and_style_urls.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiB = 1024 * 1024;

struct Options {
  std::size_t largeMiB = 64;
  std::size_t engineMiB = 4;
};

Options readOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--files") break;
    const auto value = static_cast<std::size_t>(std::strtoull(argv[i + 1], nullptr, 10));
    if (name == "--large-mib" && value > 0) options.largeMiB = value;
    if (name == "--engine-mib" && value > 0) options.engineMiB = value;
  }
  return options;
}

// `head` followed by copies of `unit` up to `mib` MiB in all.
std::string repeated(std::string head, std::string_view unit, std::size_t mib) {
  const std::size_t size = mib * kMiB;
  head.reserve(size + unit.size());
  while (head.size() < size) head.append(unit);
  return head;
}

// A page as pages are: tags with quoted and unquoted attributes, inline styles, srcset,
// text and line breaks.
std::string ordinaryPage(std::size_t mib) {
  std::string page = "<!DOCTYPE html><html><head><link rel=stylesheet href=\"s.css\"></head><body>\n";
  for (int i = 0; page.size() < mib * kMiB; ++i) {
    const std::string n = std::to_string(i);
    page += "<div class=\"item\" style=\"background:url('bg" + n + ".png') no-repeat\">\n"
            "  <a href='page" + n + ".html'><img src=\"img/p" + n + ".jpg\" alt=\"Picture " + n +
            "\" width=120 height=90/></a>\n"
            "  <img srcset=\"img/s" + n + ".jpg 480w, img/m" + n + ".jpg 800w\" sizes=\"50vw\">\n"
            "  <p>Some words of text (with a remark) about item " + n + ", and more words.</p>\n"
            "</div>\n";
  }
  return page + "</body></html>\n";
}

struct Timing {
  double seconds = 0;
  std::size_t entries = 0;
};

Timing timed(const std::function<std::size_t()>& run) {
  const auto start = Clock::now();
  const std::size_t entries = run();
  return {std::chrono::duration<double>(Clock::now() - start).count(), entries};
}

void print(const char* what, const std::string& text, const Timing& timing,
           const char* note = "") {
  const double mib = static_cast<double>(text.size()) / kMiB;
  std::printf("%-58s %7.1f MiB %10.4f s %10.5f s/MiB %9zu entries %s\n", what, mib,
              timing.seconds, timing.seconds / mib, timing.entries, note);
}

Timing extracted(const std::string& text, const char* pattern, int group,
                 std::string_view strip1 = {}, std::string_view strip2 = {}) {
  return timed([&] {
    return qz::LinkExtractor::extract(text, pattern, group, strip1, strip2).size();
  });
}

// The pattern through the engine directly, as every pattern was matched before; `gaveUp`
// tells whether the engine stopped at its complexity limit.
Timing throughEngine(const std::string& text, const char* pattern, int group, bool& gaveUp) {
  gaveUp = false;
  return timed([&] {
    boost::regex compiled;
    compiled.imbue(std::locale::classic());
    compiled.assign(pattern, boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
    qz::ResourceList list;
    try {
      for (boost::sregex_iterator it(text.begin(), text.end(), compiled), end; it != end; ++it)
        list.push_back((*it)[group].str());
    } catch (const std::exception&) {
      gaveUp = true;
    }
    return list.size();
  });
}

void printThroughEngine(const char* what, const std::string& text, const char* pattern,
                        int group) {
  bool gaveUp = false;
  const Timing timing = throughEngine(text, pattern, group, gaveUp);
  print(what, text, timing, gaveUp ? "(engine gave up: complexity limit)" : "");
}

// A minified bundle as bundlers write them: imports, dynamic imports, strings, regular
// expressions, templates and a worker, over and over on one line.
std::string ordinaryBundle(std::size_t mib) {
  std::string bundle;
  for (int i = 0; bundle.size() < mib * kMiB; ++i) {
    const std::string n = std::to_string(i);
    bundle += "import{a as b" + n + "}from\"./chunk-" + n + ".js\";const r" + n +
              "=/[\"'/]+\\d/g,t" + n + "=`x${b" + n + "}y`,s" + n + "=\"a/b\"+c/2;"
              "function f" + n + "(e){return e.src=\"img/" + n + ".png\",import(\"./lazy-" + n +
              ".js\")}new Worker(new URL(\"./w-" + n + ".js\",import.meta.url));";
  }
  return bundle;
}

// A documentation generator's search index as its pages load it (searchindex.js): one call
// holding page names, file names with dots, object names like "turtle.forward", and a long
// table of words, each with the list of pages it occurs on. The Python documentation's is
// 3.6 MB on one line.
std::string searchIndex(std::size_t bytes) {
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const auto word = [&next] {
    std::string w;
    const std::size_t length = 3 + next() % 9;
    for (std::size_t i = 0; i < length; ++i) w += static_cast<char>('a' + (next() >> 8) % 26);
    return w;
  };
  std::string docnames, filenames, objects, terms, titles;
  for (int page = 0; page < 500; ++page) {
    const std::string name = "library/" + word();
    docnames += (page ? ",\"" : "\"") + name + "\"";
    filenames += (page ? ",\"" : "\"") + name + ".rst\"";
    titles += (page ? ",\"" : "\"") + word() + " \u2014 " + word() + " " + word() + "\"";
    objects += (page ? ",[" : "[") + std::to_string(page) + ",1,1,\"" + name.substr(8) + "." +
               word() + "\",\"" + word() + "\"]";
  }
  std::string index = "Search.setIndex({\"alltitles\":{},\"docnames\":[" + docnames +
                      "],\"envversion\":{\"sphinx\":61},\"filenames\":[" + filenames +
                      "],\"objects\":{\"\":[" + objects + "]},\"terms\":{";
  for (int term = 0; index.size() < bytes; ++term) {
    index += (term ? ",\"" : "\"") + word() + "\":[";
    const std::size_t pages = 1 + next() % 12;
    for (std::size_t i = 0; i < pages; ++i)
      index += (i ? "," : "") + std::to_string(next() % 500);
    index += "]";
  }
  return index + "},\"titles\":[" + titles + "]})";
}

Timing scannedModules(const std::string& text) {
  return timed([&] { return qz::extractModuleReferences(text).size(); });
}

// The analysis the capture runs on a file of this name's suffix; the entries it finds.
std::size_t analysed(const std::string& name, const std::string& text) {
  const auto endsWith = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  qz::ResourceList first, second, third;
  if (endsWith(".js") || endsWith(".mjs")) {
    qz::extractFromScript(text, first);
    qz::extractModulesFromScript(text, second, third);
  } else if (endsWith(".css")) {
    qz::extractFromStylesheet(text, first, second, third);
  } else {
    first = qz::LinkExtractor::extract(text, qz::kAttributePattern, 2, "\"", "'");
  }
  return first.size() + second.size() + third.size();
}

int timeFiles(const std::vector<std::string>& files) {
  constexpr int kRuns = 15;
  std::printf("Analysis of real files, median of %d runs\n\n", kRuns);
  double total = 0;
  for (const std::string& name : files) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", name.c_str());
      return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Timing> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(timed([&] { return analysed(name, text); }));
    std::sort(runs.begin(), runs.end(),
              [](const Timing& a, const Timing& b) { return a.seconds < b.seconds; });
    const Timing& median = runs[kRuns / 2];
    total += median.seconds;
    std::printf("%8.3f ms %7zu KiB %8.1f MiB/s %6zu entries  %s\n", median.seconds * 1000,
                text.size() / 1024, static_cast<double>(text.size()) / kMiB / median.seconds,
                median.entries, name.c_str());
  }
  std::printf("%8.3f ms in all\n", total * 1000);
  return 0;
}

constexpr std::string_view kPageHead = "<html><body><img src=\"a.gif\"><a href=x.html>x</a> src=";
constexpr std::string_view kOpenAttributes = "src=a.gif;";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--files")
      return timeFiles(std::vector<std::string>(argv + i + 1, argv + argc));
  const Options options = readOptions(argc, argv);
  std::printf("Link extraction, seconds per MiB of text\n\n");

  for (std::size_t mib : {std::size_t{16}, options.largeMiB}) {
    const std::string page = repeated(std::string(kPageHead), kOpenAttributes, mib);
    print(("attribute pattern, page ending in src= + " + std::to_string(mib) + " MiB").c_str(),
          page, extracted(page, qz::kAttributePattern, 2, "\"", "'"));
  }
  {
    const std::string text = repeated("(", "url(a.png", options.largeMiB);
    print("bracket pattern, ( + tail without )", text, extracted(text, qz::kBracketPattern, 1));
  }
  {
    const std::string text = repeated("<img srcset='", "srcset=a.jpg,", options.largeMiB);
    print("srcset candidates, unclosed quote + tail", text,
          timed([&] { return qz::extractSrcsetCandidates(text).size(); }));
  }
  {
    const std::string text = repeated("url(", "url(\"a.png", options.largeMiB);
    print("url() references, unclosed url( + tail", text,
          timed([&] { return qz::extractStyleUrls(text).size(); }));
  }

  for (const auto& [what, unit] :
       {std::pair{"module scan, one line of (/[/ (unclosed classes)", "(/[/ "},
        std::pair{"module scan, import clauses without from", "import a,{b,c},"},
        std::pair{"module scan, nested template substitutions", "`${"}}) {
    const std::string text = repeated("", unit, options.largeMiB);
    print(what, text, scannedModules(text));
  }

  std::printf("\n");
  const std::string bundle = ordinaryBundle(16);
  print("ordinary minified bundle, module scan", bundle, scannedModules(bundle));
  const std::string page = ordinaryPage(16);
  print("ordinary page, attribute pattern", page,
        extracted(page, qz::kAttributePattern, 2, "\"", "'"));
  print("ordinary page, bracket pattern", page, extracted(page, qz::kBracketPattern, 1));
  print("ordinary page, srcset candidates", page,
        timed([&] { return qz::extractSrcsetCandidates(page).size(); }));
  print("ordinary page, url() references", page,
        timed([&] { return qz::extractStyleUrls(page).size(); }));
  const std::string index = searchIndex(3600 * 1024);
  print("search index (searchindex.js), script analysis", index,
        timed([&] { return analysed("searchindex.js", index); }));
  printThroughEngine("ordinary page, attribute pattern through the engine", page,
                     qz::kAttributePattern, 2);

  std::printf("\nThe same hostile texts through the regular-expression engine (before):\n");
  const std::string open = repeated(std::string(kPageHead), kOpenAttributes, options.engineMiB);
  printThroughEngine("attribute pattern through the engine, src= + tail", open,
                     qz::kAttributePattern, 2);
  print("attribute pattern, the same text, scanner", open,
        extracted(open, qz::kAttributePattern, 2, "\"", "'"));
  const std::string brackets = repeated("(", "url(a.png", options.engineMiB);
  printThroughEngine("bracket pattern through the engine, ( + tail", brackets,
                     qz::kBracketPattern, 1);
  return 0;
}

// Reference rewrite benchmark: rewrites a generated page of realistic markup (256 MiB by
// default) and prints its speed and the peak memory of the process, which holds the page once;
// the rewritten text is only counted, as a caller streaming it to a file would. Then rewrites
// hostile texts of two sizes and prints the time per MiB of each: equal figures at both sizes
// show that the work grows with the text, not faster. Last, stylesheets of "url(../x.png)"
// references under long stylesheet addresses: the time per reference should not grow with
// the length of the address.
//
//   quenzil-rewrite-bench [--megabytes M] [--hostile-megabytes H] [--up-step-only]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "links/reference_rewriter.h"
#include "units.h"

using Clock = std::chrono::steady_clock;

namespace {

const std::string kPageAddress = "http://site.example/docs/guide/page.html";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string repeatedTo(const std::string& block, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + block.size());
  while (text.size() < bytes) text += block;
  return text;
}

// Markup of an ordinary page: images, links, srcsets, inline styles, a style block, scripts
// and comments, half of whose references name stored files.
std::string realisticBlock(int serial) {
  const std::string n = std::to_string(serial % 1000);
  return "<div class=\"card\" style=\"background:url(/img/bg" + n + ".jpg)\">\n"
         "  <a href=\"/docs/page" + n + ".html?x=1#top\"><img src=\"/img/a" + n + ".png\" "
         "srcset=\"/img/a" + n + ".png 1x, /img/a" + n + "-2x.png 2x\" alt=\"picture " + n +
         "\"/></a>\n"
         "  <!-- a comment with <img src=\"/img/old.png\"> -->\n"
         "  <script>var s = \"/img/a" + n + ".png\"; if (a < b) go('src=/x');</script>\n"
         "  <style>.c" + n + " { background: url('../../img/bg" + n + ".jpg') }</style>\n"
         "  <p>Some text of the page that mentions nothing in particular, as most text does.</p>\n"
         "</div>\n";
}

qz::LocalReferenceLookup storedLookup(const std::unordered_map<std::string, std::string>& stored) {
  return [&stored](const std::string& address) -> std::optional<std::string> {
    const auto found = stored.find(address);
    if (found == stored.end()) return std::nullopt;
    return found->second;
  };
}

double rewriteSeconds(const std::string& text, const qz::LocalReferenceLookup& lookup,
                      std::size_t& outputBytes) {
  outputBytes = 0;
  const auto start = Clock::now();
  qz::rewritePageReferences(text, kPageAddress, lookup,
                            [&](std::string_view piece) { outputBytes += piece.size(); });
  return secondsSince(start);
}

void realisticRun(std::size_t bytes) {
  std::unordered_map<std::string, std::string> stored;
  for (int i = 0; i < 1000; i += 2) {
    const std::string n = std::to_string(i);
    stored["http://site.example/img/a" + n + ".png"] = "../../img/a" + n + ".png";
    stored["http://site.example/img/bg" + n + ".jpg"] = "../../img/bg" + n + ".jpg";
  }
  std::string page;
  page.reserve(bytes + 4096);
  for (int serial = 0; page.size() < bytes; ++serial) page += realisticBlock(serial);

  std::size_t outputBytes = 0;
  const double seconds = rewriteSeconds(page, storedLookup(stored), outputBytes);
  std::printf("realistic page: %.0f MiB in %.2f s (%.0f MiB/s), output %.0f MiB, "
              "peak memory %.0f MiB (the page itself: %.0f MiB)\n",
              qzbench::mebibytes(page.size()), seconds, qzbench::mebibytes(page.size()) / seconds, qzbench::mebibytes(outputBytes),
              peakMiB(), qzbench::mebibytes(page.size()));
}

struct HostileText {
  const char* label;
  std::function<std::string(std::size_t)> make;
};

std::vector<HostileText> hostileTexts() {
  return {
      {"tiny references <i src=a.b>", [](std::size_t b) { return repeatedTo("<i src=a.b>", b); }},
      {"style blocks with open comments",
       [](std::size_t b) { return repeatedTo("<style>/*</style>", b); }},
      {"url( without end in one style",
       [](std::size_t b) { return "<style>" + repeatedTo("url(\"x", b); }},
      {"open quotes in one tag",
       [](std::size_t b) { return "<a " + repeatedTo("href='x' b=\"", b); }},
      {"comment openers", [](std::size_t b) { return repeatedTo("<!-- -- - -!", b); }},
      {"script escapes",
       [](std::size_t b) { return "<script>" + repeatedTo("<!--<script></script-->", b); }},
      {"end tags that are not",
       [](std::size_t b) { return "<textarea>" + repeatedTo("</textare", b); }},
      {"srcset commas",
       [](std::size_t b) { return "<img srcset=\"" + repeatedTo(", a 1x (", b); }},
      {"entity quotes",
       [](std::size_t b) { return "<p style=\"url(&quot;" + repeatedTo("&quo", b); }},
  };
}

void hostileRuns(std::size_t bytes) {
  const qz::LocalReferenceLookup answersAll = [](const std::string&) {
    return std::optional<std::string>("local.png");
  };
  std::printf("hostile texts, seconds per MiB at %.0f MiB and at %.0f MiB:\n", qzbench::mebibytes(bytes),
              qzbench::mebibytes(2 * bytes));
  for (const HostileText& hostile : hostileTexts()) {
    double perMiB[2] = {0, 0};
    for (int doubled = 0; doubled < 2; ++doubled) {
      const std::string text = hostile.make(bytes << doubled);
      std::size_t outputBytes = 0;
      perMiB[doubled] = rewriteSeconds(text, answersAll, outputBytes) / qzbench::mebibytes(text.size());
    }
    std::printf("  %-36s %.4f  %.4f\n", hostile.label, perMiB[0], perMiB[1]);
  }
}

// A stylesheet address of about `bytes` bytes, made of many short folders, as a page can make
// one by nesting relative references.
std::string longStylesheetAddress(std::size_t bytes) {
  std::string address = "http://site.example/";
  while (address.size() + 8 < bytes) address += "abcdefg/";
  return address + "s.css";
}

void upStepRun(int references, std::size_t addressBytes) {
  const std::string address = longStylesheetAddress(addressBytes);
  std::string css;
  for (int i = 0; i < references; ++i) css += "a{background:url(../x.png)}\n";
  // The one file every reference names, as the capture stored it.
  std::string folder = address.substr(0, address.rfind('/'));
  folder = folder.substr(0, folder.rfind('/') + 1);
  std::unordered_map<std::string, std::string> stored = {{folder + "x.png", "../x.png"}};
  std::size_t outputBytes = 0;
  const auto start = Clock::now();
  qz::rewriteStylesheetReferences(css, address, storedLookup(stored),
                                  [&](std::string_view piece) { outputBytes += piece.size(); });
  const double seconds = secondsSince(start);
  std::printf("  %6d references, address %6zu bytes: %8.4f s, %8.2f us per reference%s\n",
              references, address.size(), seconds, seconds * 1e6 / references,
              outputBytes == css.size() ? "" : " (output differs in size!)");
}

void upStepRuns() {
  std::printf("url(../x.png) references under a long stylesheet address:\n");
  for (const auto& [references, addressBytes] :
       std::vector<std::pair<int, std::size_t>>{{4000, 256}, {4000, 4096}, {16000, 4096},
                                                {4000, 16384}, {16000, 16384}})
    upStepRun(references, addressBytes);
}

bool hasFlag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

long argumentAfter(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argumentAfter(argc, argv, "--megabytes", 256);
  const long hostileMegabytes = argumentAfter(argc, argv, "--hostile-megabytes", 16);
  if (!hasFlag(argc, argv, "--up-step-only")) {
    realisticRun(static_cast<std::size_t>(megabytes) * 1024 * 1024);
    hostileRuns(static_cast<std::size_t>(hostileMegabytes) * 1024 * 1024);
  }
  upStepRuns();
  return 0;
}

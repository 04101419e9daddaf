// Memory benchmark: serves one large page on 127.0.0.1 and runs the capture program on it in a
// child process, once per page shape, and prints the child's peak resident memory against the
// page's size. The goal it reports against: a page at the size cap peaks under 2.5 times its
// body, whatever its shape.
//
// Shapes:
//   lf    the page is nothing but line feeds (each becomes CR LF when stored, so it doubles)
//   flat  the page has no line break at all ("abcdefgh" repeated)
//   html  an ordinary page: paragraphs of about a KiB, each followed by an <img> tag naming
//         one of four tiny images from the root (so the local view rewrites each reference)
//   tags  nothing but such <img> tags, one every 25 bytes. Not run by default: every tag is a
//         found entry, checked and logged one by one (three log lines each, about 12 MB of
//         log per MiB of page, and a second or two per MiB), so keep this page small, e.g.
//         --megabytes 16
//
// The offline check after a capture opens the stored page in a browser engine; the shapes
// above run without it. Two more shapes run with it, to see what the check itself costs (not
// run by default; --megabytes does not apply, --references N sets their count, default
// 100,000):
//   refs     N distinct references <img src="r/N.html"> (a suffix the capture skips by
//            default, so nothing is fetched and each reference fails from disk)
//   repeats  N references to one and the same address, as refs
//   fetched  N distinct references <img src="f/N.gif">, each a tiny picture the server
//            answers: the capture fetches and stores them all, and the report's live loads
//            ask for them too
//
//   quenzil-memory-bench [--megabytes N] [--shapes lf,flat,html,tags,refs,repeats,fetched]
//                        [--references N] [--capture-program PATH] [--goal RATIO]
//                        [--timeout SECONDS]
//
// The capture program is the built quenzil-capture (by default the one of this build), run
// with a fresh HOME so it reads default settings, and ended after --timeout seconds (default
// 1800). Each capture's folder is deleted after its figures are taken.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "httplib_server.h"
#include "units.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

struct Options {
  long megabytes = 255;
  long references = 100000;
  std::vector<std::string> shapes = {"lf", "flat", "html"};
  std::string captureProgram;
  double goal = 2.5;
  double timeoutSeconds = 1800;
};

// A page of an exact size: a head, a unit repeated as often as it fits, spaces to make up the
// size, and a tail. Bytes are made on demand from the offset, so the server holds no copy and
// the launching process stays small (a child's peak includes its parent's at the fork).
class GeneratedPage {
 public:
  GeneratedPage(std::string head, const std::string& unit, std::string tail, std::size_t size)
      : head_(std::move(head)), tail_(std::move(tail)), unitLength_(unit.size()), size_(size) {
    const std::size_t middle = size - head_.size() - tail_.size();
    unitsEnd_ = head_.size() + middle / unitLength_ * unitLength_;
    // Enough repeats that any phase of the unit can start a chunk-long run.
    while (repeated_.size() < kChunk + unitLength_) repeated_ += unit;
  }

  std::size_t size() const { return size_; }

  // Writes up to `length` bytes from `offset` into `out`; returns how many.
  std::size_t read(std::size_t offset, char* out, std::size_t length) const {
    length = std::min(length, size_ - offset);
    std::size_t done = 0;
    while (done < length) {
      const std::size_t at = offset + done;
      const std::size_t want = length - done;
      std::size_t n = 0;
      if (at < head_.size()) {
        n = std::min(want, head_.size() - at);
        std::memcpy(out + done, head_.data() + at, n);
      } else if (at < unitsEnd_) {
        const std::size_t phase = (at - head_.size()) % unitLength_;
        n = std::min({want, unitsEnd_ - at, kChunk});
        std::memcpy(out + done, repeated_.data() + phase, n);
      } else if (at < size_ - tail_.size()) {
        n = std::min(want, size_ - tail_.size() - at);
        std::memset(out + done, ' ', n);
      } else {
        const std::size_t from = at - (size_ - tail_.size());
        n = std::min(want, tail_.size() - from);
        std::memcpy(out + done, tail_.data() + from, n);
      }
      done += n;
    }
    return done;
  }

 private:
  std::string head_;
  std::string tail_;
  std::string repeated_;
  std::size_t unitLength_;
  std::size_t size_;
  std::size_t unitsEnd_ = 0;
};

const char* const kShapes[] = {"lf", "flat", "html", "tags", "refs", "repeats", "fetched"};

bool runsTheOfflineCheck(const std::string& shape) {
  return shape == "refs" || shape == "repeats" || shape == "fetched";
}

// A page of `count` picture references, all distinct or all the same, to `prefix`N`suffix`.
// Each tag has an id of its own, so that the page compresses no better than the capture
// accepts of a body.
std::string referencePage(long count, bool distinct, const std::string& prefix = "r/",
                          const std::string& suffix = ".html") {
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n";
  for (long i = 0; i < count; ++i)
    page += "<img id=\"i" + std::to_string(i) + "\" src=\"" + prefix +
            std::to_string(distinct ? i : 0) + suffix + "\">\n";
  return page + "</body></html>\n";
}

bool isKnownShape(const std::string& shape) {
  return std::find(std::begin(kShapes), std::end(kShapes), shape) != std::end(kShapes);
}

// A picture named from the root ("/html/i1.gif"), so the local view rewrites every one of
// them to a relative path.
std::string pictureTag(const std::string& shape, int number, const std::string& attributes) {
  return "<img src=\"/" + shape + "/i" + std::to_string(number) + ".gif\"" + attributes + ">\n";
}

// Four paragraphs of about a KiB, each followed by one of the four pictures.
std::string proseWithPictures(const std::string& shape) {
  const std::string sentence =
      "The harbour wall was rebuilt after the winter storms, stone by stone, by the same "
      "families who had raised it a century before. ";
  std::string paragraph = "<p>";
  while (paragraph.size() < 1024) paragraph += sentence;
  paragraph += "</p>\n";
  std::string unit;
  for (int i = 1; i <= 4; ++i)
    unit += paragraph + pictureTag(shape, i, " alt=\"Harbour\"");
  return unit;
}

std::shared_ptr<GeneratedPage> makePage(const std::string& shape, std::size_t size) {
  if (shape == "lf") return std::make_shared<GeneratedPage>("", "\n", "", size);
  if (shape == "flat") return std::make_shared<GeneratedPage>("", "abcdefgh", "", size);
  const std::string head =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Gallery</title></head>\n"
      "<body>\n<h1>Gallery</h1>\n<p>Every picture of the collection, in order.</p>\n";
  const std::string tail = "</body></html>\n";
  if (shape == "html")
    return std::make_shared<GeneratedPage>(head, proseWithPictures(shape), tail, size);
  std::string tags;
  for (int i = 1; i <= 4; ++i) tags += pictureTag(shape, i, "");
  return std::make_shared<GeneratedPage>(head, tags, tail, size);
}

using Server = qz::bench::HttplibServer;

void servePage(httplib::Server& http, const std::string& shape,
               std::shared_ptr<GeneratedPage> page) {
  http.Get("/" + shape + "/page.html", [page](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        page->size(), "text/html",
        [page](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char buffer[kChunk];
          const std::size_t n = page->read(offset, buffer, std::min(length, kChunk));
          return sink.write(buffer, n);
        });
  });
}

void serveImages(httplib::Server& http) {
  // The smallest GIF: one transparent pixel.
  static const std::string gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
      "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
      43);
  for (const char* shape : kShapes)
    http.Get(std::string("/") + shape + R"(/i\d\.gif)",
             [](const httplib::Request&, httplib::Response& response) {
               response.set_content(gif, "image/gif");
             });
  http.Get(R"(/fetched/f/\d+\.gif)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(gif, "image/gif");
  });
}

std::string commandOutput(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

// The environment of the capture: ours, with a fresh home so the settings are the defaults.
std::vector<std::string> childEnvironment(const fs::path& home) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    if (variable.starts_with("HOME=") || variable.starts_with("XDG_")) continue;
    variables.push_back(variable);
  }
  variables.push_back("HOME=" + home.string());
  variables.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  variables.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  return variables;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (std::string& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

struct RunFigures {
  int exitStatus = -1;
  long peakKiB = 0;
  double seconds = 0;
  std::uintmax_t storedBytes = 0;
  std::string storedPath;
  std::string summary;
  std::vector<std::string> checkLines;  // the offline check's summaries and early ends
  bool timedOut = false;
};

// Waits for the child for at most `limit` seconds, then ends it; false when it had to be ended.
bool awaitChild(pid_t child, double limit, int& status, rusage& usage) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(limit);
  while (Clock::now() < deadline) {
    const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child || done < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, SIGKILL);
  ::wait4(child, &status, 0, &usage);
  return false;
}

// The stored page's path, from the summary line naming it; else the largest file stored.
std::string storedPagePath(const std::string& output, const fs::path& saveRoot) {
  const std::string marker = "网页已被保存在 ";
  const std::size_t at = output.rfind(marker);
  if (at != std::string::npos) {
    const std::size_t from = at + marker.size();
    const std::size_t end = output.find_first_of("\r\n\x1b", from);
    std::string path = output.substr(from, end == std::string::npos ? end : end - from);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    if (fs::is_regular_file(path)) return path;
  }
  std::string largest;
  std::uintmax_t largestSize = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(saveRoot, error))
    if (entry.is_regular_file() && entry.file_size() > largestSize) {
      largestSize = entry.file_size();
      largest = entry.path().string();
    }
  return largest;
}

std::string lineContaining(const std::string& text, const std::string& needle) {
  const std::size_t at = text.rfind(needle);
  if (at == std::string::npos) return {};
  const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  const std::size_t end = text.find('\n', at);
  return text.substr(start, end == std::string::npos ? end : end - start);
}

// The end of the capture's output, where the summary stands. Only the end is read: a page of
// many tags makes gigabytes of log lines, and this process must stay small (a child's peak
// starts from its parent's at the fork).
std::string outputTail(const fs::path& file) {
  constexpr std::uintmax_t kTailBytes = 64 * 1024;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return {};
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(size > kTailBytes ? size - kTailBytes : 0));
  std::string tail(static_cast<std::size_t>(std::min(size, kTailBytes)), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(in.gcount()));
  return tail;
}

RunFigures runCapture(const Options& options, const std::vector<std::string>& extraFlags,
                      const std::string& address, const fs::path& runFolder) {
  const fs::path saveRoot = runFolder / "captures";
  const fs::path outputFile = runFolder / "output.txt";
  fs::create_directories(saveRoot);
  fs::create_directories(runFolder / "home");

  std::vector<std::string> arguments = {options.captureProgram, address, "--save-root",
                                        saveRoot.string()};
  arguments.insert(arguments.end(), extraFlags.begin(), extraFlags.end());
  std::vector<std::string> environment = childEnvironment(runFolder / "home");
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

  RunFigures figures;
  std::fflush(nullptr);
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage {};
  figures.timedOut = !awaitChild(child, options.timeoutSeconds, status, usage);
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(output);
  figures.peakKiB = usage.ru_maxrss;
  figures.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  const std::string tail = outputTail(outputFile);
  figures.storedPath = storedPagePath(tail, saveRoot);
  std::error_code error;
  if (!figures.storedPath.empty()) figures.storedBytes = fs::file_size(figures.storedPath, error);
  figures.summary = lineContaining(tail, "文件总大小");
  for (const char* pass : {"离线检查", "本地预览检查", "捕获报告实时加载"})
    for (const char* kind : {": ", "提前结束: "})
      if (const std::string line = lineContaining(tail, std::string(pass) + kind); !line.empty())
        figures.checkLines.push_back(line);
  if (figures.timedOut)
    std::fprintf(stderr, "capture ended after %.0f s without finishing\n", options.timeoutSeconds);
  if (figures.exitStatus != 0)
    std::fprintf(stderr, "capture exited with %d; its last output:\n%s\n", figures.exitStatus,
                 tail.substr(tail.size() > 2000 ? tail.size() - 2000 : 0).c_str());
  fs::remove_all(runFolder, error);
  return figures;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) if (!item.empty()) items.push_back(item);
  return items;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  options.captureProgram = QUENZIL_CAPTURE_PROGRAM;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--megabytes") options.megabytes = std::max(1L, std::atol(value.c_str()));
    else if (flag == "--shapes") options.shapes = splitList(value);
    else if (flag == "--references") options.references = std::max(1L, std::atol(value.c_str()));
    else if (flag == "--capture-program") options.captureProgram = fs::absolute(value).string();
    else if (flag == "--goal") options.goal = std::atof(value.c_str());
    else if (flag == "--timeout") options.timeoutSeconds = std::max(1.0, std::atof(value.c_str()));
    else std::fprintf(stderr, "unknown flag %s ignored\n", flag.c_str());
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (::access(options.captureProgram.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "capture program not found: %s\n", options.captureProgram.c_str());
    return 1;
  }
  // The offline check opens the stored page in a browser engine; it is not what is measured.
  std::vector<std::string> extraFlags;
  if (commandOutput("'" + options.captureProgram + "' --help 2>&1").find("--no-check-offline") !=
      std::string::npos)
    extraFlags.push_back("--no-check-offline");

  const std::size_t size = static_cast<std::size_t>(options.megabytes) << 20;
  Server server;
  for (const std::string& shape : options.shapes) {
    if (!isKnownShape(shape)) {
      std::fprintf(stderr, "unknown shape %s (lf, flat, html, tags, refs, repeats, fetched)\n",
                   shape.c_str());
      return 2;
    }
    if (runsTheOfflineCheck(shape)) {
      auto page = std::make_shared<std::string>(
          shape == "fetched" ? referencePage(options.references, true, "f/", ".gif")
                             : referencePage(options.references, shape == "refs"));
      server.http.Get("/" + shape + "/page.html",
                      [page](const httplib::Request&, httplib::Response& response) {
                        response.set_content(*page, "text/html");
                      });
      continue;
    }
    servePage(server.http, shape, makePage(shape, size));
  }
  // A one-KiB page gives the program's own footprint: libraries, the transfer machinery.
  server.http.Get("/base/page.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(1024, 'b'), "text/html");
  });
  serveImages(server.http);
  server.start();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
  const fs::path work = fs::temp_directory_path() / ("quenzil-memory-bench-" + std::to_string(::getpid()));

  rusage self {};
  ::getrusage(RUSAGE_SELF, &self);
  std::printf("capture program: %s%s\n", options.captureProgram.c_str(),
              extraFlags.empty() ? "" : " --no-check-offline");
  std::printf("page body: %ld MiB (%zu bytes); launcher's own peak RSS %.1f MiB (a floor under "
              "each child's figure)\n",
              options.megabytes, size, qzbench::mebibytesFromKiB(self.ru_maxrss));
  const RunFigures base1k = runCapture(options, extraFlags, base + "/base/page.html", work / "base");
  std::printf("footprint on a 1 KiB page: peak RSS %.1f MiB (exit %d)\n", qzbench::mebibytesFromKiB(base1k.peakKiB),
              base1k.exitStatus);
  std::printf("%-5s %10s %11s %13s %10s %12s %9s %5s  %s\n", "shape", "body MiB", "stored MiB",
              "peak RSS MiB", "peak/body", "above 1 KiB", "wall s", "exit", "goal");
  bool allMet = true;
  for (const std::string& shape : options.shapes) {
    if (runsTheOfflineCheck(shape)) {
      const RunFigures run = runCapture(options, {"--check-offline"},
                                        base + "/" + shape + "/page.html", work / shape);
      std::printf("%-7s %ld references, offline check and report on: peak RSS %.1f MiB, wall %.2f s, "
                  "exit %d\n",
                  shape.c_str(), options.references, qzbench::mebibytesFromKiB(run.peakKiB),
                  run.seconds, run.exitStatus);
      for (const std::string& line : run.checkLines) std::printf("        %s\n", line.c_str());
      if (!run.summary.empty()) std::printf("        %s\n", run.summary.c_str());
      std::fflush(stdout);
      continue;
    }
    const RunFigures run =
        runCapture(options, extraFlags, base + "/" + shape + "/page.html", work / shape);
    const double ratio = qzbench::mebibytesFromKiB(run.peakKiB) / qzbench::mebibytes(size);
    const bool met = ratio < options.goal && run.exitStatus == 0;
    allMet = allMet && met;
    const double aboveFootprint = qzbench::mebibytesFromKiB(run.peakKiB - base1k.peakKiB) / qzbench::mebibytes(size);
    std::printf("%-5s %10.1f %11.1f %13.1f %10.2f %11.2fx %9.2f %5d  %s %.1fx\n", shape.c_str(),
                qzbench::mebibytes(size), qzbench::mebibytes(run.storedBytes), qzbench::mebibytesFromKiB(run.peakKiB), ratio, aboveFootprint,
                run.seconds, run.exitStatus, met ? "under" : "NOT under", options.goal);
    if (!run.summary.empty()) std::printf("      summary: %s\n", run.summary.c_str());
    std::fflush(stdout);
  }
  std::printf("goal (peak under %.1fx body in every shape): %s\n", options.goal,
              allMet ? "met" : "not met");
  std::error_code error;
  fs::remove_all(work, error);
  return 0;
}

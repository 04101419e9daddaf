// The local preview's answer times over one kept-alive connection, against a new connection
// per request: small files (where a server that writes headers and body apart would meet the
// 40 ms of Nagle's algorithm and delayed acknowledgements on every request) and large ones.
//   quenzil-preview-bench [requests]
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "preview/preview_server.h"

namespace {
namespace fs = std::filesystem;

std::size_t dropBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Seconds for `requests` GETs of `url`, on one client (kept alive) or a new one each time.
double timeRequests(const std::string& url, int requests, bool keepAlive) {
  CURL* curl = curl_easy_init();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < requests; ++i) {
    if (!keepAlive && i > 0) {
      curl_easy_cleanup(curl);
      curl = curl_easy_init();
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &dropBody);
    if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "request failed: %s\n", url.c_str());
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  curl_easy_cleanup(curl);
  return spent.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 500;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const fs::path capture = fs::temp_directory_path() / ("quenzil-preview-bench-" + std::to_string(::getpid()));
  fs::create_directories(capture / "host.example");
  std::ofstream(capture / "host.example" / "index.htm") << "<p>bench</p>";
  std::ofstream(capture / "host.example" / "small.js") << std::string(2 * 1024, 'x');
  std::ofstream(capture / "host.example" / "large.mp4") << std::string(4 * 1024 * 1024, 'y');

  std::string reason;
  const auto server = qz::PreviewServer::start(capture.string(), reason);
  if (!server) {
    std::fprintf(stderr, "the preview did not start: %s\n", reason.c_str());
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  std::printf("%-28s %10s %14s\n", "requests", "count", "ms per request");
  struct Row {
    const char* name;
    std::string url;
    int count;
    bool keepAlive;
  };
  const Row rows[] = {
      {"2 KiB, kept alive", base + "/small.js", requests, true},
      {"2 KiB, new connection each", base + "/small.js", requests, false},
      {"4 MiB, kept alive", base + "/large.mp4", requests / 10, true},
  };
  for (const Row& row : rows) {
    const double seconds = timeRequests(row.url, row.count, row.keepAlive);
    std::printf("%-28s %10d %14.3f\n", row.name, row.count, 1000.0 * seconds / row.count);
  }
  std::printf("answered: %zu\n", server->served().size());
  fs::remove_all(capture);
  return 0;
}

#pragma once
// A page that the browser engine only gets once the capture has already asked the server for
// one of the page's materials: shows that a preprocessing capture's transfers run before the
// engine has the page, not after. The capture's requests are told apart by the form content
// type every one of them carries; a browser sends none on a GET.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/fixture_server.h"

namespace qz::test {

inline bool isCaptureRequest(const httplib::Request& request) {
  return request.get_header_value("Content-Type") == "application/x-www-form-urlencoded";
}

class EngineHoldBack {
 public:
  // Serves `body` as HTML under `path`: to the capture at once, to the engine once the server
  // has seen a request for `awaitedPath`, or `patience` has passed.
  EngineHoldBack(FixtureServer& server, const std::string& path, std::string body,
                 std::string awaitedPath, std::chrono::milliseconds patience)
      : server_(server), body_(std::move(body)), awaitedPath_(std::move(awaitedPath)),
        patience_(patience) {
    server_.serveHandler(path, [this](const httplib::Request& request,
                                      httplib::Response& response) {
      if (!isCaptureRequest(request)) holdTheEngine();
      response.set_content(body_, "text/html");
    });
  }

  // True when the engine was first asked for the page after the awaited request came.
  bool engineWaitedForTheCapture() const { return engineServed_ && !engineWaitedInVain_; }

 private:
  void holdTheEngine() {
    const auto deadline = std::chrono::steady_clock::now() + patience_;
    while (!awaitedSeen() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!awaitedSeen()) engineWaitedInVain_ = true;
    engineServed_ = true;
  }
  bool awaitedSeen() const {
    const std::vector<std::string> paths = server_.requestedPaths();
    return std::find(paths.begin(), paths.end(), awaitedPath_) != paths.end();
  }

  FixtureServer& server_;
  std::string body_;
  std::string awaitedPath_;
  std::chrono::milliseconds patience_;
  std::atomic<bool> engineServed_{false};
  std::atomic<bool> engineWaitedInVain_{false};
};

}  // namespace qz::test

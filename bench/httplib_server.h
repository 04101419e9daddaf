#pragma once
// The loopback server of the benchmarks that serve with Debian's cpp-httplib: bound to a free
// port of 127.0.0.1, listening on its own thread from start() until destruction.
#include <httplib.h>

#include <chrono>
#include <thread>

namespace qz::bench {

struct HttplibServer {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  ~HttplibServer() {
    http.stop();
    if (thread.joinable()) thread.join();
  }
  void start() {
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

}  // namespace qz::bench

// A loopback HTTP/1.1 file server that behaves like a distant one: each new connection waits
// one round trip before it is served (the handshake a real connection costs) and each response
// leaves one round trip after its request arrived. Connections are kept alive for as many
// requests as the client sends (Content-Length on every response); a client that asks for
// "Connection: close" gets it. One thread per connection, at most `maxConnections` at a time.
//
// The server counts what it saw (connections, requests, distinct paths, missing files and
// errors) so a benchmark can show what each client asked for and fail when something broke.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qzbench {

// What the server saw since the last reset.
struct ServerTally {
  long connections = 0;
  long requests = 0;
  long missing = 0;                          // answered 404
  long errors = 0;                           // malformed requests, failed writes, ...
  std::uint64_t bytesSent = 0;
  std::map<std::string, long> servedPaths;   // path -> times answered 200
  std::vector<std::string> missingPaths;     // first few, for the report
  std::vector<std::string> errorTexts;       // first few, for the report
};

class LatencyServer {
 public:
  LatencyServer(std::filesystem::path root, int maxConnections);
  ~LatencyServer();
  LatencyServer(const LatencyServer&) = delete;
  LatencyServer& operator=(const LatencyServer&) = delete;

  // Listens on 127.0.0.1 at a free port; false (with `error` set) when that fails.
  bool start(std::string& error);
  void stop();
  int port() const { return port_; }

  // Changes the folder served and the simulated round trip; counters start again from zero.
  // Call only while no client is running.
  void reset(const std::filesystem::path& root, std::chrono::milliseconds roundTrip);
  // What was seen since the reset, once the connections of the last client have ended (or
  // after two seconds, for a client that left one open).
  ServerTally tally();

 private:
  struct Connection;
  struct Request;

  void acceptLoop();
  void serve(int socket, std::chrono::steady_clock::time_point arrived);
  bool readRequest(int socket, std::string& buffer, Request& request);
  bool answer(int socket, const Request& request, std::chrono::steady_clock::time_point arrived);
  void reapFinished();
  void noteError(const std::string& text);
  void noteMissing(const std::string& path);
  bool stopping() const { return stopping_.load(); }

  std::filesystem::path root_;
  std::chrono::milliseconds roundTrip_{0};
  const int maxConnections_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;

  mutable std::mutex mutex_;                 // guards everything below
  std::condition_variable slotFree_;
  int active_ = 0;
  std::list<std::unique_ptr<Connection>> connections_;
  ServerTally tally_;
};

}  // namespace qzbench

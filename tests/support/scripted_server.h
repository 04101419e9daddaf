#pragma once
// A bare TCP listener on 127.0.0.1 whose every connection runs a script of the test's: for the
// servers no HTTP library can be made to play, the ones that reset a connection mid-body, stall
// after the headers, send an endless body or a flood of headers. The request header is read
// before the script starts. Connections are served one after another on the server's own
// thread; a script's waits end when the client leaves or the server is destroyed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace qz::test {

class ScriptedServer {
 public:
  class Connection {
   public:
    Connection(int fd, const std::atomic<bool>& closing, std::atomic<std::int64_t>& sent)
        : fd_(fd), closing_(closing), sent_(sent) {}
    // Writes every byte; false once the client has gone or the server is closing.
    bool send(std::string_view bytes);
    // Sends nothing until the client has gone, the server is closing, or `most` has passed.
    void idle(std::chrono::milliseconds most);
    // Ends the connection with a reset (RST) instead of an orderly close.
    void reset();

   private:
    int fd_;
    const std::atomic<bool>& closing_;
    std::atomic<std::int64_t>& sent_;
  };
  using Script = std::function<void(Connection&)>;

  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string baseUrl() const;
  // Body and header bytes the scripts handed to the system so far, all connections together.
  std::int64_t bytesSent() const { return sent_.load(); }

 private:
  void serve();

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<std::int64_t> sent_{0};
  std::thread thread_;
};

// A TCP socket listening on 127.0.0.1 at a free port, with room for `backlog` connections not
// yet accepted; -1 when it cannot be had. `port` receives the port's number.
int listenOnLoopback(int backlog, int& port);

// A loopback port that nothing listens on: bound to get a free number, then closed.
int closedLoopbackPort();

// An endless body: the headers of a 200 answer without a length, then `fill` bytes until the
// client leaves.
ScriptedServer::Script endlessBody(char fill = 'x');

}  // namespace qz::test

#pragma once
// A bare TCP listener on 127.0.0.1 that answers every connection with the same canned bytes
// and then closes it, whatever was asked. For the replies a well-behaved HTTP server never
// gives: nothing at all, a body shorter than its announced length, a broken header. The
// simplest script of the scripted server.
#include <atomic>
#include <string>

#include "support/scripted_server.h"

namespace qz::test {

class RawReplyServer {
 public:
  // `reply` is written as is once the request header has been read (empty: no reply at all).
  explicit RawReplyServer(std::string reply)
      : server_([this, reply = std::move(reply)](ScriptedServer::Connection& connection) {
          ++accepted_;
          if (!reply.empty()) connection.send(reply);
        }) {}

  // "http://127.0.0.1:PORT"
  std::string baseUrl() const { return server_.baseUrl(); }
  int connectionsAccepted() const { return accepted_.load(); }

 private:
  std::atomic<int> accepted_{0};  // before the server, whose thread counts into it
  ScriptedServer server_;
};

}  // namespace qz::test

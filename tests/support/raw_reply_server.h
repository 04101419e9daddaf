#pragma once
// A bare TCP listener on 127.0.0.1 that answers every connection with the same canned bytes
// and then closes it, whatever was asked. For the replies a well-behaved HTTP server never
// gives: nothing at all, a body shorter than its announced length, a broken header.
#include <atomic>
#include <string>
#include <thread>

namespace qz::test {

class RawReplyServer {
 public:
  // `reply` is written as is once the request header has been read (empty: no reply at all).
  explicit RawReplyServer(std::string reply);
  ~RawReplyServer();
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string baseUrl() const;
  int connectionsAccepted() const { return accepted_.load(); }

 private:
  void serve();

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace qz::test

#include "support/raw_reply_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qz::test {
namespace {

// Reads until the blank line that ends a request header, or until the client stops sending;
// bounded, so a client that never ends its header cannot hold the listener.
void readRequestHeader(int connection) {
  std::string seen;
  char buffer[4096];
  // Stops at 64 KiB even without the blank line; the header is only drained, never parsed.
  while (seen.size() < 64 * 1024 && seen.find("\r\n\r\n") == std::string::npos) {
    pollfd wait{connection, POLLIN, 0};
    // Five seconds without data, or a poll error, ends the read, and the reply is written anyway.
    if (::poll(&wait, 1, 5000) <= 0) return;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
}

void writeAll(int connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE; the send fails instead and
    // the loop gives up.
    const ssize_t put = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return;
    sent += static_cast<std::size_t>(put);
  }
}

}  // namespace

RawReplyServer::RawReplyServer(std::string reply) : reply_(std::move(reply)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener_, 16) ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length))
    throw std::runtime_error("the raw reply server cannot listen on 127.0.0.1");
  // The port was left 0 so the system picked a free one; getsockname above filled it in, in
  // network order.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawReplyServer::~RawReplyServer() {
  closing_ = true;
  thread_.join();
  ::close(listener_);
}

std::string RawReplyServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void RawReplyServer::serve() {
  while (!closing_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;  // wakes now and then to see `closing_`
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++accepted_;
    readRequestHeader(connection);
    // After the full reply the write side is shut and the socket closed, so the client sees the
    // end of the stream exactly where the canned bytes stop.
    writeAll(connection, reply_);
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
  }
}

}  // namespace qz::test

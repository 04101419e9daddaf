/*
 * Runs the server thread for ScriptedServer and the primitives its scripts use. serve() polls the
 * listener in 50 ms slices, accepts one connection and drains its request header. It then wraps
 * the socket in a Connection that shares the server's closing_ flag and byte counter, runs the
 * script to its end, and closes the socket before accepting the next. Connection::send and idle
 * poll in the same slices, so once the destructor sets closing_, a script's wait ends within about
 * one slice and join() returns. Free helpers give a loopback listener, a port with no listener and
 * a ready-made endless-body script.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qz::test {
namespace {

// Longest a poll waits before closing_ is checked again, which bounds how long the destructor
// waits for a script to notice it.
constexpr int kPollSliceMilliseconds = 50;

// Reads until the blank line that ends a request header, or until the client stops sending;
// bounded, so a client that never ends its header cannot hold the listener.
void readRequestHeader(int connection) {
  std::string seen;
  char buffer[4096];
  // Gives up at 64 KiB or after 5 s of silence; the bytes are dropped, since scripts answer the
  // same way whatever was asked.
  while (seen.size() < 64 * 1024 && seen.find("\r\n\r\n") == std::string::npos) {
    pollfd wait{connection, POLLIN, 0};
    if (::poll(&wait, 1, 5000) <= 0) return;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool ScriptedServer::Connection::send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (closing_) return false;
    pollfd wait{fd_, POLLOUT, 0};
    const int ready = ::poll(&wait, 1, kPollSliceMilliseconds);
    // POLLERR or POLLHUP means the client has gone; a zero result is only a slice timeout and
    // loops to recheck closing_.
    if (ready < 0 || (ready > 0 && (wait.revents & (POLLERR | POLLHUP)))) return false;
    if (ready == 0) continue;
    const ssize_t put =
        ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    // With MSG_DONTWAIT a full send buffer is not a failure: the loop polls again until there is
    // room or the server closes.
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
    // Counts what the system accepted, so bytesSent() includes the partial writes of a send that
    // later fails.
    sent_ += put;
  }
  return true;
}

void ScriptedServer::Connection::idle(std::chrono::milliseconds most) {
  const auto end = std::chrono::steady_clock::now() + most;
  char buffer[4096];
  while (!closing_ && std::chrono::steady_clock::now() < end) {
    pollfd wait{fd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, kPollSliceMilliseconds);
    if (ready < 0) return;
    // Whatever the client sends is read and dropped; its end (0 bytes) is the client leaving.
    if (ready > 0 && ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return;
  }
}

void ScriptedServer::Connection::reset() {
  // l_onoff 1 with l_linger 0 makes the later close() drop unsent data and send an RST instead of
  // a FIN.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  listener_ = listenOnLoopback(16, port_);
  if (listener_ < 0) throw std::runtime_error("the scripted server cannot listen on 127.0.0.1");
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  closing_ = true;
  thread_.join();
  ::close(listener_);
}

std::string ScriptedServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void ScriptedServer::serve() {
  while (!closing_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, kPollSliceMilliseconds) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    readRequestHeader(fd);
    // The Connection only borrows fd; serve() still closes it once the script returns.
    Connection connection(fd, closing_, sent_);
    script_(connection);
    ::close(fd);  // after reset(): sends the RST
  }
}

int listenOnLoopback(int backlog, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the zeroed address lets the system pick; on any failure the socket is closed before
  // -1 is returned.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener, backlog) ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length)) {
    ::close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

// Binding without listen() only gets a number the system chose; after close() a connect to that
// port is normally refused.
int closedLoopbackPort() {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(sock);
  return ntohs(address.sin_port);
}

ScriptedServer::Script endlessBody(char fill) {
  return [fill](ScriptedServer::Connection& connection) {
    if (!connection.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n")) return;
    // Each send hands over 64 KiB; send() returns false once the client leaves or the server
    // closes, which ends the script.
    const std::string block(64 * 1024, fill);
    while (connection.send(block)) {
    }
  };
}

}  // namespace qz::test

/*
 * Serves curl's new connections from sockets connected ahead of time. attachTo installs three
 * callbacks: onOpen routes connection sockets through open(), which hands out a ready warm socket
 * for the same address or else opens a fresh one and remembers the first such address; onSetUp,
 * once that first connection is set up, calls warm() a single time to start `count_` non-blocking
 * connects there; onOptions tells curl that a handed-out socket is already connected. State is
 * kept in warm_, handedOut_ and the first_/firstOpened_/warmed_ flags.
 */
#include "fetch/warm_sockets.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qz {
namespace {

// Only the first addrlen bytes of addr are compared, so padding past the address length never
// affects a match.
bool sameAddress(const curl_sockaddr& a, const curl_sockaddr& b) {
  return a.family == b.family && a.socktype == b.socktype && a.protocol == b.protocol &&
         a.addrlen == b.addrlen && std::memcmp(&a.addr, &b.addr, a.addrlen) == 0;
}

// Set up, and neither closed by the server nor holding anything it sent.
bool readyForRequest(curl_socket_t socket) {
  pollfd watched{socket, POLLOUT | POLLIN, 0};
  if (::poll(&watched, 1, 0) != 1) return false;
  // Anything besides POLLOUT alone (POLLIN for data or an orderly close, POLLERR, POLLHUP) rejects
  // the socket; SO_ERROR then confirms the non-blocking connect succeeded.
  if (watched.revents != POLLOUT) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

WarmSockets::~WarmSockets() {
  for (const Warm& warm : warm_) ::close(warm.socket);
}

void WarmSockets::attachTo(CURL* easy) {
  // With a count of 0 no callback is set, and curl opens and connects every socket itself.
  if (count_ <= 0) return;
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &WarmSockets::onOpen);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, static_cast<void*>(this));
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &WarmSockets::onOptions);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, static_cast<void*>(this));
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &WarmSockets::onSetUp);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, static_cast<void*>(this));
}

// Called once a transfer's connection is set up, before its request leaves.
int WarmSockets::onSetUp(void* self, char*, char*, int, int) {
  auto* warm = static_cast<WarmSockets*>(self);
  // Warming happens once, and only after open() saw a fresh first connection; no exception may
  // leave a callback called from curl, so any is dropped.
  if (warm->firstOpened_ && !warm->warmed_) {
    try {
      warm->warm(warm->first_);
    } catch (...) {
    }
  }
  return CURL_PREREQFUNC_OK;
}

void WarmSockets::dropStale() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = warm_.begin(); it != warm_.end();) {
    // A socket opened at t is kept at t+2000 ms and closed at t+2001 ms.
    if (now - it->opened <= kWarmLifetime) {
      ++it;
      continue;
    }
    ::close(it->socket);
    it = warm_.erase(it);
  }
}

curl_socket_t WarmSockets::onOpen(void* self, curlsocktype purpose, curl_sockaddr* address) {
  if (!address) return CURL_SOCKET_BAD;
  // Only sockets for connections are served from the warm list; others are opened plainly.
  if (purpose != CURLSOCKTYPE_IPCXN)
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  try {
    return static_cast<WarmSockets*>(self)->open(*address);
  } catch (...) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }
}

int WarmSockets::onOptions(void* self, curl_socket_t socket, curlsocktype) {
  auto& handed = static_cast<WarmSockets*>(self)->handedOut_;
  const auto found = std::find(handed.begin(), handed.end(), socket);
  if (found == handed.end()) return CURL_SOCKOPT_OK;
  // Removing the entry keeps a later socket that reuses this descriptor number from being reported
  // as connected.
  handed.erase(found);
  return CURL_SOCKOPT_ALREADY_CONNECTED;
}

curl_socket_t WarmSockets::open(const curl_sockaddr& address) {
  const curl_socket_t ready = takeReady(address);
  if (ready != CURL_SOCKET_BAD) {
    handedOut_.push_back(ready);
    return ready;
  }
  const curl_socket_t fresh =
      ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
  if (fresh == CURL_SOCKET_BAD) return fresh;
  // A number handed out before and never asked about (curl gave up on it) now names this
  // socket, which is not set up.
  handedOut_.erase(std::remove(handedOut_.begin(), handedOut_.end(), fresh), handedOut_.end());
  if (!firstOpened_) {
    firstOpened_ = true;
    first_ = address;
  }
  return fresh;
}

void WarmSockets::warm(const curl_sockaddr& address) {
  warmed_ = true;
  if (address.socktype != SOCK_STREAM) return;
  for (int i = 0; i < count_; ++i) {
    const curl_socket_t socket = ::socket(
        address.family, address.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
    if (socket == CURL_SOCKET_BAD) return;
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A non-blocking connect normally returns EINPROGRESS; any other failure stops opening the
    // rest.
    if (::connect(socket, &address.addr, address.addrlen) != 0 && errno != EINPROGRESS) {
      ::close(socket);
      return;
    }
    warm_.push_back({socket, address, std::chrono::steady_clock::now()});
  }
}

curl_socket_t WarmSockets::takeReady(const curl_sockaddr& address) {
  dropStale();
  for (auto it = warm_.begin(); it != warm_.end();) {
    if (!sameAddress(it->address, address)) {
      ++it;
      continue;
    }
    // Still being set up: curl sets up a connection of its own; this one may serve later.
    pollfd watched{it->socket, POLLOUT | POLLIN, 0};
    // A zero result means no event yet, so the connect is still under way.
    if (::poll(&watched, 1, 0) == 0) {
      ++it;
      continue;
    }
    const curl_socket_t socket = it->socket;
    it = warm_.erase(it);
    // A taken socket is either handed out or closed, never put back.
    if (readyForRequest(socket)) return socket;
    ::close(socket);
  }
  return CURL_SOCKET_BAD;
}

}  // namespace qz

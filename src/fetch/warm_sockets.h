#pragma once
// Connections opened ahead of need. When a capture starts, its first request pays one round
// trip for the connection and one for the answer; the materials the page names then want
// several connections at once, and each new one pays its round trip again, on the critical
// path of every page. So once the first connection of the pool is set up, a few more are
// opened to the same address while its first answer is on its way; they are handed to curl
// when it opens its next connections there, already set up (curl's open-socket and
// socket-option callbacks). They are opened after the first one, not beside it, so that a
// server taking one connection at a time serves the first request first.
//
// Only plain TCP is set up ahead (TLS, where used, is negotiated by curl as on any
// connection), only for the first address of the pool, and never more than `count`. A warm
// connection is handed out only when its set-up has completed, the server has neither closed
// it nor sent anything, and it is younger than kWarmLifetime; any other is closed. Those never
// handed out are closed with the pool. Everything here runs on the pool's thread.
#include <curl/curl.h>
#include <sys/socket.h>

#include <chrono>
#include <vector>

namespace qz {

// A server may close a connection that sends no request for long; one older than this is not
// trusted with a request.
inline constexpr std::chrono::milliseconds kWarmLifetime{2000};

class WarmSockets {
 public:
  explicit WarmSockets(int count) : count_(count) {}
  ~WarmSockets();
  WarmSockets(const WarmSockets&) = delete;
  WarmSockets& operator=(const WarmSockets&) = delete;

  // Sets the callbacks on `easy` (a handle of the pool) so that its connections come from here.
  void attachTo(CURL* easy);
  // Closes the warm connections past kWarmLifetime, so that none holds a place at the server
  // for long unused.
  void dropStale();

 private:
  struct Warm {
    curl_socket_t socket;
    curl_sockaddr address;
    std::chrono::steady_clock::time_point opened;
  };

  static curl_socket_t onOpen(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int onOptions(void* self, curl_socket_t socket, curlsocktype purpose);
  static int onSetUp(void* self, char*, char*, int, int);
  curl_socket_t open(const curl_sockaddr& address);
  void warm(const curl_sockaddr& address);
  // A warm connection to `address` ready for a request, taken out of the list; -1 when none.
  curl_socket_t takeReady(const curl_sockaddr& address);

  const int count_;
  bool warmed_ = false;
  bool firstOpened_ = false;
  curl_sockaddr first_{};  // the address of the pool's first connection
  std::vector<Warm> warm_;
  std::vector<curl_socket_t> handedOut_;  // until curl asks for their options
};

}  // namespace qz

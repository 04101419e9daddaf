#pragma once
// The local preview: a capture folder served over HTTP on 127.0.0.1, read-only, so that a
// stored page runs as it did on its site. A page of module scripts, workers, fetched data or
// root-relative addresses computed by scripts cannot work from file://; through this server
// the page's host folder is the site root "/", and every other host folder of the capture is
// reachable as "/<host>/..." (see stored_lookup.h for the exact rule).
//
// Answers GET and HEAD only (405 otherwise). A stored file comes with the content type of its
// suffix, a single byte range when asked (206, or 416 past its end), streamed in blocks; a
// folder with its index.htm or index.html, never a listing; everything else, refused or
// missing, is a plain 404 that names nothing. A request that names any Host but the preview's
// own loopback address and port gets 421 (see own_host.h). Connections are kept alive and
// bounded in count, size of request head and idle time; a client must bring its request
// within a bounded time, and a share of the connections is always kept for new clients (see
// connection_guard.h). Built on GNU libmicrohttpd.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz {

struct ServedRequest {            // one answered request, for the offline check's count
  std::string target;             // the request target as received ("/js/app.js?v=1")
  int status = 0;                 // 200, 206, 301, 404, 405, 416, ...
  std::int64_t bodyBytes = 0;     // body bytes handed to the connection
  bool complete = false;          // the whole answer was written to the socket
};

struct PreviewLimits {
  // A connection that has not brought a whole request this long after it opened, or after its
  // last answer, is closed.
  std::chrono::milliseconds requestTime{std::chrono::seconds(10)};
};

class PreviewServer {
 public:
  // Serves the capture folder that holds `storedPagePathOrFolder` (an absolute path of a
  // stored page, or of a capture folder, whose page is then found from the capture's own
  // files; see preview_site.h) on 127.0.0.1 at a free port, on threads of its own. nullptr
  // with `reason` set when it cannot start.
  static std::unique_ptr<PreviewServer> start(const std::string& storedPagePathOrFolder,
                                              std::string& reason,
                                              const PreviewLimits& limits = {});
  ~PreviewServer();  // stops serving, closes every connection and joins its threads
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT/<page path below its host folder>", the path percent-encoded.
  std::string pageAddress() const;
  // The folder served and the site root below it.
  std::string captureFolder() const;
  std::string hostFolder() const;

  // Every answered request in the order they completed; the first kMostRecords are kept and
  // later ones only counted.
  static constexpr std::size_t kMostRecords = 20000;
  std::vector<ServedRequest> served() const;
  std::size_t droppedRecords() const;
  // Connections closed because their request did not come in time or room was needed.
  std::size_t cutConnections() const;

  struct State;

 private:
  explicit PreviewServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qz

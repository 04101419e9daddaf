#include "latency_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qzbench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Checked only while the blank line is still missing, so the buffer can overshoot by up to one 16
// KiB read before the 431.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxRequestBody = 1024 * 1024;
// Larger files make readWholeFile fail, so they are answered 404 like missing ones.
constexpr std::uintmax_t kMaxFileBytes = 256ull * 1024 * 1024;
// Bounds how long any waiting thread takes to notice stopping_ and how often acceptLoop rechecks
// the connection bound.
constexpr auto kPollTick = std::chrono::milliseconds(100);
// A kept-alive connection with no request for this long is closed, as real servers do.
constexpr auto kIdleLimit = std::chrono::seconds(30);
// Caps only the stored texts and paths; the error and missing counts keep growing.
constexpr std::size_t kKeptTexts = 10;

// The cast to unsigned char keeps std::tolower defined for bytes above 127; only ASCII letters
// change.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Case-insensitive search of a comma list, so `token` must be passed lower-case: "Keep-Alive,
// Upgrade" contains "keep-alive".
bool hasToken(const std::string& list, const std::string& token) {
  std::stringstream items(lowered(list));
  std::string item;
  while (std::getline(items, item, ','))
    if (trimmed(item) == token) return true;
  return false;
}

std::string contentTypeFor(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css"}, {".js", "application/javascript"}, {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"}, {".xml", "application/xml"},
      {".png", "image/png"}, {".gif", "image/gif"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
      {".webp", "image/webp"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".ttf", "font/ttf"}, {".otf", "font/otf"}, {".pdf", "application/pdf"},
      {".swf", "application/x-shockwave-flash"}, {".gz", "application/gzip"}};
  // The extension is lowered first, so "INDEX.HTML" maps to text/html; files with no or unknown
  // extension get application/octet-stream.
  const auto found = types.find(lowered(file.extension().string()));
  return found == types.end() ? "application/octet-stream" : found->second;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The path of a request target: absolute form reduced to its path, query and fragment cut,
// %XX decoded.
std::string decodedPath(std::string target) {
  if (const auto scheme = target.find("://"); scheme != std::string::npos) {
    const auto slash = target.find('/', scheme + 3);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  target = target.substr(0, target.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Needs two hex digits after '%': "/a%20b" decodes to "/a b", while "%zz" or a trailing "%4"
    // is kept literally.
    if (target[i] == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 &&
        hexValue(target[i + 2]) >= 0) {
      path += static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
      i += 2;
    } else {
      path += target[i];
    }
  }
  return path;
}

// The file a path names under `root`, or empty when it would leave the root.
fs::path fileUnder(const fs::path& root, const std::string& path) {
  // Decoding can produce a NUL from "%00", so such paths are refused.
  if (path.find('\0') != std::string::npos) return {};
  // relative_path drops the leading "/", and normalizing folds "/x/../../etc" to "../etc", which
  // the next check rejects; decoded "%2e%2e" is caught the same way.
  const fs::path relative = fs::path(path).relative_path().lexically_normal();
  if (!relative.empty() && *relative.begin() == "..") return {};
  fs::path file = root / relative;
  std::error_code error;
  // A directory is served through its index.html; if the check fails it returns false and the path
  // is used as it is.
  if (fs::is_directory(file, error)) file /= "index.html";
  return file;
}

bool readWholeFile(const fs::path& file, std::string& body) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  const auto size = fs::file_size(file, error);
  if (error || size > kMaxFileBytes) return false;
  std::ifstream in(file, std::ios::binary);
  // The string is sized first and filled in one read; comparing gcount with the size catches a
  // file that shrank meanwhile.
  body.assign(static_cast<std::size_t>(size), '\0');
  in.read(body.data(), static_cast<std::streamsize>(size));
  return static_cast<std::uintmax_t>(in.gcount()) == size;
}

bool sendAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE; partial sends
    // loop until every byte is out.
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero return, or -1 from the 30-second SO_SNDTIMEO, ends the send as a failure.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

const char* reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
  }
}

// Content-Length always gives the full body size, even for HEAD answers that omit the body, so
// keep-alive clients can find where each response ends.
std::string responseHead(int status, const std::string& type, std::size_t length, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status) + "\r\n";
  head += "Server: quenzil-latency-bench\r\n";
  head += "Content-Type: " + type + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace

// Owned by connections_ until joined; socket becomes -1 and done becomes true only under mutex_ as
// the thread finishes.
struct LatencyServer::Connection {
  std::thread thread;
  int socket = -1;
  bool done = false;
};

struct LatencyServer::Request {
  std::string method;
  std::string target;
  std::string version;
  std::map<std::string, std::string> headers;  // names lower-cased
  bool keepAlive = true;
  int failure = 0;  // a status to answer with instead of serving, when the request is faulty
};

// Clamped to at least one so acceptLoop can ever admit a connection.
LatencyServer::LatencyServer(fs::path root, int maxConnections)
    : root_(std::move(root)), maxConnections_(std::max(1, maxConnections)) {}

LatencyServer::~LatencyServer() { stop(); }

bool LatencyServer::start(std::string& error) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below reads the chosen port back into port_.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // The backlog of 512 holds connections that arrive while all slots are busy.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 512) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = std::string("listen on 127.0.0.1: ") + std::strerror(errno);
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void LatencyServer::stop() {
  // The exchange makes stop idempotent, so the destructor's call after an explicit stop returns at
  // once.
  if (stopping_.exchange(true)) return;
  slotFree_.notify_all();
  // The accept thread is joined first so no connection is added after the list is taken.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::list<std::unique_ptr<Connection>> remaining;
  {
    std::lock_guard lock(mutex_);
    // shutdown wakes a thread blocked in poll or recv; sockets already closed show -1 here,
    // because closing and clearing happen under the same lock.
    for (auto& connection : connections_)
      if (connection->socket >= 0) ::shutdown(connection->socket, SHUT_RDWR);
    remaining.swap(connections_);
  }
  // Joined outside the lock, since each thread takes mutex_ in its final step.
  for (auto& connection : remaining)
    if (connection->thread.joinable()) connection->thread.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void LatencyServer::reset(const fs::path& root, std::chrono::milliseconds roundTrip) {
  std::unique_lock lock(mutex_);
  // A client that just exited may leave its connection threads a poll tick behind.
  slotFree_.wait_for(lock, std::chrono::seconds(2), [this] { return active_ == 0; });
  root_ = root;
  roundTrip_ = roundTrip;
  // Connections read roundTrip_ once at their start and root_ on every answer, so later requests
  // see the new values.
  tally_ = ServerTally{};
}

ServerTally LatencyServer::tally() {
  std::unique_lock lock(mutex_);
  // Connections of a client that has exited end within a poll tick; what they noted on the
  // way out (an error, say) belongs to this tally.
  slotFree_.wait_for(lock, std::chrono::seconds(2), [this] { return active_ == 0; });
  return tally_;
}

void LatencyServer::noteError(const std::string& text) {
  std::lock_guard lock(mutex_);
  ++tally_.errors;
  if (tally_.errorTexts.size() < kKeptTexts) tally_.errorTexts.push_back(text);
}

void LatencyServer::noteMissing(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++tally_.missing;
  if (tally_.missingPaths.size() < kKeptTexts) tally_.missingPaths.push_back(path);
}

// Finished connections are moved out under the lock and joined after it is released, because each
// thread's last step takes mutex_.
void LatencyServer::reapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : finished) connection->thread.join();
}

void LatencyServer::acceptLoop() {
  while (!stopping()) {
    reapFinished();
    {
      // Beyond the bound, new connections wait in the listen queue until a thread is free.
      std::unique_lock lock(mutex_);
      // On timeout the loop starts over, so finished threads are reaped and stopping_ is rechecked
      // every tick.
      if (!slotFree_.wait_for(lock, kPollTick,
                              [this] { return active_ < maxConnections_ || stopping(); }))
        continue;
    }
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(kPollTick.count())) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // Taken at accept, so the simulated handshake delay also covers the time spent starting the
    // thread.
    const auto arrived = Clock::now();
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A client that stops reading must not hold a thread for ever.
    timeval sendLimit{30, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    // Held while the thread is created: its exit step needs this lock, so it cannot set done
    // before self->thread is assigned and reapFinished can join it.
    std::lock_guard lock(mutex_);
    ++active_;
    ++tally_.connections;
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    Connection* self = connection.get();
    connections_.push_back(std::move(connection));
    // The raw pointer stays valid because the Connection is only destroyed after its thread has
    // been joined.
    self->thread = std::thread([this, self, socket, arrived] {
      serve(socket, arrived);
      // Closing, marking done and freeing the slot happen under one lock, then waiters in
      // acceptLoop, reset and tally are woken.
      std::lock_guard done(mutex_);
      ::close(socket);
      self->socket = -1;
      self->done = true;
      --active_;
      slotFree_.notify_all();
    });
  }
}

void LatencyServer::serve(int socket, Clock::time_point arrived) {
  std::chrono::milliseconds roundTrip;
  {
    std::lock_guard lock(mutex_);
    roundTrip = roundTrip_;
  }
  // The handshake of a distant server: nothing is read before one round trip has passed.
  std::this_thread::sleep_until(arrived + roundTrip);
  // Kept across requests so bytes of a pipelined next request carry over.
  std::string buffer;
  while (!stopping()) {
    Request request;
    if (!readRequest(socket, buffer, request)) return;
    if (!answer(socket, request, Clock::now())) return;
    if (!request.keepAlive) return;
  }
}

// Reads one request (head and any body) from the socket, keeping bytes of the next one in
// `buffer`. False when the connection ended or failed; a faulty request is returned with
// `failure` set so that it gets an answer.
bool LatencyServer::readRequest(int socket, std::string& buffer, Request& request) {
  // Reset after every chunk, so the 30-second limit counts silence, not the total time.
  auto idleSince = Clock::now();
  std::size_t headEnd;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeaderBytes) {
      noteError("request head over " + std::to_string(kMaxHeaderBytes) + " bytes");
      request.failure = 431;
      request.keepAlive = false;
      return true;
    }
    if (stopping()) return false;
    pollfd ready{socket, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(kPollTick.count()));
    if (polled == 0) {
      if (Clock::now() - idleSince < kIdleLimit) continue;
      // A kept-alive connection that times out with nothing buffered closes without an error.
      if (!buffer.empty()) noteError("request head incomplete after the idle limit");
      return false;
    }
    char chunk[16 * 1024];
    const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A client closing (or resetting) an idle kept-alive connection is ordinary.
      if (!buffer.empty()) noteError("connection ended inside a request head");
      return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    idleSince = Clock::now();
  }

  std::istringstream head(buffer.substr(0, headEnd));
  // Head and its blank line are removed; what remains is the body or the next request.
  buffer.erase(0, headEnd + 4);
  std::string line;
  std::getline(head, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream requestLine(line);
  // Missing words stay empty and fail the check below.
  requestLine >> request.method >> request.target >> request.version;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Names are trimmed and lowered; a repeated header keeps its last value, and lines without a
    // colon are skipped.
    request.headers[lowered(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
  }
  const std::string connection = request.headers.count("connection") ? request.headers["connection"] : "";
  // HTTP/1.1 stays alive unless "close" is listed; other versions stay alive only with
  // "keep-alive".
  request.keepAlive = request.version == "HTTP/1.1" ? !hasToken(connection, "close")
                                                    : hasToken(connection, "keep-alive");

  if (request.method.empty() || request.target.empty() || request.version.rfind("HTTP/1.", 0) != 0) {
    noteError("malformed request line: " + line.substr(0, 200));
    request.failure = 400;
    request.keepAlive = false;
    return true;
  }
  // Without chunk decoding the body's end cannot be found, so the connection is closed after a
  // 501.
  if (request.headers.count("transfer-encoding")) {
    noteError("request body with Transfer-Encoding (not supported here)");
    request.failure = 501;
    request.keepAlive = false;
    return true;
  }
  if (request.headers.count("content-length")) {
    const std::string& text = request.headers["content-length"];
    // At most nine digits, so stoul cannot overflow; "abc", "-1" or "1048577" all end in 413.
    const bool digits = !text.empty() && text.size() < 10 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    const std::size_t length = digits ? std::stoul(text) : kMaxRequestBody + 1;
    if (length > kMaxRequestBody) {
      noteError("request body too large or unreadable length: " + text);
      request.failure = 413;
      request.keepAlive = false;
      return true;
    }
    // The body is read and dropped: nothing here takes uploads.
    while (buffer.size() < length) {
      if (stopping()) return false;
      pollfd ready{socket, POLLIN, 0};
      // A single wait of the full idle limit, in milliseconds.
      if (::poll(&ready, 1, static_cast<int>(kIdleLimit.count() * 1000)) <= 0) {
        noteError("request body did not arrive");
        return false;
      }
      char chunk[16 * 1024];
      const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        noteError("connection ended inside a request body");
        return false;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    // Only this request's body is dropped; any bytes after it stay for the next request.
    buffer.erase(0, length);
  }
  if (request.method != "GET" && request.method != "HEAD") {
    noteError("unexpected method " + request.method.substr(0, 20));
    // The body has been consumed, so the connection may stay alive after the 405.
    request.failure = 405;
  }
  return true;
}

// Sends the answer one round trip after the request arrived. False when the write failed.
bool LatencyServer::answer(int socket, const Request& request, Clock::time_point arrived) {
  fs::path root;
  std::chrono::milliseconds roundTrip;
  {
    // Copied under the lock so a concurrent reset cannot change them partway through the answer.
    std::lock_guard lock(mutex_);
    root = root_;
    roundTrip = roundTrip_;
    // Faulty requests are counted here too.
    ++tally_.requests;
  }
  int status = request.failure;
  std::string body;
  std::string type = "text/plain; charset=utf-8";
  const std::string path = decodedPath(request.target);
  if (status == 0) {
    const fs::path file = fileUnder(root, path);
    // A path outside the root, a directory without index.html, or an unreadable file all give 404
    // and are recorded as missing.
    if (!file.empty() && readWholeFile(file, body)) {
      status = 200;
      type = contentTypeFor(file);
    } else {
      status = 404;
      noteMissing(path);
    }
  }
  // For example "404 Not Found\n", 14 bytes.
  if (status != 200) body = std::to_string(status) + " " + reasonFor(status) + "\n";
  // Head and body leave in one write, so no small segment waits for an acknowledgement.
  std::string response = responseHead(status, type, body.size(), request.keepAlive);
  // HEAD gets the head alone, keeping the Content-Length of the body it would have had.
  if (request.method != "HEAD") response += body;
  {
    // Counted before the answer leaves: a client may exit the moment it has it.
    std::lock_guard lock(mutex_);
    tally_.bytesSent += response.size();
    if (status == 200) ++tally_.servedPaths[path];
  }
  // `arrived` is when the request was fully read, so with 40 ms the answer leaves about 40 ms
  // later, or at once if reading the file took longer.
  std::this_thread::sleep_until(arrived + roundTrip);
  if (!sendAll(socket, response)) {
    noteError("write of the answer to " + path.substr(0, 200) + " failed: " + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace qzbench

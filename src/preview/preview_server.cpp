#include "preview/preview_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <strings.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "preview/byte_range.h"
#include "preview/connection_guard.h"
#include "preview/content_types.h"
#include "preview/own_host.h"
#include "preview/preview_site.h"
#include "preview/request_path.h"
#include "preview/stored_lookup.h"

namespace qz {
namespace {

// A browser opens about six connections to one origin; a page in a few tabs, a media element
// seeking and the offline check fit well within these bounds.
constexpr unsigned int kMostConnections = 64;
// Room always kept for new clients: past the mark, a new connection closes the one that has
// waited longest for its request (see connection_guard.h).
constexpr unsigned int kKeptForNewClients = 16;
constexpr unsigned int kThreads = 4;
// A connection that stalls while its answer is written is closed after this long; one that
// is waiting for a request is bounded by the (shorter) request time.
constexpr unsigned int kIdleSeconds = 30;
// Each connection's memory for the request line, its headers and the answer's headers; a
// request whose head does not fit is refused by the library (414 or 431).
constexpr std::size_t kHeadBytes = 32 * 1024;
// Files are read in blocks of this size as the socket takes them, never whole.
constexpr std::size_t kBlockBytes = 64 * 1024;

constexpr std::string_view kNotFoundText = "Not Found\n";
constexpr std::string_view kNotAllowedText = "Method Not Allowed\n";
constexpr std::string_view kMisdirectedText = "Misdirected Request\n";
constexpr unsigned int kMisdirected = 421;

struct RequestRecord {
  std::string target;
  int status = 0;
  std::atomic<std::int64_t> bodyBytes{0};
  bool headSeen = false;
  bool answered = false;
};
using RecordHandle = std::shared_ptr<RequestRecord>;

// What the library reads a file answer from.
struct FileBody {
  OwnedDescriptor file;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  RecordHandle record;
};

}  // namespace

struct PreviewServer::State {
  PreviewSite site;
  OwnedDescriptor captureFolder;
  OwnedDescriptor hostFolder;
  std::unique_ptr<ConnectionGuard> guard;  // outlives the daemon, which notifies it to the end
  MHD_Daemon* daemon = nullptr;
  std::atomic<int> port{0};  // read by the serving threads, set once the daemon is bound
  mutable std::mutex mutex;
  std::vector<ServedRequest> records;
  std::size_t dropped = 0;

  // Stops the daemon before the folders it reads are closed.
  ~State() {
    if (daemon != nullptr) MHD_stop_daemon(daemon);
  }

  void keep(ServedRequest request) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (records.size() < kMostRecords)
      records.push_back(std::move(request));
    else
      ++dropped;
  }
};

namespace {

using State = PreviewServer::State;

ssize_t readBlock(void* context, std::uint64_t position, char* buffer, std::size_t most) {
  auto* body = static_cast<FileBody*>(context);
  if (position >= body->length) return MHD_CONTENT_READER_END_OF_STREAM;
  const std::uint64_t left = body->length - position;
  const std::size_t wanted = left < most ? static_cast<std::size_t>(left) : most;
  ssize_t got = 0;
  do {
    got = ::pread(body->file.get(), buffer, wanted, static_cast<off_t>(body->first + position));
  } while (got < 0 && errno == EINTR);
  // A file that shrank or cannot be read ends the connection: a short body under a longer
  // Content-Length would otherwise look complete to nobody and stall the browser.
  if (got <= 0) return MHD_CONTENT_READER_END_WITH_ERROR;
  body->record->bodyBytes += got;
  return got;
}

void freeBody(void* context) { delete static_cast<FileBody*>(context); }

MHD_Response* textAnswer(std::string_view text) {
  MHD_Response* response = MHD_create_response_from_buffer(
      text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT);
  if (response != nullptr)
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  return response;
}

MHD_Response* emptyAnswer() {
  return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
}

std::optional<std::string_view> headerOf(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// The answer for a stored file that was found, ranges applied; `status` is set to match.
MHD_Response* fileAnswer(MHD_Connection* connection, LookupResult found,
                         const RecordHandle& record, unsigned int& status) {
  const std::uint64_t size = found.size;
  // A conditional range ("If-Range") is never honoured: the copy has no validators to compare,
  // and the whole file is always a correct answer to it.
  const std::optional<std::string_view> range =
      headerOf(connection, "If-Range") ? std::nullopt : headerOf(connection, "Range");
  ByteRange part{0, size};
  const RangeAnswer answer = answerRange(range, size, part);
  MHD_Response* response = nullptr;
  if (answer == RangeAnswer::Unsatisfiable) {
    status = MHD_HTTP_RANGE_NOT_SATISFIABLE;
    response = emptyAnswer();
    if (response != nullptr)
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                              ("bytes */" + std::to_string(size)).c_str());
    return response;
  }
  status = answer == RangeAnswer::Part ? MHD_HTTP_PARTIAL_CONTENT : MHD_HTTP_OK;
  if (part.length == 0) {
    response = emptyAnswer();
  } else {
    auto* body = new FileBody{std::move(found.file), part.first, part.length, record};
    response = MHD_create_response_from_callback(part.length, kBlockBytes, &readBlock, body,
                                                 &freeBody);
    if (response == nullptr) delete body;
  }
  if (response == nullptr) return nullptr;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                          contentTypeForName(found.fileName).c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
  // The copy may change under the preview (a new capture, an edit): always ask again.
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
  if (answer == RangeAnswer::Part)
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                            ("bytes " + std::to_string(part.first) + "-" +
                             std::to_string(part.first + part.length - 1) + "/" +
                             std::to_string(size))
                                .c_str());
  return response;
}

MHD_Result countHostHeaders(void* count, MHD_ValueKind /*kind*/, const char* name,
                            const char* /*value*/) {
  if (name != nullptr && ::strcasecmp(name, MHD_HTTP_HEADER_HOST) == 0)
    ++*static_cast<int*>(count);
  return MHD_YES;
}

// One Host header naming the preview itself; anything else may be a page elsewhere reaching
// the copy through a name it points at 127.0.0.1.
bool namesThisPreview(MHD_Connection* connection, int port) {
  int hosts = 0;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &countHostHeaders, &hosts);
  const std::optional<std::string_view> host = headerOf(connection, MHD_HTTP_HEADER_HOST);
  return hosts == 1 && host && isOwnHost(*host, port);
}

MHD_Response* answerFor(State& state, MHD_Connection* connection, std::string_view method,
                        const RecordHandle& record, unsigned int& status) {
  if (!namesThisPreview(connection, state.port)) {
    status = kMisdirected;
    return textAnswer(kMisdirectedText);
  }
  if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
    status = MHD_HTTP_METHOD_NOT_ALLOWED;
    MHD_Response* response = textAnswer(kNotAllowedText);
    if (response != nullptr) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return response;
  }
  const std::optional<RequestPath> path = parseRequestTarget(record->target);
  LookupResult found;
  if (path)
    found = lookUpStoredFile(state.captureFolder.get(), state.hostFolder.get(), *path);
  if (found.outcome == LookupOutcome::File)
    return fileAnswer(connection, std::move(found), record, status);
  if (found.outcome == LookupOutcome::AddSlash) {
    status = MHD_HTTP_MOVED_PERMANENTLY;
    MHD_Response* response = emptyAnswer();
    if (response != nullptr)
      MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION,
                              (path->rawPath + "/" + path->query).c_str());
    return response;
  }
  status = MHD_HTTP_NOT_FOUND;
  return textAnswer(kNotFoundText);
}

ConnectionGuard::Connection* guardedOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<ConnectionGuard::Connection*>(info->socket_context)
                         : nullptr;
}

MHD_Result handleRequest(void* context, MHD_Connection* connection, const char* /*url*/,
                         const char* method, const char* /*version*/,
                         const char* /*uploadData*/, std::size_t* uploadSize,
                         void** requestContext) {
  auto* handle = static_cast<RecordHandle*>(*requestContext);
  if (handle == nullptr) return MHD_NO;
  const RecordHandle& record = *handle;
  const std::string_view verb(method);
  const bool readable = verb == MHD_HTTP_METHOD_GET || verb == MHD_HTTP_METHOD_HEAD;
  // The library keeps a connection alive only when the answer comes after the request was
  // read to its end: the first call (headers only) returns at once, a body is dropped, and the
  // final call answers. Any other method is refused at once, its body never read.
  if (readable && !record->headSeen) {
    record->headSeen = true;
    return MHD_YES;
  }
  if (record->answered || *uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  record->answered = true;
  State& state = *static_cast<State*>(context);
  if (ConnectionGuard::Connection* guarded = guardedOf(connection))
    state.guard->requestRead(guarded);
  unsigned int status = MHD_HTTP_NOT_FOUND;
  MHD_Response* response = answerFor(state, connection, verb, record, status);
  if (response == nullptr) return MHD_NO;
  record->status = static_cast<int>(status);
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

// Called with the target exactly as it stood on the request line, before anything decodes it;
// what it returns is the request's context for the calls above.
void* beginRequest(void* /*context*/, const char* target, MHD_Connection* /*connection*/) {
  auto record = std::make_shared<RequestRecord>();
  record->target = target != nullptr ? target : "";
  return new RecordHandle(std::move(record));
}

void endRequest(void* context, MHD_Connection* connection, void** requestContext,
                MHD_RequestTerminationCode how) {
  auto* handle = static_cast<RecordHandle*>(*requestContext);
  if (handle == nullptr) return;
  const RequestRecord& record = **handle;
  State& state = *static_cast<State*>(context);
  if (ConnectionGuard::Connection* guarded = guardedOf(connection))
    state.guard->answered(guarded);
  if (record.answered)
    state.keep(ServedRequest{record.target, record.status,
                                                     record.bodyBytes.load(),
                                                     how == MHD_REQUEST_TERMINATED_COMPLETED_OK});
  delete handle;
  *requestContext = nullptr;
}

void noteConnection(void* context, MHD_Connection* connection, void** socketContext,
                    MHD_ConnectionNotificationCode code) {
  ConnectionGuard& guard = *static_cast<State*>(context)->guard;
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    *socketContext = info != nullptr ? guard.opened(info->connect_fd) : nullptr;
    return;
  }
  if (*socketContext != nullptr)
    guard.closed(static_cast<ConnectionGuard::Connection*>(*socketContext));
  *socketContext = nullptr;
}

// The target is read as sent (see request_path.h); the library must not decode it first.
std::size_t keepEscapes(void* /*context*/, MHD_Connection* /*connection*/, char* text) {
  return std::strlen(text);
}

// The library's own messages would reach the terminal or the window's standard error.
void dropMessage(void* /*context*/, const char* /*format*/, va_list /*arguments*/) {}

bool openFolders(State& state, std::string& reason) {
  state.captureFolder = OwnedDescriptor(
      ::open(state.site.captureFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!state.captureFolder.valid()) {
    reason = withErrnoText("无法打开文件夹 " + state.site.captureFolder);
    return false;
  }
  state.hostFolder = OwnedDescriptor(::openat(state.captureFolder.get(),
                                              state.site.hostFolder.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!state.hostFolder.valid() || state.site.hostFolder.front() == '.') {
    reason = withErrnoText("无法打开文件夹 " + state.site.captureFolder + "/" +
                           state.site.hostFolder);
    return false;
  }
  return true;
}

bool startDaemon(State& state, const PreviewLimits& limits, std::string& reason) {
  state.guard = std::make_unique<ConnectionGuard>(limits.requestTime,
                                                  kMostConnections - kKeptForNewClients);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_port = 0;  // a free port, chosen by the system
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  state.daemon = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ITC, 0, nullptr, nullptr, &handleRequest, &state,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&loopback),
      MHD_OPTION_THREAD_POOL_SIZE, kThreads,
      MHD_OPTION_CONNECTION_LIMIT, kMostConnections,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kHeadBytes,
      MHD_OPTION_URI_LOG_CALLBACK, &beginRequest, &state,
      MHD_OPTION_NOTIFY_COMPLETED, &endRequest, &state,
      MHD_OPTION_NOTIFY_CONNECTION, &noteConnection, &state,
      MHD_OPTION_UNESCAPE_CALLBACK, &keepEscapes, nullptr,
      MHD_OPTION_EXTERNAL_LOGGER, &dropMessage, nullptr,
      MHD_OPTION_END);
  if (state.daemon == nullptr) {
    reason = withErrnoText("无法在 127.0.0.1 上开始本地预览");
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(state.daemon, MHD_DAEMON_INFO_BIND_PORT);
  state.port = info != nullptr ? info->port : 0;
  if (state.port == 0) {
    reason = "无法得知本地预览的端口";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<PreviewServer> PreviewServer::start(const std::string& storedPagePathOrFolder,
                                                    std::string& reason,
                                                    const PreviewLimits& limits) {
  auto state = std::make_unique<State>();
  if (!locatePreviewSite(storedPagePathOrFolder, state->site, reason) ||
      !openFolders(*state, reason) || !startDaemon(*state, limits, reason))
    return nullptr;
  return std::unique_ptr<PreviewServer>(new PreviewServer(std::move(state)));
}

PreviewServer::PreviewServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

PreviewServer::~PreviewServer() = default;

int PreviewServer::port() const { return state_->port; }

std::string PreviewServer::pageAddress() const {
  return "http://127.0.0.1:" + std::to_string(state_->port.load()) +
         encodePathForUrl(state_->site.pagePath);
}

std::string PreviewServer::captureFolder() const { return state_->site.captureFolder; }

std::string PreviewServer::hostFolder() const { return state_->site.hostFolder; }

std::vector<ServedRequest> PreviewServer::served() const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->records;
}

std::size_t PreviewServer::droppedRecords() const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped;
}

std::size_t PreviewServer::cutConnections() const { return state_->guard->cutCount(); }

}  // namespace qz

#include "fetch/easy_transfer.h"

#include <strings.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "fetch/address_encoding.h"
#include "fetch/cookie_jar.h"
#include "platform/files.h"

namespace qz {
namespace {

// Sent so that servers answer as they would answer a visitor's browser.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36";

constexpr long kMaxRedirects = 10;
constexpr long kLowSpeedBytesPerSecond = 1;

// Sets options one after another and remembers whether every one was taken: a transfer
// whose safety options were refused must not run.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}
  template <typename Value>
  void set(CURLoption option, Value value) {
    if (allSet_) allSet_ = curl_easy_setopt(easy_, option, value) == CURLE_OK;
  }
  bool allSet() const { return allSet_; }

 private:
  CURL* easy_;
  bool allSet_ = true;
};

// "http://host:port" of an http or https address, or empty: curl on its own would read a
// scheme-less text as an http address, and the caller's text is meant to be absolute.
std::string hostKeyOf(const std::string& encodedAddress) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, encodedAddress.c_str(), 0) != CURLUE_OK)
    return {};
  auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || !text) return std::string();
    std::string copy = text;
    curl_free(text);
    return copy;
  };
  const std::string scheme = part(CURLUPART_SCHEME, 0);
  if (scheme != "http" && scheme != "https") return {};
  const std::string host = part(CURLUPART_HOST, 0);
  if (host.empty()) return {};
  return scheme + "://" + host + ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// Why a final answer of 300 to 399 is not the material, or empty for any other status. Such an
// answer stays final only when curl could not follow it: the redirecting ones came without a
// Location (or with an empty one); 304 answers a conditional request this program never makes,
// and the rest are no answers a GET should get. None of them carries the material, so none is
// stored, whatever its body says.
std::string unfollowedAnswerReason(long status) {
  if (status < 300 || status > 399) return {};
  switch (status) {
    case 300:
    case 301:
    case 302:
    case 303:
    case 307:
    case 308: return kRedirectWithoutTargetReason;
    default: return "HTTP " + std::to_string(status);
  }
}

bool isRedirectStatus(long status) { return status >= 300 && status <= 399; }

bool isErrorStatus(long status) { return status >= 400; }

std::string errorStatusReason(long status) { return "HTTP " + std::to_string(status); }

}  // namespace

bool stopRequested(const std::atomic<bool>* stop) { return stop && stop->load(); }

ChunkSink descriptorSink(int fd, std::int64_t* written) {
  return [fd, written](const char* data, std::size_t size, std::string& why) {
    if (!writeToDescriptor(fd, data, size)) {
      why = withErrnoText("写入失败");
      return false;
    }
    *written += static_cast<std::int64_t>(size);
    return true;
  };
}

EasyTransfer::EasyTransfer(const std::string& address, ChunkSink sink,
                           const TransferLimits& limits, const std::atomic<bool>* stop,
                           RequestHeaders headers, const TransferSession* session)
    : encodedAddress_(encodeAddressForRequest(address)),
      sink_(std::move(sink)),
      limits_(limits),
      stop_(stop),
      request_(std::move(headers)),
      session_(session),
      hostKey_(hostKeyOf(encodedAddress_)) {}

EasyTransfer::~EasyTransfer() {
  if (easy_) curl_easy_cleanup(easy_);
  if (headers_) curl_slist_free_all(headers_);
}

bool EasyTransfer::prepare() {
  if (stopRequested(stop_)) {
    fail(kStoppedReason);
    return false;
  }
  if (hostKey_.empty()) {
    fail("不支持的地址");
    return false;
  }
  easy_ = curl_easy_init();
  if (!easy_ || !appendRequestHeaders()) {
    fail("内存不足");
    return false;
  }
  OptionSetter options(easy_);
  // The request: a plain GET with the headers of a browser and no body. Connections are kept
  // and reused (HTTP/1.1 keep-alive, HTTP/2 where a TLS server offers it).
  options.set(CURLOPT_URL, encodedAddress_.c_str());
  options.set(CURLOPT_HTTPGET, 1L);
  options.set(CURLOPT_HTTPHEADER, headers_);
  options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Over TLS a transfer waits for a connection being set up to the same host to tell whether
  // it multiplexes (HTTP/2), instead of opening one more beside it.
  if (::strncasecmp(encodedAddress_.c_str(), "https:", 6) == 0) options.set(CURLOPT_PIPEWAIT, 1L);
  options.set(CURLOPT_USERAGENT, kUserAgent);
  options.set(CURLOPT_ACCEPT_ENCODING, "");  // every coding curl can decode; bodies arrive decoded
  // Only http/https, also after a redirect, so a server cannot point us at file:// or ftp://.
  options.set(CURLOPT_PROTOCOLS_STR, "http,https");
  options.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  options.set(CURLOPT_FOLLOWLOCATION, 1L);
  options.set(CURLOPT_MAXREDIRS, kMaxRedirects);
  options.set(CURLOPT_SSL_VERIFYPEER, 1L);
  options.set(CURLOPT_SSL_VERIFYHOST, 2L);
  // An error page is no material, but it is not refused inside curl either: curl would close
  // the connection of a transfer it fails, and a page with many missing materials would then
  // pay a new connection for each. The status is read from the response instead (acceptChunk,
  // finish), and a short error body is read off the connection and dropped.
  options.set(CURLOPT_CONNECTTIMEOUT, limits_.connectSeconds);
  options.set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  options.set(CURLOPT_LOW_SPEED_TIME, limits_.stallSeconds);
  options.set(CURLOPT_TIMEOUT, limits_.maxSeconds);
  options.set(CURLOPT_NOSIGNAL, 1L);  // threads must not get signals
  options.set(CURLOPT_WRITEFUNCTION, &EasyTransfer::onBodyChunk);
  options.set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  options.set(CURLOPT_HEADERFUNCTION, &EasyTransfer::onHeaderLine);
  options.set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  options.set(CURLOPT_XFERINFOFUNCTION, &EasyTransfer::onProgress);
  options.set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  options.set(CURLOPT_NOPROGRESS, 0L);
  // The capture's cookies, also along redirects; a request to another site carries none and
  // keeps none (cookie_jar.h says why).
  if (options.allSet() && session_ && session_->cookies && !request_.crossSite &&
      !session_->cookies->attachTo(easy_)) {
    fail("传输设置失败");
    return false;
  }
  if (!options.allSet()) fail("传输设置失败");
  return options.allSet();
}

// The form content type this program has always sent with its GET (servers ignore it on a
// request without a body), then what a browser sends: the Accept of the kind of file, the
// language, and the Referer when the policy gives one. The same Referer goes along redirects.
bool EasyTransfer::appendRequestHeaders() {
  const std::string language =
      usableAcceptLanguage(session_ ? session_->acceptLanguage : kDefaultAcceptLanguage);
  std::vector<std::string> lines{"Content-Type: application/x-www-form-urlencoded",
                                 std::string("Accept: ") + acceptHeaderFor(request_.kind),
                                 "Accept-Language: " + language};
  // The referrer was made of an address in %XX form; a byte that could end the header line
  // would still never go out.
  if (!request_.referrer.empty() &&
      request_.referrer.find_first_of("\r\n") == std::string::npos)
    lines.push_back("Referer: " + request_.referrer);
  for (const std::string& line : lines) {
    curl_slist* longer = curl_slist_append(headers_, line.c_str());
    if (!longer) return false;
    headers_ = longer;
  }
  return true;
}

std::size_t EasyTransfer::onBodyChunk(char* data, std::size_t one, std::size_t count,
                                      void* user) {
  auto* transfer = static_cast<EasyTransfer*>(user);
  const std::size_t size = one * count;
  try {
    return transfer->acceptChunk(data, size) ? size : 0;  // anything but `size` aborts
  } catch (...) {
    transfer->fail("内存不足");
    return 0;  // nothing may unwind through curl
  }
}

// Counts every header line of every response, and notes whether the last response's header
// was ended by its blank line; curl hands over whole lines only, status lines included.
std::size_t EasyTransfer::onHeaderLine(char* data, std::size_t one, std::size_t count,
                                       void* user) {
  auto* transfer = static_cast<EasyTransfer*>(user);
  const std::size_t size = one * count;
  const std::string_view line(data, size);
  if (line.rfind("HTTP/", 0) == 0) transfer->headersEnded_ = false;
  if (line == "\r\n" || line == "\n") transfer->headersEnded_ = true;
  transfer->headerBytes_ += size;
  if (transfer->headerBytes_ <= kMaxResponseHeaderBytes) return size;
  transfer->fail(kHeadersTooLargeReason);
  return 0;  // anything but `size` aborts
}

bool EasyTransfer::acceptChunk(const char* data, std::size_t size) {
  if (stopRequested(stop_)) {
    fail(kStoppedReason);
    return false;
  }
  const long status = responseStatus();
  if (isErrorStatus(status)) {
    fail(errorStatusReason(status));
    return drainErrorBody(size);
  }
  // curl passes on the body of a redirect only when it will not follow it: refused at the
  // first byte, so a "moved" page is neither stored nor read on to its end.
  if (decodedBytes_ == 0) {
    const std::string unfollowed = unfollowedAnswerReason(responseStatus());
    if (!unfollowed.empty()) {
      fail(unfollowed);
      return false;
    }
  }
  decodedBytes_ += static_cast<std::int64_t>(size);
  if (decodedBytes_ > limits_.maxBytes) {
    fail("超过单个文件最大大小 " + std::to_string(limits_.maxBytes >> 20) + " MB");
    return false;
  }
  if (limits_.inMemoryBytes > 0 && decodedBytes_ > limits_.inMemoryBytes) {
    fail(kInMemoryLimitReason);
    return false;
  }
  curl_off_t wire = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &wire) == CURLE_OK) wireBytes_ = wire;
  if (decodedBytes_ > kRatioCheckFloor &&
      decodedBytes_ / std::max<std::int64_t>(wireBytes_, 1) > limits_.maxDecodedRatio) {
    fail("解压后大小超过传输大小的 " + std::to_string(limits_.maxDecodedRatio) + " 倍");
    return false;
  }
  std::string reason;
  if (sink_(data, size, reason)) return true;
  fail(reason.empty() ? "写入失败" : reason);
  return false;
}

// The body of an error answer never reaches the sink: it is only counted, so that curl reads it
// to its end and can hand the connection on to the next transfer. A body past the bound is not
// worth its bytes, so the transfer aborts and curl closes that connection instead.
bool EasyTransfer::drainErrorBody(std::size_t size) {
  drainedBytes_ += static_cast<std::int64_t>(size);
  return drainedBytes_ <= static_cast<std::int64_t>(kMaxDrainedErrorBodyBytes);
}

// Called by curl many times a second while data flows and about once a second while it
// waits, so a stop request ends even a stalled transfer without waiting for its time-outs.
int EasyTransfer::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<EasyTransfer*>(user);
  if (!stopRequested(transfer->stop_)) return 0;
  transfer->fail(kStoppedReason);
  return 1;
}

void EasyTransfer::fail(const std::string& reason) {
  if (reason_.empty()) reason_ = reason;  // the first cause is the one worth telling
}

bool EasyTransfer::finish(CURLcode code) {
  // curl takes a connection closed in the middle of the header for the end of an empty
  // answer; without the blank line, nothing says the answer was meant to be empty.
  if (code == CURLE_OK && !headersEnded_) fail(kHeadersCutShortReason);
  // An error answer with an empty body never reached acceptChunk.
  if (code == CURLE_OK && isErrorStatus(responseStatus()))
    fail(errorStatusReason(responseStatus()));
  // An unfollowed redirect with an empty body never reached acceptChunk.
  if (code == CURLE_OK && reason_.empty()) fail(unfollowedAnswerReason(responseStatus()));
  if (code == CURLE_OK && reason_.empty()) return true;
  fail(reasonOf(code));
  return false;
}

std::string EasyTransfer::contentType() const {
  const char* type = nullptr;
  if (!easy_ || curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type)
    return {};
  return type;
}

std::string EasyTransfer::finalAddress() const {
  const char* address = nullptr;
  if (!easy_ || curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK ||
      !address)
    return {};
  return address;
}

// The status of the last response received; 0 before any (or when it was no HTTP response).
long EasyTransfer::responseStatus() const {
  long status = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return status;
}

// Several of curl's codes stand for more than one cause; the state the transfer was in tells
// them apart, so that the reason says what the server did.
std::string EasyTransfer::reasonOf(CURLcode code) const {
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR: return errorStatusReason(responseStatus());
    case CURLE_COULDNT_RESOLVE_HOST: return "无法解析主机";
    case CURLE_COULDNT_CONNECT: return "连接被拒绝";
    case CURLE_OPERATION_TIMEDOUT: return timeoutReason();
    // The first address is known to be http or https, so a refused scheme is a redirect's;
    // without a redirect, curl refused an answer that is no HTTP (HTTP/0.9, a garbled status
    // line).
    case CURLE_UNSUPPORTED_PROTOCOL:
      return isRedirectStatus(responseStatus()) ? "重定向到不支持的协议" : kInvalidResponseReason;
    case CURLE_URL_MALFORMAT:
      return isRedirectStatus(responseStatus()) ? "重定向目标无效" : "不支持的地址";
    case CURLE_TOO_MANY_REDIRECTS: return "重定向次数过多";
    case CURLE_PEER_FAILED_VERIFICATION: return "TLS 证书验证失败";
    case CURLE_SSL_CONNECT_ERROR: return "TLS 连接失败";
    case CURLE_GOT_NOTHING: return "服务器没有回应";
    case CURLE_PARTIAL_FILE: return "传输不完整";
    case CURLE_WEIRD_SERVER_REPLY: return kInvalidResponseReason;
    // curl refuses a single header line over its own bound (100 KiB) as out of memory;
    // before the body starts, that is what the code means.
    case CURLE_OUT_OF_MEMORY: return decodedBytes_ == 0 ? kHeadersTooLargeReason : "内存不足";
    // A receive error with a system error is the connection breaking; without one, curl
    // refused what arrived (a broken chunked body, headers beyond its bound).
    case CURLE_RECV_ERROR: {
      long systemError = 0;
      curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &systemError);
      return systemError != 0 ? "连接中断" : kInvalidResponseReason;
    }
    case CURLE_SEND_ERROR: return "连接中断";
    case CURLE_BAD_CONTENT_ENCODING: return "内容解码失败";
    case CURLE_ABORTED_BY_CALLBACK: return kStoppedReason;
    default: return std::string("传输失败: ") + curl_easy_strerror(code);
  }
}

// curl gives one code for three time limits: the whole transfer's, the connection's, and the
// one for a transfer that stopped moving.
std::string EasyTransfer::timeoutReason() const {
  double seconds = 0;
  curl_easy_getinfo(easy_, CURLINFO_TOTAL_TIME, &seconds);
  if (seconds + 0.5 >= static_cast<double>(limits_.maxSeconds))
    return "超过单个传输最长时间 " + std::to_string(limits_.maxSeconds) + " 秒";
  double connected = 0;
  curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME, &connected);
  if (connected <= 0) return "连接超时";  // no connection was ever opened
  return std::to_string(limits_.stallSeconds) + " 秒内没有收到数据";
}

}  // namespace qz

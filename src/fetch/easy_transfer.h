#pragma once
// One GET as both fetchers run it: the request, its safety options and limits, the callbacks,
// and the short reason a failed transfer is reported with. Shared by the blocking fetcher and
// the transfer pool so that both send the same request and fail for the same reasons.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fetch/request_headers.h"
#include "fetch/transfer_limits.h"

namespace qz {

// Receives each decoded chunk of the body. Returns false to abort the transfer, with `reason`
// set to what went wrong (for example a write error).
using ChunkSink = std::function<bool(const char* data, std::size_t size, std::string& reason)>;

// A sink that writes every chunk to `fd` and adds its size to `*written`; a write error aborts
// the transfer with the reason "写入失败: <errno text>".
ChunkSink descriptorSink(int fd, std::int64_t* written);

// Reasons given by this room; others come from the server's status or from curl.
inline constexpr const char* kStoppedReason = "已停止";
inline constexpr const char* kRedirectWithoutTargetReason = "重定向没有目标";
inline constexpr const char* kHeadersTooLargeReason = "响应头过大";
inline constexpr const char* kInvalidResponseReason = "响应无效";
inline constexpr const char* kHeadersCutShortReason = "响应头不完整";

// The most header bytes one transfer accepts, over all its responses (redirects and 1xx
// answers included). Real servers send a few kilobytes; curl's own bound lies a little higher
// and would end the transfer with a reason that does not say what happened.
inline constexpr std::size_t kMaxResponseHeaderBytes = std::size_t{256} << 10;

// The most body bytes of an error answer (status 400 or above) read off the connection and
// dropped, so that the connection stays open for the next request; a longer body closes it.
inline constexpr std::size_t kMaxDrainedErrorBodyBytes = std::size_t{64} << 10;

class EasyTransfer {
 public:
  // `session`, when given, must outlive the transfer: its cookie jar and language are used.
  EasyTransfer(const std::string& address, ChunkSink sink, const TransferLimits& limits,
               const std::atomic<bool>* stop, RequestHeaders headers = {},
               const TransferSession* session = nullptr);
  ~EasyTransfer();
  EasyTransfer(const EasyTransfer&) = delete;
  EasyTransfer& operator=(const EasyTransfer&) = delete;

  // Makes the handle ready to run. False (with the reason set) when the address is not an
  // http/https address or an option was refused: such a transfer must not run.
  bool prepare();
  CURL* handle() const { return easy_; }
  // The scheme, host and port the request goes to ("http://h:80"); empty when the address is
  // not an http or https address.
  const std::string& hostKey() const { return hostKey_; }

  // Records how the transfer ended. True when a complete response with a status below 300
  // arrived: one of 300 to 399 is still there only when curl could not follow it, so it
  // points away from the material without saying where. Otherwise failureReason() says why.
  bool finish(CURLcode code);
  void fail(const std::string& reason);
  const std::string& failureReason() const { return reason_; }
  std::int64_t bodyBytes() const { return decodedBytes_; }
  // The Content-Type header of the last response, as sent; empty before one or without it.
  std::string contentType() const;
  // The address of the last request, after the redirects followed (as sent, %XX form);
  // empty before one.
  std::string finalAddress() const;
  // The status of the last response; 0 before one, or when it was no HTTP response.
  long finalStatus() const { return easy_ ? responseStatus() : 0; }

 private:
  static std::size_t onBodyChunk(char* data, std::size_t one, std::size_t count, void* user);
  static std::size_t onHeaderLine(char* data, std::size_t one, std::size_t count, void* user);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  bool acceptChunk(const char* data, std::size_t size);
  bool drainErrorBody(std::size_t size);
  long responseStatus() const;
  std::string reasonOf(CURLcode code) const;
  std::string timeoutReason() const;
  bool appendRequestHeaders();

  std::string encodedAddress_;
  ChunkSink sink_;
  TransferLimits limits_;
  const std::atomic<bool>* stop_;
  RequestHeaders request_;
  const TransferSession* session_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string hostKey_;
  std::string reason_;
  std::int64_t decodedBytes_ = 0;
  std::int64_t wireBytes_ = 0;
  std::int64_t drainedBytes_ = 0;  // of an error answer's body, never handed on
  std::size_t headerBytes_ = 0;
  bool headersEnded_ = false;  // the blank line after the last response's header arrived
};

bool stopRequested(const std::atomic<bool>* stop);

}  // namespace qz

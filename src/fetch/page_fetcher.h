#pragma once
// One blocking HTTP GET per call, over libcurl.
//
// Every request: method GET, the header "Content-Type: application/x-www-form-urlencoded", no
// body, a desktop-browser User-Agent, Accept and Accept-Language as that browser sends them and
// the Referer and cookies the request is given (request_headers.h, cookie_jar.h), redirects followed (at most 10), every content coding
// libcurl can decode offered and decoded (gzip and deflate, and br or zstd where built in),
// TLS verified, only http and https (for the first request and for every redirect), and the
// limits of TransferLimits (time per transfer, to connect and without data, decoded size,
// expansion ratio, memory bound) and 256 KiB of response headers. Connections are
// not closed on purpose: servers keep them alive for the next request. Non-ASCII bytes and
// blanks of the address are sent in %XX form; the caller's text is not changed.
//
// A transfer succeeds when a complete response with a final status below 300 arrived, even
// with an empty body. Anything else fails, and the result says why in a few words for the
// log: no response or one that is no HTTP, an error status, a redirect curl could not follow
// (without a target, to another scheme, past ten hops) or any other final 3xx answer (a 304
// to a request that was not conditional), a limit, a stop request, a write error.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fetch/request_headers.h"
#include "fetch/transfer_limits.h"

namespace qz {

struct FetchResult {
  bool received = false;  // true exactly when the transfer succeeded
  std::string body;       // empty on failure
  std::string failureReason;
};

struct StreamResult {
  bool received = false;
  std::int64_t bytes = 0;  // bytes written to the descriptor
  std::string failureReason;
};

// Call once at process start, before any thread fetches.
void initialiseFetching();

class PageFetcher {
 public:
  // `stop`, when given, is watched during every transfer: once it is true the running
  // transfer is aborted at once and no new one starts. `session`, when given, must outlive
  // the fetcher: every request sends its cookies and language and keeps the cookies set.
  explicit PageFetcher(const std::atomic<bool>* stop = nullptr,
                       std::size_t inMemoryLimit = kInMemoryBodyLimit,
                       const TransferLimits& limits = {},
                       const TransferSession* session = nullptr);

  // The whole body in memory. A body over the in-memory limit fails as soon as it passes it.
  FetchResult fetch(const std::string& address, const RequestHeaders& headers = {}) const;

  // The body streamed into `fd` as it arrives, so memory does not grow with its size.
  // A failed transfer may have written part of the body; the caller discards it.
  StreamResult fetchToDescriptor(const std::string& address, int fd,
                                 const RequestHeaders& headers = {}) const;

 private:
  const std::atomic<bool>* stop_;
  std::size_t inMemoryLimit_;
  TransferLimits limits_;
  const TransferSession* session_;
};

}  // namespace qz

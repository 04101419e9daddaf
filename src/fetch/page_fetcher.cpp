/*
 * Runs each fetch as one blocking transfer: a public call builds a chunk sink, and performGet
 * wraps it in an EasyTransfer, prepares it, runs it with curl_easy_perform, lets finish judge the
 * outcome and copies the failure reason out. fetch collects the body in a string, while
 * fetchToDescriptor streams it to a descriptor. libcurl's global setup runs once, through
 * initialiseFetching.
 */
#include "fetch/page_fetcher.h"

#include <mutex>

#include "fetch/easy_transfer.h"

namespace qz {
namespace {

// One GET of `address`, its body handed to `sink` chunk by chunk. True when it succeeded;
// otherwise `reason` says why.
bool performGet(const std::string& address, const std::atomic<bool>* stop,
                const TransferLimits& limits, ChunkSink sink, const RequestHeaders& headers,
                const TransferSession* session, std::string& reason) {
  initialiseFetching();  // cheap after the first call; spares a caller that forgot it
  EasyTransfer transfer(address, std::move(sink), limits, stop, headers, session);
  // prepare() is tested first, so a handle it refused never reaches curl_easy_perform; on either
  // path failureReason holds why.
  const bool done = transfer.prepare() && transfer.finish(curl_easy_perform(transfer.handle()));
  reason = transfer.failureReason();
  return done;
}

}  // namespace

void initialiseFetching() {
  static std::once_flag once;
  // call_once runs curl_global_init only once, even when several threads fetch at the same moment.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

PageFetcher::PageFetcher(const std::atomic<bool>* stop, std::size_t inMemoryLimit,
                         const TransferLimits& limits, const TransferSession* session)
    : stop_(stop), inMemoryLimit_(inMemoryLimit), limits_(limits), session_(session) {}

FetchResult PageFetcher::fetch(const std::string& address, const RequestHeaders& headers) const {
  FetchResult result;
  try {
    ChunkSink collect = [&result](const char* data, std::size_t size, std::string&) {
      result.body.append(data, size);
      return true;
    };
    TransferLimits limits = limits_;
    // The fetcher's own bound replaces the one in limits_, so a body past inMemoryLimit_ fails the
    // transfer instead of growing the string.
    limits.inMemoryBytes = static_cast<std::int64_t>(inMemoryLimit_);
    result.received =
        performGet(address, stop_, limits, collect, headers, session_, result.failureReason);
  } catch (...) {
    // Any exception, such as a failed allocation while the body grows, becomes a failed fetch with
    // a fixed reason.
    result.received = false;
    result.failureReason = "内存不足";
  }
  // A failed transfer may already have appended part of the body; clearing it keeps body empty on
  // every failure.
  if (!result.received) result.body.clear();
  return result;
}

StreamResult PageFetcher::fetchToDescriptor(const std::string& address, int fd,
                                            const RequestHeaders& headers) const {
  StreamResult result;
  try {
    // limits_ is passed unchanged because the body is not held in memory; result.bytes counts what
    // was written, including part of a body that failed.
    result.received = performGet(address, stop_, limits_, descriptorSink(fd, &result.bytes),
                                 headers, session_, result.failureReason);
  } catch (...) {
    result.received = false;
    result.failureReason = "内存不足";
  }
  return result;
}

}  // namespace qz

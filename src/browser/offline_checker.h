#pragma once
// The offline check of a stored page, done by the browser engine: the page is opened from disk
// (file://) in a hidden page on a profile of its own, with every request that could reach the
// network blocked by the profile's interceptor and recorded. Once the page has gone quiet (the
// rule of preprocessing mode; nothing is awaited here, a file comes from the disk and a blocked
// request has ended) or at the latest after the settle limit, the report says:
// - loadedFromDisk: file requests (the page itself not counted) whose file exists, each once;
// - failed: file requests whose file does not exist (or is no readable file), by address;
// - online: the blocked addresses, in the order the page asked for them.
// Whether a file loaded is told by the disk: the engine reports no outcome for a file request,
// and a file that is there is what the capture owes the page. A file the engine then refused
// anyway (a script's fetch() of a local file, which browsers forbid) still counts as loaded.
#include <optional>
#include <string>

#include "browser/preprocess_controller.h"
#include "capture/offline_check.h"

namespace qz {

// How long the caller waits for an answer beyond the settle limit: the engine may have to
// start first, and a GUI thread that serves no events must not hold a capture for ever.
inline constexpr int kOfflineAnswerAllowanceMs = 30000;

class PageOfflineChecker : public OfflineChecker {
 public:
  explicit PageOfflineChecker(int settleLimitMs = kLoadWaitMs) : settleLimitMs_(settleLimitMs) {}

  // From any thread while the application's (GUI) thread serves events, or from that thread
  // itself (it then serves events until the check has ended). Nothing without a Qt GUI
  // application, or when no answer came in time.
  std::optional<OfflineReport> check(const std::string& storedPagePath) override;

 private:
  int settleLimitMs_;
};

}  // namespace qz

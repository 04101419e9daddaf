#include "browser/live_page_collector.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "browser/preprocess_controller.h"
#include "browser/request_recorder.h"
#include "capture/pattern_collection.h"
#include "store/batch_download.h"
#include "store/fetch_ledger.h"

namespace qz {
namespace {

// How often a waiting capture thread looks at the stop flag.
constexpr auto kStopCheck = std::chrono::milliseconds(100);
// How often a capture waiting for the first page looks for requests to follow, and how many
// it follows at most (as many as the page's record holds).
constexpr auto kFollowSlice = std::chrono::milliseconds(50);
constexpr std::size_t kMaxFollowed = AddressRecord::kMaxAddresses;

struct OpenOutcome {
  std::mutex mutex;
  std::condition_variable settled;
  std::optional<bool> opened;

  void finish(bool value) {
    {
      std::lock_guard lock(mutex);
      if (!opened) opened = value;
    }
    settled.notify_all();
  }

  // The outcome once it is there; nothing when the slice passed without one.
  std::optional<bool> waitFor(std::chrono::milliseconds slice) {
    std::unique_lock lock(mutex);
    settled.wait_for(lock, slice, [this] { return opened.has_value(); });
    return opened;
  }
};

bool stopRequested(const std::atomic<bool>* stop) { return stop && stop->load(); }

}  // namespace

bool LivePageCollector::openPage(const std::string& address, const std::atomic<bool>* stop) {
  if (!controller_ || QThread::currentThread() == controller_->thread()) return false;
  // The first page's wait is never cut short by a later page (the first one may not have
  // reached its collection at all).
  if (!waitUntilSettled(stop)) return false;
  auto outcome = std::make_shared<OpenOutcome>();
  const QPointer<PreprocessController> controller = controller_;
  QMetaObject::invokeMethod(
      controller_,
      [controller, address, outcome] {
        if (!controller) return outcome->finish(false);
        controller->openAnother(address, [outcome](bool opened) { outcome->finish(opened); });
      },
      Qt::QueuedConnection);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs_);
  while (!stopRequested(stop) && std::chrono::steady_clock::now() < deadline) {
    if (const std::optional<bool> opened = outcome->waitFor(kStopCheck)) return *opened;
  }
  QMetaObject::invokeMethod(
      controller_,
      [controller] {
        if (controller) controller->abandonOpening();
      },
      Qt::QueuedConnection);
  return false;
}

void LivePageCollector::expectSettling() {
  std::lock_guard lock(mutex_);
  stage_ = Stage::Loading;
}

void LivePageCollector::documentShown() {
  {
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::Loading) stage_ = Stage::Shown;
  }
  stageChanged_.notify_all();
}

void LivePageCollector::documentSettled() {
  {
    std::lock_guard lock(mutex_);
    stage_ = Stage::Settled;
  }
  stageChanged_.notify_all();
}

bool LivePageCollector::waitUntilSettled(const std::atomic<bool>* stop) {
  return waitUntil(Stage::Settled, stop, std::chrono::steady_clock::now() + limit());
}

bool LivePageCollector::waitUntil(Stage stage, const std::atomic<bool>* stop,
                                  std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (stage_ < stage && !stopRequested(stop) && std::chrono::steady_clock::now() < deadline)
    stageChanged_.wait_for(lock, kStopCheck);
  return stage_ >= stage;
}

void LivePageCollector::waitFollowingRequests(const std::string& workingAddress,
                                              StoreContext& context,
                                              std::chrono::steady_clock::time_point deadline) {
  while (!waitUntil(Stage::Settled, context.stop,
                    std::min(deadline, std::chrono::steady_clock::now() + kFollowSlice))) {
    if (context.stopRequested() || std::chrono::steady_clock::now() >= deadline) return;
    followAwaitedRequests(workingAddress, context);
  }
}

// Each address once. An address the capture would not fetch (its rules skip it) stays
// awaited until the page reports its end or the quiet rule gives up on it.
void LivePageCollector::followAwaitedRequests(const std::string& workingAddress,
                                              StoreContext& context) {
  if (!recorder_ || !context.ledger.runsAhead()) return;
  for (const std::string& address : recorder_->awaitedAddresses()) {
    if (context.stopRequested() || followed_.size() >= kMaxFollowed) return;
    if (!followed_.insert(address).second) continue;
    std::string material;
    prefetchBatch(context, {address}, workingAddress, BatchEntries::RequestedByBrowser,
                  [&material](const std::string& fetched) { material = fetched; });
    if (material.empty()) continue;
    // Failed or not, the server has had its say: the page's own request has ended as well.
    context.ledger.await(material);
    recorder_->answeredElsewhere(address);
  }
}

void LivePageCollector::collect(const std::string& pageText, const std::string& workingAddress,
                                StoreContext& context) {
  bool settled = false;
  {
    std::lock_guard lock(mutex_);
    settled = stage_ == Stage::Settled;
  }
  if (!settled) {
    // While the engine starts and loads the page, the transfers the page's text names run
    // already; most of them are what its document will name too.
    prefetchByPattern(pageText, workingAddress, context);
    // One bound for the whole wait. The document is only read once the page has completed
    // one: before that it is empty, and each query would cost a trip to the GUI thread for
    // nothing.
    const auto deadline = std::chrono::steady_clock::now() + limit();
    if (waitUntil(Stage::Shown, context.stop, deadline))
      hintFromDocument(source_, requests_, workingAddress, context);
    // Past the bound the document is taken as it is; the page's load wait ends far earlier.
    waitFollowingRequests(workingAddress, context, deadline);
  }
  DocumentCollector::collect(pageText, workingAddress, context);
}

}  // namespace qz

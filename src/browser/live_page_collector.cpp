#include "browser/live_page_collector.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "browser/preprocess_controller.h"
#include "capture/pattern_collection.h"

namespace qz {
namespace {

// How often a waiting capture thread looks at the stop flag.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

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
    waitUntil(Stage::Settled, context.stop, deadline);
  }
  DocumentCollector::collect(pageText, workingAddress, context);
}

}  // namespace qz

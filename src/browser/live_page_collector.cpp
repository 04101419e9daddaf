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
  settled_ = false;
}

void LivePageCollector::documentSettled() {
  {
    std::lock_guard lock(mutex_);
    settled_ = true;
  }
  settledChanged_.notify_all();
}

bool LivePageCollector::waitUntilSettled(const std::atomic<bool>* stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs_);
  std::unique_lock lock(mutex_);
  while (!settled_ && !stopRequested(stop) && std::chrono::steady_clock::now() < deadline)
    settledChanged_.wait_for(lock, kStopCheck);
  return settled_;
}

void LivePageCollector::collect(const std::string& pageText, const std::string& workingAddress,
                                StoreContext& context) {
  bool settled = false;
  {
    std::lock_guard lock(mutex_);
    settled = settled_;
  }
  if (!settled) {
    hintFromDocument(source_, requests_, workingAddress, context);
    // Past the bound the document is taken as it is; the page's load wait ends far earlier.
    waitUntilSettled(context.stop);
  }
  DocumentCollector::collect(pageText, workingAddress, context);
}

}  // namespace qz

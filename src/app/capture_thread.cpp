#include "app/capture_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace qz {
namespace {

// How long one round of the wait sleeps when no event is waiting: short enough that the end
// of the capture is noticed at once, long enough not to spin.
constexpr std::chrono::milliseconds kWaitRound{5};

}  // namespace

CaptureThread::~CaptureThread() { stopAndWaitServingEvents(); }

bool CaptureThread::start(std::function<void()> body, std::function<void()> whenEnded) {
  if (running()) return false;
  // The capture before has ended: its thread has nothing left to do but return.
  if (thread_.joinable()) thread_.join();
  stop_ = false;
  ended_ = false;
  thread_ = std::thread([this, body = std::move(body), whenEnded = std::move(whenEnded)] {
    body();
    ended_ = true;
    if (whenEnded) whenEnded();
  });
  return true;
}

void CaptureThread::stopAndWaitServingEvents() {
  stopAndWaitServingEvents(std::chrono::milliseconds::max());
}

bool CaptureThread::stopAndWaitServingEvents(std::chrono::milliseconds patience) {
  if (!started()) return true;
  requestStop();
  const QDeadlineTimer deadline =
      patience == std::chrono::milliseconds::max() ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                   : QDeadlineTimer(patience);
  while (!ended_ && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(kWaitRound);
  }
  if (!ended_) return false;
  thread_.join();
  return true;
}

}  // namespace qz

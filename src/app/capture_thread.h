#pragma once
// The capture thread of the window, and the stop flag it watches. One capture runs at a time;
// once it has ended, the next one may start on a new thread with its stop flag cleared.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace qz {

class CaptureThread {
 public:
  CaptureThread() = default;
  // A running thread is asked to stop and waited for (see stopAndWaitServingEvents): the
  // capture uses its owner until it ends.
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  // Starts `body` on a new thread, after joining the thread of the capture before; false while
  // a capture runs.
  bool start(std::function<void()> body, std::function<void()> whenEnded);

  bool started() const { return thread_.joinable(); }
  bool running() const { return started() && !ended_; }
  const std::atomic<bool>& stopFlag() const { return stop_; }
  void requestStop() { stop_ = true; }

  // Asks the capture to stop and keeps serving the GUI thread's events until it has ended:
  // the capture may be waiting for the GUI thread to show a line.
  void stopAndWaitServingEvents();
  // The same, giving up after `patience`; true when the capture has ended (or never started).
  bool stopAndWaitServingEvents(std::chrono::milliseconds patience);

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace qz

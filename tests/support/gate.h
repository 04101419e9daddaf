#pragma once
// Holds a server's handler until the test opens the gate, for a server that stalls: a route
// that never answers, or answers only once the test has seen the request. A gate nobody
// opens lets the handler go after `maxHold`, so a broken program cannot hang the test.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qz::test {

class Gate {
 public:
  explicit Gate(std::chrono::seconds maxHold = std::chrono::minutes(2)) : maxHold_(maxHold) {}

  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, maxHold_, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::chrono::seconds maxHold_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace qz::test

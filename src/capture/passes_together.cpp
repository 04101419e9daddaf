#include "capture/passes_together.h"

#include <algorithm>
#include <thread>

namespace qz {

void runPassesTogether(const std::vector<std::function<void()>>& tasks, std::size_t atOnce,
                       bool together, const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop && stop->load(); };
  if (!together || atOnce <= 1 || tasks.size() <= 1) {
    for (const auto& task : tasks) {
      if (stopped()) return;
      task();
    }
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < tasks.size() && !stopped(); i = next++) tasks[i]();
  };
  // The calling thread is one of the workers, so a thread that cannot be made costs speed,
  // never a task.
  std::vector<std::thread> workers;
  const std::size_t helpers = std::min(atOnce, tasks.size()) - 1;
  try {
    workers.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) workers.emplace_back(work);
  } catch (...) {
  }
  work();
  for (std::thread& worker : workers) worker.join();
}

}  // namespace qz

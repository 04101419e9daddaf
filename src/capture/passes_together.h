#pragma once
// Running the engine's passes of a check side by side: each pass is a blocking call that
// waits for the engine, so a few of them run at once on threads of their own while the
// calling thread waits for all. The engine itself bounds nothing: this does.
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace qz {

// Engine pages open at once in a check: enough to overlap the waits for pages going quiet,
// few enough that a loaded machine is not swamped with renderers.
inline constexpr std::size_t kPassesAtOnce = 4;

// Runs every task, at most `atOnce` at a time, each on a thread of its own, and returns once
// all have ended; with `together` false, one after another on the calling thread. A task not
// yet begun when `stop` (may be null) is set is left out.
void runPassesTogether(const std::vector<std::function<void()>>& tasks, std::size_t atOnce,
                       bool together, const std::atomic<bool>* stop);

}  // namespace qz

#pragma once
// A few tasks of one computation run at once, each on a thread of its own
// (the caller's thread runs task 0), joined before the call returns.
//
// The tasks may wait for one another in any way that has no cycle, since
// none starts before all have a thread: when the system gives fewer threads
// than asked, none of the tasks runs and the call says so, and the caller
// computes its result another way.

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tessarca {

// Runs `task(k)` for k = 0 .. count - 1 side by side and returns true when
// all have returned; returns false, having run none, when not every task
// could have a thread. Tasks must not throw.
template <typename Task>
bool RunSideBySide(unsigned count, Task task) {
  std::mutex mutex;
  std::condition_variable opened;
  enum class Gate { kClosed, kOpen, kCancelled } gate = Gate::kClosed;
  std::vector<std::thread> threads;
  try {
    threads.reserve(count);
    for (unsigned k = 1; k < count; ++k) {
      threads.emplace_back([&, k]() {
        {
          std::unique_lock<std::mutex> lock(mutex);
          opened.wait(lock, [&gate]() { return gate != Gate::kClosed; });
          if (gate == Gate::kCancelled) return;
        }
        task(k);
      });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  const bool complete = threads.size() + 1 == count;
  {
    std::lock_guard<std::mutex> lock(mutex);
    gate = complete ? Gate::kOpen : Gate::kCancelled;
  }
  opened.notify_all();
  if (complete) task(0);
  for (std::thread& thread : threads) thread.join();
  return complete;
}

}  // namespace tessarca

#pragma once
// A few tasks of one computation run at once, each on a thread of its own
// (the caller's thread runs task 0), joined before the call returns.
//
// The tasks may wait for one another in any way that has no cycle, since
// none starts before all have a thread: when the system gives fewer threads
// than asked, none of the tasks runs and the call says so, and the caller
// computes its result another way.

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tessarca {

// Waits until `gate` no longer holds `closed`. The threads wait while the
// caller creates the others, a fraction of a millisecond: they spin through
// that, yielding to whatever else wants their core after the first few
// rounds, and sleep only past kGateSpin. Waking a dozen sleeping threads
// cost the filter trial of a picture about 2 ms of its 11 (most of it in the
// mutex that a condition variable's waiters take in turn).
inline constexpr std::chrono::microseconds kGateSpin{3000};
inline void AwaitOpening(const std::atomic<int>& gate, int closed) {
  const auto until = std::chrono::steady_clock::now() + kGateSpin;
  for (unsigned spins = 1; gate.load(std::memory_order_acquire) == closed; ++spins) {
    if (spins < 64) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
      __builtin_ia32_pause();
#endif
      continue;
    }
    std::this_thread::yield();
    if (spins % 16 == 0 && std::chrono::steady_clock::now() > until) {
      gate.wait(closed, std::memory_order_acquire);
      return;
    }
  }
}

// Runs `task(k)` for k = 0 .. count - 1 side by side and returns true when
// all have returned; returns false, having run none, when not every task
// could have a thread. Tasks must not throw.
template <typename Task>
bool RunSideBySide(unsigned count, Task task) {
  enum Gate : int { kClosed, kOpen, kCancelled };
  std::atomic<int> gate{kClosed};
  std::vector<std::thread> threads;
  try {
    threads.reserve(count);
    for (unsigned k = 1; k < count; ++k) {
      threads.emplace_back([&, k]() {
        AwaitOpening(gate, kClosed);
        if (gate.load(std::memory_order_acquire) == kCancelled) return;
        task(k);
      });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  const bool complete = threads.size() + 1 == count;
  gate.store(complete ? kOpen : kCancelled, std::memory_order_release);
  gate.notify_all();
  if (complete) task(0);
  for (std::thread& thread : threads) thread.join();
  return complete;
}

}  // namespace tessarca

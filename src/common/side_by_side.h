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
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/machine.h"

namespace tessarca {

// Where the tasks' threads wait until every one of them exists: closed,
// then open (run) or cancelled (return at once).
struct SideBySideGate {
  enum State : int { kClosed, kOpen, kCancelled };
  std::atomic<int> state{kClosed};
  std::mutex mutex;
  std::condition_variable opened;
};

// The threads wait while the caller creates the others, a fraction of a
// millisecond: they spin through that, yielding to whatever else wants
// their core after the first few rounds, and sleep only past kGateSpin.
// Waking a dozen sleeping threads cost the filter trial of a picture about
// 2 ms of its 11 (most of it in the mutex that the condition variable's
// waiters take in turn). The sleep is on the condition variable, not on the
// atomic: the Windows build's std::atomic::wait lost a wake-up now and
// then, and the threads already running spun forever on the one asleep.
inline constexpr std::chrono::microseconds kGateSpin{3000};
inline int AwaitOpening(SideBySideGate& gate) {
  const auto until = std::chrono::steady_clock::now() + kGateSpin;
  for (unsigned spins = 1;; ++spins) {
    const int state = gate.state.load(std::memory_order_acquire);
    if (state != SideBySideGate::kClosed) return state;
    if (spins < 64) {
#if TESSARCA_X86
      __builtin_ia32_pause();
#endif
      continue;
    }
    std::this_thread::yield();
    if (spins % 16 == 0 && std::chrono::steady_clock::now() > until) break;
  }
  std::unique_lock<std::mutex> lock(gate.mutex);
  gate.opened.wait(lock, [&gate]() { return gate.state.load(std::memory_order_acquire) != SideBySideGate::kClosed; });
  return gate.state.load(std::memory_order_acquire);
}

// Opens or cancels the gate and wakes whoever sleeps at it.
inline void SetGate(SideBySideGate& gate, int state) {
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.state.store(state, std::memory_order_release);
  }
  gate.opened.notify_all();
}

// Runs `task(k)` for k = 0 .. count - 1 side by side and returns true when
// all have returned; returns false, having run none, when not every task
// could have a thread. Tasks must not throw.
template <typename Task>
bool RunSideBySide(unsigned count, Task task) {
  SideBySideGate gate;
  std::vector<std::thread> threads;
  try {
    threads.reserve(count);
    for (unsigned k = 1; k < count; ++k) {
      threads.emplace_back([&, k]() {
        if (AwaitOpening(gate) == SideBySideGate::kCancelled) return;
        task(k);
      });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  const bool complete = threads.size() + 1 == count;
  SetGate(gate, complete ? SideBySideGate::kOpen : SideBySideGate::kCancelled);
  if (complete) task(0);
  for (std::thread& thread : threads) thread.join();
  return complete;
}

}  // namespace tessarca

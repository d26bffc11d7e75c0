#pragma once
// A few tasks of one computation run at once on threads of their own, the
// caller's thread among them, and joined before the call returns.
//
// A task may wait for a task with a higher index, never for a lower one.
// That keeps every order of running them free of deadlock, also when the
// system gives fewer threads than asked: the caller then runs the tasks
// that found none itself, from the highest index down, so each task it
// runs finds the tasks it waits for finished or running elsewhere.

#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tessarca {

// Runs `task(k)` for k = 0 .. count - 1 and returns when all have returned.
// Tasks must not throw.
template <typename Task>
void RunSideBySide(unsigned count, Task task) {
  std::vector<std::thread> threads;
  unsigned started = 1;  // tasks 1 .. started - 1 have threads; 0 is the caller's
  try {
    threads.reserve(count);
    for (; started < count; ++started) threads.emplace_back([&task, started]() { task(started); });
  } catch (const std::system_error&) {
    // No more threads: the caller runs the rest.
  } catch (const std::bad_alloc&) {
  }
  for (unsigned k = count; k-- > started;) task(k);
  task(0);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace tessarca

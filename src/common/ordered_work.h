#pragma once
// Numbered items worked on by a few threads and committed strictly in order
// by the thread that owns the run.
//
// The committing thread releases items in order (once whatever an item
// depends on is known), waits for each in turn and commits it: it writes
// the archive, creates the files and reports what happened, so everything
// the user sees and every byte on disk comes out in exactly the order of a
// single thread. Workers only compute: each takes the lowest released item
// that nobody has taken, works on it with state of its own and leaves the
// result for the committer. With no workers the committer does every item
// itself as its turn comes: a one-thread run takes the same path.
//
// Memory stays bounded: each item has a weight (the bytes its result will
// hold until it is committed), and a worker takes an item only while the
// weights of the taken but uncommitted items stay within the limit. The
// lowest uncommitted item is never held back, so the run always moves on.
// Items too large to hold are kept by the committer, which does them
// itself when their turn comes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tessarca {

inline constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);

enum class ItemState : std::uint8_t {
  kHeld,       // not released yet
  kOpen,       // released; a worker may take it
  kCommitter,  // released; the committer does it itself
  kTaken,      // a worker has it
  kDone,       // a worker finished it
};

struct OrderedWork {
  std::mutex mutex;
  std::condition_variable work_ready;  // workers wait here for an item
  std::condition_variable item_done;   // the committer waits here for its item
  std::vector<ItemState> states;
  std::vector<std::uint64_t> weights;
  std::size_t next = 0;          // items below are taken, kept or done
  std::uint64_t pending = 0;     // weight of taken, uncommitted items
  std::uint64_t pending_limit = 0;
  unsigned workers = 0;          // threads running; 0: the committer does everything
  bool memory_waits = false;     // a worker waits for pending results to be committed
  bool stopping = false;
  // A committer that waits is woken once this item is done (kNoItem: it
  // does not wait). With `await_ahead`, which suits one worker that is
  // slower than the committer, it sleeps until that many items after the
  // one it needs are done too (or the worker can take no more), so that it
  // is woken once for several items instead of once for each.
  std::size_t awaited = kNoItem;
  std::size_t await_ahead = 0;
};



// Starts a run of `count` items, also over the state of an earlier run
// whose workers have been joined (its vectors keep their memory).
inline void StartOrderedWork(OrderedWork& work, std::size_t count, std::uint64_t pending_limit) {
  work.states.assign(count, ItemState::kHeld);
  work.weights.assign(count, 0);
  work.next = 0;
  work.pending = 0;
  work.pending_limit = pending_limit;
  work.workers = 0;
  work.memory_waits = false;
  work.stopping = false;
  work.awaited = kNoItem;
  work.await_ahead = 0;
}

// Committer: item `i` may now be done, by a worker (`to_workers`) or by the
// committer itself.
inline void ReleaseItem(OrderedWork& work, std::size_t i, bool to_workers, std::uint64_t weight) {
  {
    std::lock_guard<std::mutex> lock(work.mutex);
    work.weights[i] = weight;
    work.states[i] = to_workers && work.workers > 0 ? ItemState::kOpen : ItemState::kCommitter;
  }
  // One more item, one more worker; a kept item may be the one that a
  // waiting worker has to step over.
  work.work_ready.notify_one();
}

// Committer: waits until item `i` is done or kept for the committer. While
// it waits and `prepare` reports that it released one more item, it goes on
// preparing instead (so the committer's own work keeps the workers fed).
// Returns true when a worker did the item.
template <typename Prepare>
bool AwaitItem(OrderedWork& work, std::size_t i, Prepare prepare) {
  std::unique_lock<std::mutex> lock(work.mutex);
  for (;;) {
    const ItemState state = work.states[i];
    if (state == ItemState::kDone) return true;
    if (state == ItemState::kCommitter) return false;
    if (state == ItemState::kOpen && work.workers == 0) {
      work.states[i] = ItemState::kCommitter;
      return false;
    }
    lock.unlock();
    const bool prepared = prepare();
    lock.lock();
    if (!prepared && work.states[i] != ItemState::kDone && work.states[i] != ItemState::kCommitter) {
      // Further only over items that a worker will do.
      std::size_t target = i;
      while (target - i < work.await_ahead && target + 1 < work.states.size() &&
             (work.states[target + 1] == ItemState::kOpen || work.states[target + 1] == ItemState::kTaken)) {
        ++target;
      }
      work.awaited = target;
      work.item_done.wait(lock);
      work.awaited = kNoItem;
    }
  }
}

// Committer: item `i` is committed; its result's memory is free again.
inline void CommitItem(OrderedWork& work, std::size_t i) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(work.mutex);
    if (work.states[i] == ItemState::kDone) work.pending -= work.weights[i];
    wake = work.memory_waits && work.weights[i] != 0;
    if (wake) work.memory_waits = false;
  }
  if (wake) work.work_ready.notify_all();
}

// Worker: the next item to do, or kNoItem when the run is over.
inline std::size_t TakeItem(OrderedWork& work) {
  std::unique_lock<std::mutex> lock(work.mutex);
  for (;;) {
    if (work.stopping) return kNoItem;
    while (work.next < work.states.size() && work.states[work.next] == ItemState::kCommitter) ++work.next;
    if (work.next >= work.states.size()) return kNoItem;
    const std::size_t i = work.next;
    if (work.states[i] == ItemState::kOpen) {
      if (work.pending == 0 || work.pending + work.weights[i] <= work.pending_limit) {
        work.states[i] = ItemState::kTaken;
        work.pending += work.weights[i];
        ++work.next;
        return i;
      }
      work.memory_waits = true;
      // The committer frees the memory: it must not sleep on for items
      // that wait for it.
      if (work.awaited != kNoItem) work.item_done.notify_one();
    }
    work.work_ready.wait(lock);
  }
}

// Worker: item `i`'s result is in place.
inline void FinishItem(OrderedWork& work, std::size_t i) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(work.mutex);
    work.states[i] = ItemState::kDone;
    wake = work.awaited != kNoItem && i >= work.awaited;
  }
  if (wake) work.item_done.notify_one();
}

// The worker threads of one run. Leaving scope (also by an exception) stops
// them after their current item and joins them.
struct WorkerThreads {
  OrderedWork* work = nullptr;
  std::vector<std::thread> threads;

  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() {
    if (work != nullptr) {
      {
        std::lock_guard<std::mutex> lock(work->mutex);
        work->stopping = true;
      }
      work->work_ready.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
  }
};

// Starts up to `count` workers, each running `body(worker_index, item)` for
// the items it takes. `body` leaves its result where the committer looks
// for it; a result that an exception cut short must read as "not done", so
// that the committer does the item itself. Fewer threads than asked (even
// none) start when the system refuses more.
template <typename Body>
void StartWorkers(WorkerThreads& pool, OrderedWork& work, unsigned count, Body body) {
  if (count == 0) return;  // nothing to stop later
  pool.work = &work;
  for (unsigned w = 0; w < count; ++w) {
    {
      std::lock_guard<std::mutex> lock(work.mutex);
      ++work.workers;
    }
    try {
      pool.threads.emplace_back([&work, body, w]() mutable {
        for (;;) {
          const std::size_t item = TakeItem(work);
          if (item == kNoItem) return;
          try {
            body(w, item);
          } catch (...) {
            // The result stays "not done"; the committer redoes the item.
          }
          FinishItem(work, item);
        }
      });
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(work.mutex);
      --work.workers;
      break;
    }
  }
}

// The most threads a run takes (-j64).
inline constexpr unsigned kMostJobs = 64;

// How many workers a run gets and how much their results may hold.
struct WorkPlan {
  unsigned workers = 0;             // 0: run on one thread, as -j1 does
  std::uint64_t pending_limit = 0;  // bytes of results waiting to be committed
  std::uint64_t hold_limit = 0;     // an item whose result would exceed this is done by the committer
};

// Bytes that a run's buffers and tables may take of the address space, all
// threads together; 0: no limit beyond memory. A 32-bit process can address
// 2 GiB (4 GiB when large-address-aware on a 64-bit system), and its code,
// heap, stacks and the system's libraries need room beside the buffers.
inline constexpr std::uint64_t kAddressSpaceBudget = sizeof(void*) == 4 ? std::uint64_t{1536} << 20 : 0;

// Plans a run of `items` items for `requested` threads, each worker needing
// `per_worker` bytes for its buffers and tables. Workers and the results they
// hold (when `buffered`) stay within half of physical memory and within the
// address-space budget, with the committer's own buffers counted as one more
// worker. Fewer than two workers are not worth threads: the plan is then to
// run on one.
WorkPlan PlanWork(unsigned requested, std::uint64_t per_worker, std::size_t items, bool buffered);

// The same for a machine with `physical` bytes of memory (0: unknown) and a
// process whose buffers may take `address_budget` bytes (0: no limit).
WorkPlan PlanWorkWithin(unsigned requested, std::uint64_t per_worker, std::size_t items, bool buffered,
                        std::uint64_t physical, std::uint64_t address_budget);

// The -j default: the machine's cores, at most 64.
unsigned DefaultJobs();

}  // namespace tessarca

// The ordered work pool that a, x and t run on: results committed in order,
// the pending weight within its limit, and the plan that sizes the pool to
// the memory and the address space there is.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "common/ordered_work.h"

namespace tessarca::test {
namespace {

// The pool itself: results committed in order, kept items done by the
// committer, the pending weight within its limit, items released late, a
// body that throws, and a run that got no thread at all; and a committer
// that, waiting, sleeps until several items are done (which must wake for
// a worker that waits for memory, and look no further than the items a
// worker will do).
TEST(OrderedWork, CommitsInOrderWithinTheMemoryLimit) {
  constexpr std::size_t kItems = 300;
  constexpr std::uint64_t kLimit = 250;
  struct Pool {
    unsigned workers;
    std::size_t await_ahead;
  };
  for (const Pool pool_shape : {Pool{0, 0}, Pool{1, 0}, Pool{4, 0}, Pool{1, 16}}) {
    const unsigned workers = pool_shape.workers;
    SCOPED_TRACE(testing::Message() << workers << " workers, " << pool_shape.await_ahead << " ahead");
    std::vector<std::uint64_t> weights(kItems);
    for (std::size_t i = 0; i < kItems; ++i) weights[i] = (i * 37) % 120;
    weights[50] = 1000;  // above the limit alone: still taken once nothing else is pending
    std::vector<int> results(kItems, -1);
    std::atomic<bool> over_limit{false};
    OrderedWork work;
    StartOrderedWork(work, kItems, kLimit);
    work.await_ahead = pool_shape.await_ahead;
    WorkerThreads pool;
    StartWorkers(pool, work, workers, [&](unsigned, std::size_t i) {
      {
        std::lock_guard<std::mutex> lock(work.mutex);
        if (work.pending > std::max(kLimit, weights[i])) over_limit = true;
      }
      if (i % 41 == 3) throw std::runtime_error("worker failed");
      results[i] = static_cast<int>(2 * i);
    });
    std::size_t released = 0;
    auto release_one = [&]() {
      if (released == kItems) return false;
      const std::size_t i = released++;
      ReleaseItem(work, i, i % 17 != 0, weights[i]);
      return true;
    };
    for (std::size_t i = 0; i < kItems; ++i) {
      if (i % 10 == 0) release_one();
      const bool by_worker = AwaitItem(work, i, release_one);
      const bool kept = i % 17 == 0 || workers == 0;
      EXPECT_EQ(by_worker, !kept) << i;
      if (by_worker) {
        EXPECT_EQ(results[i], i % 41 == 3 ? -1 : static_cast<int>(2 * i)) << i;
      } else {
        EXPECT_EQ(results[i], -1) << i;
      }
      CommitItem(work, i);
    }
    EXPECT_FALSE(over_limit);
    EXPECT_EQ(work.pending, 0u);
  }
}

TEST(OrderedWork, PlanKeepsWithinHalfOfMemory) {
  EXPECT_EQ(PlanWork(1, 1, 100, true).workers, 0u);   // one thread needs no pool
  EXPECT_EQ(PlanWork(8, 1, 1, true).workers, 0u);     // nor does one item
  EXPECT_EQ(PlanWork(8, 1, 100, true).workers, 8u);
  EXPECT_EQ(PlanWork(99, 1, 1000, false).workers, 64u);
  const WorkPlan huge = PlanWork(8, std::uint64_t{1} << 62, 100, true);  // more than any machine has
  EXPECT_EQ(huge.workers, 0u);
  const WorkPlan buffered = PlanWork(4, 1, 100, true);
  EXPECT_GT(buffered.pending_limit, 0u);
  EXPECT_EQ(buffered.hold_limit, buffered.pending_limit / 4);
  EXPECT_GE(DefaultJobs(), 1u);
  EXPECT_LE(DefaultJobs(), 64u);
}

// A 32-bit build has far less address space than the machine has memory:
// all workers' buffers, the committer's and the pending results fit the
// address-space budget, and when two workers do not, the run has none.
TEST(OrderedWork, PlanKeepsWithinTheAddressSpace) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kMachine = 24 * 1024 * kMiB;
  constexpr std::uint64_t kBudget32 = 1536 * kMiB;
  const std::uint64_t compressor_b8 = 1024 * kMiB + 48 * kMiB;  // window, previous block, tables
  const std::uint64_t decoder_b8 = 512 * kMiB + 40 * kMiB;
  struct Case {
    std::uint64_t per_worker;
    std::uint64_t physical;
    std::uint64_t address_budget;
    bool buffered;
    bool threads;  // expected: a pool of two or more workers
  };
  const Case cases[] = {
      {compressor_b8, kMachine, 0, true, true},  // a 64-bit build on a large machine
      {compressor_b8, kMachine, kBudget32, true, false},
      {compressor_b8, 0, kBudget32, true, false},  // memory unknown: the address space still bounds it
      {decoder_b8, kMachine, kBudget32, true, false},
      {decoder_b8, kMachine, kBudget32, false, false},  // t holds no results, yet three such windows do not fit
      {300 * kMiB, kMachine, kBudget32, false, true},
      {300 * kMiB, kMachine, kBudget32, true, true},
      {20 * kMiB, kMachine, kBudget32, true, true},
      {20 * kMiB, 1024 * kMiB, kBudget32, true, true},  // half of a small machine is the tighter bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.per_worker / kMiB << " MiB per worker, " << c.physical / kMiB
                                    << " MiB, budget " << c.address_budget / kMiB << " MiB");
    const WorkPlan plan = PlanWorkWithin(64, c.per_worker, 1000, c.buffered, c.physical, c.address_budget);
    EXPECT_EQ(plan.workers >= 2, c.threads) << plan.workers;
    std::uint64_t budget = c.physical != 0 ? c.physical / 2 : UINT64_MAX;
    if (c.address_budget != 0) budget = std::min(budget, c.address_budget);
    if (plan.workers != 0) {
      EXPECT_LE((plan.workers + 1) * c.per_worker + plan.pending_limit, budget) << plan.workers;
    }
  }
  // Without either bound only the request and the items limit it.
  EXPECT_EQ(PlanWorkWithin(8, std::uint64_t{1} << 40, 100, true, 0, 0).workers, 8u);
  // On a 64-bit build the plan is the one that half of memory allows.
  const WorkPlan wide = PlanWorkWithin(64, compressor_b8, 1000, true, kMachine, 0);
  EXPECT_EQ(wide.pending_limit, 1024 * kMiB);
  EXPECT_EQ(wide.workers, (kMachine / 2 - wide.pending_limit - compressor_b8) / compressor_b8);
}

}  // namespace
}  // namespace tessarca::test

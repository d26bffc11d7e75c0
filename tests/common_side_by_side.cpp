// Tasks run side by side: each on its own thread, all at once, so that they
// may wait for one another in either direction of their numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/side_by_side.h"

namespace tessarca::test {
namespace {

TEST(SideBySideTest, TasksRunAtOnceAndMayWaitForEitherNeighbour) {
  for (const unsigned count : {1u, 2u, 7u, 16u}) {
    // Task k passes a token to task k + 1 after task k + 1 has passed its own
    // to k - 1: waits both up and down the numbers, which no one-by-one
    // order could satisfy.
    std::vector<std::atomic<int>> up(count + 1), down(count + 1);
    std::vector<int> ran(count, 0);
    const bool all = RunSideBySide(count, [&](unsigned k) {
      if (k + 1 < count) {
        while (down[k + 1].load() == 0) std::this_thread::yield();
      }
      down[k].store(1);
      if (k > 0) {
        while (up[k - 1].load() == 0) std::this_thread::yield();
      }
      up[k].store(1);
      ran[k] += 1;
    });
    EXPECT_TRUE(all);
    EXPECT_EQ(ran, std::vector<int>(count, 1)) << count;
  }
}

// A gate that opens only after the waiters have stopped spinning: they
// sleep, and the opening still wakes every one of them.
TEST(SideBySideTest, AGateOpenedLateWakesItsSleepers) {
  SideBySideGate gate;
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int k = 0; k < 3; ++k) {
    waiters.emplace_back([&]() {
      if (AwaitOpening(gate) == SideBySideGate::kOpen) passed.fetch_add(1);
    });
  }
  std::this_thread::sleep_for(kGateSpin * 3);
  EXPECT_EQ(passed.load(), 0);
  SetGate(gate, SideBySideGate::kOpen);
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(passed.load(), 3);
}

}  // namespace
}  // namespace tessarca::test

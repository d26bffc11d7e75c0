/*
 * Works out by arithmetic alone how many workers a run gets and how much their results may hold,
 * starting no thread. PlanWork passes the machine's figures to PlanWorkWithin, which fixes the
 * result limits first, because the worker count is whatever fits into the budget left after them.
 */
#include "common/ordered_work.h"

#include <algorithm>

#include "platform/platform.h"

namespace tessarca {

namespace {

constexpr std::uint64_t kMiB = 1u << 20;
// Results waiting for their turn: an eighth of the budget, within these
// bounds; when neither memory nor address space bounds the run, the default.
constexpr std::uint64_t kLeastPending = 16 * kMiB;
constexpr std::uint64_t kMostPending = 1024 * kMiB;
constexpr std::uint64_t kUnknownMemoryPending = 256 * kMiB;

}  // namespace

unsigned DefaultJobs() { return std::min(CpuCoreCount(), kMostJobs); }

WorkPlan PlanWork(unsigned requested, std::uint64_t per_worker, std::size_t items, bool buffered) {
  return PlanWorkWithin(requested, per_worker, items, buffered, PhysicalMemoryBytes(), kAddressSpaceBudget);
}

WorkPlan PlanWorkWithin(unsigned requested, std::uint64_t per_worker, std::size_t items, bool buffered,
                        std::uint64_t physical, std::uint64_t address_budget) {
  WorkPlan plan;
  const bool bounded = physical != 0 || address_budget != 0;
  std::uint64_t budget = physical != 0 ? physical / 2 : UINT64_MAX;
  if (address_budget != 0) budget = std::min(budget, address_budget);
  std::uint64_t workers = std::min<std::uint64_t>({requested, kMostJobs, items});
  if (buffered) {
    // 8 GiB of memory without an address budget gives a 4 GiB budget, so pending_limit is 512 MiB
    // and hold_limit 128 MiB.
    plan.pending_limit = bounded ? std::clamp(budget / 8, kLeastPending, kMostPending) : kUnknownMemoryPending;
    plan.hold_limit = plan.pending_limit / 4;
  } else {
    plan.hold_limit = UINT64_MAX;
  }
  if (bounded) {
    const std::uint64_t worker_bytes = std::max<std::uint64_t>(per_worker, 1);
    const std::uint64_t fixed = plan.pending_limit + worker_bytes;  // the committer's own buffers
    // The comparison keeps the unsigned subtraction from wrapping. With a budget of 4096 MiB, 512
    // MiB pending and 100 MiB per worker, (4096 - 612) / 100 allows 34 workers.
    workers = budget > fixed ? std::min(workers, (budget - fixed) / worker_bytes) : 0;
  }
  plan.workers = workers >= 2 ? static_cast<unsigned>(workers) : 0;
  return plan;
}

}  // namespace tessarca

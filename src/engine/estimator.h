#pragma once
// The size estimator: a cut-down coder that only counts roughly how many bytes
// a run of data would cost. One cell per bit (context: one earlier byte), an
// 11-bit probability scale, and instead of shifting out a settled byte it
// counts it and starts again from the full 24-bit interval. Its counts are
// only ever compared with each other, to decide whether a filter pays off.
//
// A counting pass is one long chain: every bit's interval waits for the one
// before, about seven cycles a bit. Two facts let a pass over a run of
// bytes be cut into stretches that are counted side by side and still give
// exactly the count of one pass:
// - The cells follow the data alone: what they hold at a byte depends only
//   on the bytes before it, never on the interval. So the cells at each
//   stretch's first byte can be had by passes that only adapt them, a few
//   times cheaper than counting, and those split by context byte: the
//   cells of one context never meet another's.
// - Each count starts the interval again from the full range. A stretch
//   counted from the full range at its first byte therefore follows the
//   true pass exactly from the first bit at which both settle: same cells,
//   same interval. The count of the stretch before it goes on into it until
//   that happens (a dozen bytes as a rule), then takes the rest of its count
//   from it.
// `CountStretch` is one stretch's share; `SplitTotal` puts the count
// together.

#include <atomic>
#include <cstdint>

#include "engine/adapt_table.h"
#include "engine/range_coder.h"

namespace tessarca {

// Aligned so that each context's 512 bytes fill whole cache lines: threads
// that adapt different contexts of one model never share a line.
struct alignas(64) EstimatorModel {
  // Index: context byte × 256 + node (1..255); only these 65,536 cells are
  // ever reached.
  ProbabilityCell cells[256 * 256];
};

struct EstimatorState {
  EstimatorModel model;
  std::uint32_t low = 0;
  std::uint32_t high = 0xFFFFFF;
  std::uint32_t estimated_bytes = 0;
};

// Every cell to one half and the full interval; the count is the caller's.
void StartEstimator(EstimatorState& estimator);
// Every cell of `model` to one half.
void StartCells(EstimatorModel& model);

// The interval and the count of a counting pass, held in locals by its loop.
struct EstimatorInterval {
  std::uint32_t low = 0;
  std::uint32_t high = 0xFFFFFF;
  std::uint32_t estimated_bytes = 0;
};

// One bit through `cell`; true when the interval settled, was counted and
// starts again from the full range.
[[gnu::always_inline]] inline bool EstimateBit(ProbabilityCell& cell, std::uint32_t bit, std::uint32_t& low,
                                               std::uint32_t& high, std::uint32_t& count) {
  const std::uint32_t mid = low + ((high - low) >> 11) * cell;
  // A 1 bit keeps the lower part; by conditional moves, as in the coder,
  // since the bits are the data's.
  std::uint32_t next_high = high;
  std::uint32_t next_low = mid + 1;
  SelectIfSet2(bit, next_high, mid, next_low, low);
  high = next_high;
  low = next_low;
  cell = kAdaptTable.next[cell].after[bit];
  if ((low ^ high) >= 0x10000) return false;
  ++count;
  low = 0;
  high = 0xFFFFFF;
  return true;
}

[[gnu::always_inline]] inline void EstimateByte(EstimatorModel& model, EstimatorInterval& interval,
                                                std::uint32_t value, std::uint8_t context) {
  ProbabilityCell* cells = model.cells + std::uint32_t{context} * 256;
  std::uint32_t low = interval.low;
  std::uint32_t high = interval.high;
  std::uint32_t count = interval.estimated_bytes;
  std::uint32_t node = 1;
#pragma GCC unroll 8
  for (int i = 7; i >= 0; --i) {
    const std::uint32_t bit = (value >> i) & 1;
    EstimateBit(cells[node], bit, low, high, count);
    node = 2 * node + bit;
  }
  interval.low = low;
  interval.high = high;
  interval.estimated_bytes = count;
}

inline void EstimateByte(EstimatorState& estimator, std::uint32_t value, std::uint8_t context) {
  EstimatorInterval interval{estimator.low, estimator.high, estimator.estimated_bytes};
  EstimateByte(estimator.model, interval, value, context);
  estimator.low = interval.low;
  estimator.high = interval.high;
  estimator.estimated_bytes = interval.estimated_bytes;
}

// --- Runs of bytes, each counted with the byte three before it as context ---
//
// The form the filter trial counts. `data[begin - 3]` must exist. A bit is
// numbered 8 × byte + step, step 0 being the byte's most significant bit.

// Counts data[begin, end) into `interval`; stops once the count reaches
// `limit`, since a caller that only compares the count with `limit` needs
// no more. Returns the number of the byte it stopped in, or `end`.
std::uint32_t CountRun(EstimatorModel& model, EstimatorInterval& interval, const std::uint8_t* data,
                       std::uint32_t begin, std::uint32_t end, std::uint32_t limit = UINT32_MAX);

// How many of a stretch's first resets it keeps for the stretch before it
// to meet: far more than a meeting takes.
inline constexpr std::uint32_t kResetLogSize = 4096;
// The most stretches one count is cut into.
inline constexpr unsigned kMostStretches = 8;
inline constexpr unsigned kNoStretch = kMostStretches;

struct CountingStretch {
  // Set before the count: data[begin, end), counted with `model`.
  EstimatorModel* model = nullptr;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  // The bits at which this stretch's own count settled, in order, from its
  // first: all of them up to the last entry, or up to `end` when fewer
  // than kResetLogSize. Readable by the stretch before once `logged_ready`.
  std::uint32_t resets[kResetLogSize];
  std::uint32_t logged = 0;
  std::atomic<bool> logged_ready{false};
  // The results: the resets counted from `begin` up to the bit where this
  // count met stretch `met` (that bit included), whose count has `met_prefix`
  // resets up to that bit; or, with `met` kNoStretch, up to the end of the
  // run.
  std::uint32_t count = 0;
  unsigned met = kNoStretch;
  std::uint32_t met_prefix = 0;
};

// One count of data[3, length) cut into `stretch_count` stretches.
struct SplitCount {
  CountingStretch stretches[kMostStretches];
  unsigned stretch_count = 0;
  // advanced[j]: how many of the stretches 1 .. stretch_count - 1 have
  // brought their share of the contexts of stretch j's cells up to its
  // first byte. Each of them adapts the contexts c with
  // c mod (stretch_count - 1) = its number - 1, for every stretch.
  std::atomic<unsigned> advanced[kMostStretches];
};

// Cuts data[3, length) into `stretches` (1..kMostStretches) stretches with
// the models `models`, so that stretches counted side by side finish
// together: the first starts at once, the others after their share of
// adapting cells, so the first is longer. `length` must exceed 3 by at
// least `stretches`.
void PlanStretches(SplitCount& split, EstimatorModel* const* models, unsigned stretches, std::uint32_t length);

// Counts stretch `index` of `split` over `data`. The stretches must be
// counted at once, each on a thread of its own: every stretch but the
// first adapts cells for all the others, then waits until its own cells are
// complete, and each waits for the log of the stretch after it.
void CountStretch(SplitCount& split, unsigned index, const std::uint8_t* data);

// The count of the whole run once every stretch has been counted: the same
// as one pass of CountRun over data[3, length) from fresh cells.
std::uint32_t SplitTotal(const SplitCount& split);

}  // namespace tessarca

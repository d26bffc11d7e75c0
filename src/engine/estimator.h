#pragma once
// The size estimator: a cut-down coder that only counts roughly how many bytes
// a run of data would cost. One cell per bit (context: one earlier byte), an
// 11-bit probability scale, and instead of shifting out a settled byte it
// counts it and starts again from the full 24-bit interval. Its counts are
// only ever compared with each other, to decide whether a filter pays off.

#include <cstdint>

#include "engine/adapt_table.h"
#include "engine/range_coder.h"

namespace tessarca {

struct EstimatorModel {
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

// The interval and the count of a counting pass, held in locals by its loop.
struct EstimatorInterval {
  std::uint32_t low = 0;
  std::uint32_t high = 0xFFFFFF;
  std::uint32_t estimated_bytes = 0;
};

[[gnu::always_inline]] inline void EstimateByte(EstimatorModel& model, EstimatorInterval& interval,
                                                std::uint32_t value, std::uint8_t context) {
  ProbabilityCell* cells = model.cells + std::uint32_t{context} * 256;
  std::uint32_t low = interval.low;
  std::uint32_t high = interval.high;
  std::uint32_t node = 1;
#pragma GCC unroll 8
  for (int i = 7; i >= 0; --i) {
    const std::uint32_t bit = (value >> i) & 1;
    ProbabilityCell& cell = cells[node];
    const std::uint32_t mid = low + ((high - low) >> 11) * cell;
    // A 1 bit keeps the lower part; by conditional moves, as in the coder,
    // since the bits are the data's.
    std::uint32_t next_high = high;
    std::uint32_t next_low = mid + 1;
    SelectIfSet2(bit, next_high, mid, next_low, low);
    high = next_high;
    low = next_low;
    cell = kAdaptTable.next[cell].after[bit];
    node = 2 * node + bit;
    if ((low ^ high) < 0x10000) {
      ++interval.estimated_bytes;
      low = 0;
      high = 0xFFFFFF;
    }
  }
  interval.low = low;
  interval.high = high;
}

inline void EstimateByte(EstimatorState& estimator, std::uint32_t value, std::uint8_t context) {
  EstimatorInterval interval{estimator.low, estimator.high, estimator.estimated_bytes};
  EstimateByte(estimator.model, interval, value, context);
  estimator.low = interval.low;
  estimator.high = interval.high;
  estimator.estimated_bytes = interval.estimated_bytes;
}

}  // namespace tessarca

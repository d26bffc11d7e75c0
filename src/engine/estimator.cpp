#include "engine/estimator.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tessarca {

namespace {

// Counts data[begin, end), calling `on_reset(bit, count)` each time the
// interval settles; stops after the byte in which it returned true.
// Returns the number of that byte, or `end`.
template <typename OnReset>
[[gnu::always_inline]] inline std::uint32_t CountRunWith(EstimatorModel& model, EstimatorInterval& interval,
                                                         const std::uint8_t* data, std::uint32_t begin,
                                                         std::uint32_t end, OnReset on_reset) {
  std::uint32_t low = interval.low;
  std::uint32_t high = interval.high;
  std::uint32_t count = interval.estimated_bytes;
  std::uint32_t i = begin;
  for (; i < end; ++i) {
    ProbabilityCell* cells = model.cells + std::uint32_t{data[i - 3]} * 256;
    const std::uint32_t value = data[i];
    std::uint32_t node = 1;
    bool stop = false;
#pragma GCC unroll 8
    for (std::uint32_t step = 0; step < 8; ++step) {
      const std::uint32_t bit = (value >> (7 - step)) & 1;
      if (EstimateBit(cells[node], bit, low, high, count)) stop |= on_reset(8 * i + step, count);
      node = 2 * node + bit;
    }
    if (stop) break;
  }
  interval.low = low;
  interval.high = high;
  interval.estimated_bytes = count;
  return i;
}

// Bytes a stretch counts between looks at whether its log is full.
constexpr std::uint32_t kLogChunk = 4096;

// What counting a stretch costs per byte against bringing cells up past
// it: a counting pass is a chain of dependent steps, an adapting pass only
// loads and stores. Measured on photographs, audio, text and code: 0.3 to
// 0.45; an error here only makes the stretches finish a little apart.
constexpr double kAdvanceShare = 0.375;

}  // namespace

void StartCells(EstimatorModel& model) { std::fill(std::begin(model.cells), std::end(model.cells), kCellReset); }

void StartEstimator(EstimatorState& estimator) {
  StartCells(estimator.model);
  estimator.low = 0;
  estimator.high = 0xFFFFFF;
}

std::uint32_t CountRun(EstimatorModel& model, EstimatorInterval& interval, const std::uint8_t* data,
                       std::uint32_t begin, std::uint32_t end, std::uint32_t limit) {
  if (limit == UINT32_MAX) {
    return CountRunWith(model, interval, data, begin, end, [](std::uint32_t, std::uint32_t) { return false; });
  }
  return CountRunWith(model, interval, data, begin, end,
                      [limit](std::uint32_t, std::uint32_t count) { return count >= limit; });
}

void AdvanceCells(EstimatorModel& model, const std::uint8_t* data, std::uint32_t begin, std::uint32_t end) {
  for (std::uint32_t i = begin; i < end; ++i) {
    ProbabilityCell* cells = model.cells + std::uint32_t{data[i - 3]} * 256;
    const std::uint32_t value = data[i];
    std::uint32_t node = 1;
#pragma GCC unroll 8
    for (int step = 7; step >= 0; --step) {
      const std::uint32_t bit = (value >> step) & 1;
      cells[node] = kAdaptTable.next[cells[node]].after[bit];
      node = 2 * node + bit;
    }
  }
}

void PlanStretches(SplitCount& split, EstimatorModel* const* models, unsigned stretches, std::uint32_t length) {
  // Stretch j starts after x_j of the run's L bytes and finishes when its
  // advance over x_j and its count of x_{j+1} - x_j are done. All finish
  // together when x_{j+1} = x_j (1 - a) + F for the advance share a, which
  // gives x_j = L (1 - (1 - a)^j) / (1 - (1 - a)^n).
  const std::uint32_t bytes = length - 3;
  const double whole = 1.0 - std::pow(1.0 - kAdvanceShare, stretches);
  split.stretch_count = stretches;
  std::uint32_t begin = 3;
  for (unsigned j = 0; j < stretches; ++j) {
    CountingStretch& s = split.stretches[j];
    const double share = (1.0 - std::pow(1.0 - kAdvanceShare, j + 1)) / whole;
    const std::uint32_t end =
        j + 1 == stretches ? length
                           : std::clamp<std::uint32_t>(3 + static_cast<std::uint32_t>(share * bytes), begin + 1,
                                                       length - (stretches - j - 1));
    s.model = models[j];
    s.begin = begin;
    s.end = end;
    s.logged = 0;
    s.logged_ready.store(false, std::memory_order_relaxed);
    s.count = 0;
    s.met = kNoStretch;
    s.met_prefix = 0;
    begin = end;
  }
}

void CountStretch(SplitCount& split, unsigned index, const std::uint8_t* data) {
  CountingStretch& s = split.stretches[index];
  EstimatorModel& model = *s.model;
  StartCells(model);
  AdvanceCells(model, data, 3, s.begin);

  // The stretch's own count from the full range, logging its first resets
  // for the stretch before it, which shows them as soon as the log is full.
  EstimatorInterval interval;
  std::uint32_t logged = 0;
  std::uint32_t* resets = s.resets;
  std::uint32_t at = s.begin;
  while (at < s.end && logged < kResetLogSize) {
    const std::uint32_t stop = at + std::min(s.end - at, kLogChunk);
    CountRunWith(model, interval, data, at, stop, [&logged, resets](std::uint32_t bit, std::uint32_t) {
      if (logged < kResetLogSize) resets[logged++] = bit;
      return false;
    });
    at = stop;
  }
  s.logged = logged;
  s.logged_ready.store(true, std::memory_order_release);
  CountRun(model, interval, data, at, s.end);

  // On into the stretches after, until this count settles at a bit where
  // theirs settles too: from there on the two are the same count.
  for (unsigned m = index + 1; m < split.stretch_count; ++m) {
    const CountingStretch& next = split.stretches[m];
    while (!next.logged_ready.load(std::memory_order_acquire)) std::this_thread::yield();
    const std::uint32_t* theirs = next.resets;
    const std::uint32_t their_logged = next.logged;
    std::uint32_t cursor = 0;
    bool met = false;
    std::uint32_t met_count = 0;
    CountRunWith(model, interval, data, next.begin, next.end, [&](std::uint32_t bit, std::uint32_t count) {
      if (met) return true;  // a later reset of the byte it met in
      while (cursor < their_logged && theirs[cursor] < bit) ++cursor;
      if (cursor == their_logged || theirs[cursor] != bit) return false;
      met = true;
      met_count = count;
      return true;
    });
    if (met) {
      s.count = met_count;
      s.met = m;
      s.met_prefix = cursor + 1;
      return;
    }
  }
  s.count = interval.estimated_bytes;
  s.met = kNoStretch;
}

std::uint32_t SplitTotal(const SplitCount& split) {
  std::uint32_t total = split.stretches[0].count;
  unsigned j = 0;
  while (split.stretches[j].met != kNoStretch) {
    const unsigned m = split.stretches[j].met;
    total += split.stretches[m].count - split.stretches[j].met_prefix;
    j = m;
  }
  return total;
}

}  // namespace tessarca

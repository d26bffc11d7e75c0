#include "engine/estimator.h"

#include <algorithm>
#include <thread>

namespace tessarca {

namespace {

// EstimateBit on the interval held as its low end and width (high - low):
// the same values, but the chain from one bit to the next is the width
// alone (shift, multiplication, subtraction, conditional move); the low end
// only feeds the test for settling, which is predicted.
[[gnu::always_inline]] inline bool EstimateBitInRange(ProbabilityCell& cell, std::uint32_t bit, std::uint32_t& low,
                                                      std::uint32_t& range, std::uint32_t& count) {
  const std::uint32_t part = (range >> 11) * cell;  // mid - low
  // A 1 bit keeps [low, mid], a 0 bit (mid, high].
  std::uint32_t next_range = range - 1 - part;
  std::uint32_t next_low = low + part + 1;
  SelectIfSet2(bit, next_range, part, next_low, low);
  range = next_range;
  low = next_low;
  cell = kAdaptTable.next[cell].after[bit];
  if ((low ^ (low + range)) >= 0x10000) return false;
  ++count;
  low = 0;
  range = 0xFFFFFF;
  return true;
}

// Counts data[begin, end), calling `on_reset(bit, count)` each time the
// interval settles; stops after the byte in which it returned true.
// Returns the number of that byte, or `end`.
template <typename OnReset>
[[gnu::always_inline]] inline std::uint32_t CountRunWith(EstimatorModel& model, EstimatorInterval& interval,
                                                         const std::uint8_t* data, std::uint32_t begin,
                                                         std::uint32_t end, OnReset on_reset) {
  std::uint32_t low = interval.low;
  std::uint32_t range = interval.high - interval.low;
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
      if (EstimateBitInRange(cells[node], bit, low, range, count)) stop |= on_reset(8 * i + step, count);
      node = 2 * node + bit;
    }
    if (stop) break;
  }
  interval.low = low;
  interval.high = low + range;
  interval.estimated_bytes = count;
  return i;
}

// Bytes a stretch counts between looks at whether its log is full.
constexpr std::uint32_t kLogChunk = 4096;

// Bytes whose positions an adapting pass picks out at a time.
constexpr std::uint32_t kAdvanceChunk = 4096;

// Adapts the cells of the contexts that `chosen` marks (one byte per
// context value, 0 or 1) as counting data[begin, end) would, without
// counting. The positions with a chosen context are picked out first, a
// chunk at a time and without branches, so that the adapting loop takes no
// branch on the data.
void AdvanceCells(EstimatorModel& model, const std::uint8_t* data, std::uint32_t begin, std::uint32_t end,
                  const std::uint8_t* chosen) {
  std::uint32_t picked[kAdvanceChunk];
  for (std::uint32_t at = begin; at < end;) {
    const std::uint32_t stop = at + std::min(end - at, kAdvanceChunk);
    std::uint32_t count = 0;
    for (std::uint32_t i = at; i < stop; ++i) {
      picked[count] = i;
      count += chosen[data[i - 3]];
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t i = picked[k];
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
    at = stop;
  }
}

// Stretch `index`'s share of adapting: its contexts, in every later
// stretch's cells. Each stretch's rows are copied on to the next before
// the stretch is told they are ready, since its count then changes them.
void AdvanceShare(SplitCount& split, unsigned index, const std::uint8_t* data) {
  const unsigned sharers = split.stretch_count - 1;
  std::uint8_t chosen[256];
  for (unsigned c = 0; c < 256; ++c) chosen[c] = c % sharers == index - 1;
  auto rows = [&chosen](EstimatorModel& model, auto&& row) {
    for (unsigned c = 0; c < 256; ++c) {
      if (chosen[c]) row(model.cells + c * 256);
    }
  };
  rows(*split.stretches[1].model,
       [](ProbabilityCell* row) { std::fill(row, row + 256, kCellReset); });
  for (unsigned j = 1; j < split.stretch_count; ++j) {
    EstimatorModel& model = *split.stretches[j].model;
    AdvanceCells(model, data, split.stretches[j - 1].begin, split.stretches[j].begin, chosen);
    if (j + 1 < split.stretch_count) {
      ProbabilityCell* next = split.stretches[j + 1].model->cells;
      rows(model, [&model, next](ProbabilityCell* row) { std::copy(row, row + 256, next + (row - model.cells)); });
    }
    split.advanced[j].fetch_add(1, std::memory_order_release);
  }
}

// What adapting cells costs per byte against counting: a counting pass is
// a chain of dependent steps, an adapting pass only loads and stores.
// Measured on photographs, audio, text and code: 0.3 to 0.45, of which the
// sharers split kAdvanceShare; kAdvanceScan each pays whole, since it still
// reads every byte to pick out its contexts (with six sharers side by side,
// one sharer's pass came to 0.12 of a count, not 0.4 / 6). An error here
// only makes the stretches finish a little apart.
constexpr double kAdvanceShare = 0.36;
constexpr double kAdvanceScan = 0.06;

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

void PlanStretches(SplitCount& split, EstimatorModel* const* models, unsigned stretches, std::uint32_t length) {
  // In units of one whole count: the first stretch takes f0 of the run and
  // the others f each, f0 + (n - 1) f = 1. The others start once their
  // share of adapting, w (1 - f) with w = scan + share / (n - 1), is done;
  // all finish together when f0 = w (1 - f) + f.
  const std::uint32_t bytes = length - 3;
  const double sharers = stretches > 1 ? stretches - 1 : 1;
  const double wait = kAdvanceScan + kAdvanceShare / sharers;
  const double each = stretches > 1 ? (1.0 - wait) / (stretches - wait) : 1.0;
  const double first = 1.0 - (stretches - 1) * each;
  split.stretch_count = stretches;
  std::uint32_t begin = 3;
  for (unsigned j = 0; j < stretches; ++j) {
    CountingStretch& s = split.stretches[j];
    const double share = first + j * each;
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
    split.advanced[j].store(0, std::memory_order_relaxed);
    begin = end;
  }
}

void CountStretch(SplitCount& split, unsigned index, const std::uint8_t* data) {
  CountingStretch& s = split.stretches[index];
  EstimatorModel& model = *s.model;
  if (index == 0) {
    StartCells(model);
  } else {
    AdvanceShare(split, index, data);
    while (split.advanced[index].load(std::memory_order_acquire) < split.stretch_count - 1) {
      std::this_thread::yield();
    }
  }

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

#pragma once
// Probability cells and their adaptation.
//
// A cell holds the probability that the next bit coded with it is a 1, in
// units of 1/2048. After every bit the cell moves towards the bit by a step
// that depends on how far it is from one half: quickly near the extremes,
// slowly around 1024. The steps are precomputed for every cell value 0..2048,
// so the coder never divides.

#include <array>
#include <cstdint>

namespace tessarca {

using ProbabilityCell = std::uint16_t;

inline constexpr ProbabilityCell kCellReset = 1024;
inline constexpr unsigned kProbabilityOne = 2048;

// after[0]: the value after a 0 bit; after[1]: after a 1 bit. Indexed by the
// bit itself so that the coder needs no branch to adapt.
struct AdaptPair {
  std::uint16_t after[2];
};

// The next value of a cell after a 0 and after a 1, for every value 0..2048.
struct AdaptTable {
  std::array<AdaptPair, kProbabilityOne + 1> next;
};

// The adaptation rate c(p) of the lower half; the upper half mirrors it.
// Band ends are inclusive upper bounds of p.
constexpr unsigned AdaptRate(unsigned p) {
  if (p > 1027) p = kProbabilityOne - p;
  constexpr unsigned kBandEnd[] = {34,  124, 184, 256, 404, 512,  640,
                                   768, 832, 896, 928, 960, 976,  992,
                                   1000, 1008, 1012, 1016, 1018, 1020, 1027};
  unsigned rate = 8;
  for (unsigned end : kBandEnd) {
    if (p <= end) return rate;
    ++rate;
  }
  return rate;
}

constexpr AdaptTable BuildAdaptTable() {
  AdaptTable table{};
  for (unsigned p = 0; p <= kProbabilityOne; ++p) {
    const unsigned rate = AdaptRate(p);
    table.next[p].after[0] = static_cast<std::uint16_t>(p - p / rate);
    table.next[p].after[1] = static_cast<std::uint16_t>(p + (kProbabilityOne - p) / rate);
  }
  return table;
}

inline constexpr AdaptTable kAdaptTable = BuildAdaptTable();

// The same steps for a decoder that holds its bit as a mask (0 after a 0 bit,
// all ones after a 1 bit, as the comparison's borrow gives it): the pair of
// each value is stored the other way round, so that `MaskedAdaptRow(mask)`
// is one address, shared by both cells of the bit, and a cell's next value
// is row[2 × p]. That saves the decoder an instruction per cell over
// turning the mask into a bit first.
struct MaskedAdaptTable {
  std::array<std::uint16_t, 2 * (kProbabilityOne + 1)> next;  // [2p]: after a 1; [2p + 1]: after a 0
};

constexpr MaskedAdaptTable BuildMaskedAdaptTable() {
  MaskedAdaptTable table{};
  for (unsigned p = 0; p <= kProbabilityOne; ++p) {
    table.next[2 * p] = kAdaptTable.next[p].after[1];
    table.next[2 * p + 1] = kAdaptTable.next[p].after[0];
  }
  return table;
}

inline constexpr MaskedAdaptTable kMaskedAdaptTable = BuildMaskedAdaptTable();

// The row of next values for a bit given as a mask: row[2 × p] is the next
// value of p. `mask` is 0 or all ones.
inline const std::uint16_t* MaskedAdaptRow(std::uintptr_t mask) {
  return kMaskedAdaptTable.next.data() + 1 + static_cast<std::intptr_t>(mask);
}

static_assert(kAdaptTable.next[1024].after[0] == 988);
static_assert(kAdaptTable.next[1024].after[1] == 1060);
static_assert(kAdaptTable.next[2048].after[0] == 1792);

}  // namespace tessarca

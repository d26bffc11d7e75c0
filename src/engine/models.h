#pragma once
// The three model tables and the context registers that select cells in them.
//
// Each table is 257 blocks of 512 cells. A context register holds a byte
// value times 512; cells 0..255 of a block serve the first kind of context
// (`PrimaryContext`, `LengthContextFar`), cells 256..511 the second kind.
// Only the first 256 blocks are ever indexed; the 257th exists so that the
// table has the shape the format describes and is reset with the rest.

#include <cstdint>

#include "engine/adapt_table.h"

namespace tessarca {

inline constexpr std::uint32_t kModelBlockCells = 512;
inline constexpr std::uint32_t kModelCells = 257 * kModelBlockCells;

struct ModelTable {
  ProbabilityCell cells[kModelCells];
};
using LiteralModel = ModelTable;
using LengthModel = ModelTable;
using SlotModel = ModelTable;

struct Models {
  LiteralModel literal;  // node 0: token flag; nodes 1..255: literal tree
  LengthModel length;    // match length code
  SlotModel slot;        // method-1 slot index
};

// Sets every cell of the three tables to one half.
void ResetModels(Models& models);

// The registers that the drivers set before each coding operation. They keep
// their values until set again, so a literal coded without setting them
// reuses whatever the previous token left.
struct ContextRegisters {
  std::uint32_t primary_context = 0;      // byte × 512
  std::uint32_t secondary_context = 0;    // byte × 512 + 256, or 0 at stream start
  std::uint32_t length_context_near = 0;  // byte × 512; the model adds 256
  std::uint32_t length_context_far = 0;   // byte × 512
  std::uint32_t tree_node = 0;            // node of the last tree operation
};

inline constexpr std::uint32_t PrimaryContextOf(std::uint8_t byte) {
  return std::uint32_t{byte} * kModelBlockCells;
}
inline constexpr std::uint32_t SecondaryContextOf(std::uint8_t byte) {
  return std::uint32_t{byte} * kModelBlockCells + 256;
}

}  // namespace tessarca

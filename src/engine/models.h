#pragma once
// The three model tables and the context registers that select cells in them.
//
// Each table is 257 blocks of 512 cells. A context register holds a byte
// value times 512; cells 0..255 of a block serve the first kind of context
// (`PrimaryContext`, `LengthContextFar`), cells 256..511 the second kind.
// Only the first 256 blocks are ever indexed; the 257th exists so that the
// table has the shape the format describes and is reset with the rest.
//
// Lazy reset. A stream of a small file touches a few dozen of the 514
// half-blocks (256 cells each) of a table, yet the three tables hold 790 KB
// that a full reset rewrites for every file. So each coding operation marks
// the half-blocks its context registers select (one byte store per register,
// the node never leaves the half that the register names), and ResetModels
// rewrites only the marked ones: a half-block that nothing selected since the
// last reset still holds 1024 in every cell. The first reset is complete.

#include <cstdint>

#include "engine/adapt_table.h"

namespace tessarca {

inline constexpr std::uint32_t kModelBlockCells = 512;
inline constexpr std::uint32_t kModelCells = 257 * kModelBlockCells;

inline constexpr std::uint32_t kHalfBlockCells = 256;
inline constexpr std::uint32_t kHalfBlocks = kModelCells / kHalfBlockCells;  // 514

struct ModelTable {
  // On whole cache lines, so that a half-block (what one context selects)
  // fills eight lines instead of touching nine: 2-3% on planar coding and
  // decoding, whose literals all but fill their half-blocks.
  alignas(64) ProbabilityCell cells[kModelCells];
  // 1: a register selected the half-block since the last reset. Indexed by
  // context register >> 8.
  std::uint8_t touched[kHalfBlocks];
  bool all_touched = true;  // the cells hold nothing known: reset them all
};

// Records that `context` (a context register, or a register plus 256) selects
// cells of `table`; every cell read through it lies in the same half-block.
inline void MarkContext(ModelTable& table, std::uint32_t context) {
  table.touched[context / kHalfBlockCells] = 1;
}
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

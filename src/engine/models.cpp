/*
 * Refills the model tables with their starting probability, using the touched marks to skip
 * unselected half-blocks, then clears those marks.
 */
#include "engine/models.h"

#include <algorithm>

namespace tessarca {

namespace {

void ResetTable(ModelTable& table) {
  if (table.all_touched) {
    std::fill(std::begin(table.cells), std::end(table.cells), kCellReset);
    table.all_touched = false;
  } else {
    for (std::uint32_t half = 0; half < kHalfBlocks; ++half) {
      if (table.touched[half] == 0) continue;
      // Half 3, for example, starts at cell 768, the upper half of block 1.
      ProbabilityCell* cells = table.cells + half * kHalfBlockCells;
      std::fill(cells, cells + kHalfBlockCells, kCellReset);
    }
  }
  // Needed after a full reset too: `touched` has no initialiser, so its marks mean nothing before
  // this.
  std::fill(std::begin(table.touched), std::end(table.touched), std::uint8_t{0});
}

}  // namespace

void ResetModels(Models& models) {
  ResetTable(models.literal);
  ResetTable(models.length);
  ResetTable(models.slot);
}

}  // namespace tessarca

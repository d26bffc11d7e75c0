#include "engine/models.h"

#include <algorithm>

namespace tessarca {

void ResetModels(Models& models) {
  std::fill(std::begin(models.literal.cells), std::end(models.literal.cells), kCellReset);
  std::fill(std::begin(models.length.cells), std::end(models.length.cells), kCellReset);
  std::fill(std::begin(models.slot.cells), std::end(models.slot.cells), kCellReset);
}

}  // namespace tessarca

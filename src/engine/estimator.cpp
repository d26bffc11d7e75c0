#include "engine/estimator.h"

#include <algorithm>

namespace tessarca {

void StartEstimator(EstimatorState& estimator) {
  std::fill(std::begin(estimator.model.cells), std::end(estimator.model.cells), kCellReset);
  estimator.low = 0;
  estimator.high = 0xFFFFFF;
}

}  // namespace tessarca

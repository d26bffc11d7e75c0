#include "codec/block_filter.h"

#include "codec/delta_filter.h"

namespace tessarca {

void FilterBlock(const CodingParameters& params, std::uint8_t* window, std::uint32_t start, std::uint32_t n,
                 TransformDirection direction) {
  if (params.filter != BlockFilter::kDelta) {
    CallJumpTransform(window + start, n, direction);
  } else if (direction == TransformDirection::kEncode) {
    DeltaEncode(window, start, n, params.channels, params.element_size);
  } else {
    DeltaDecode(window, start, n, params.channels, params.element_size);
  }
}

}  // namespace tessarca

/*
 * Picks a block's filter from its coding parameters, either in place over the window or piecewise
 * into a caller's buffer, with a cursor carrying progress between calls.
 */
#include "codec/block_filter.h"

#include <algorithm>
#include <cstring>

namespace tessarca {

void FilterBlock(const CodingParameters& params, std::uint8_t* window, std::uint32_t start, std::uint32_t n,
                 TransformDirection direction) {
  if (params.filter != BlockFilter::kDelta) {
    // The block's own start is passed, so operands are converted relative to the block, not the
    // window.
    CallJumpTransform(window + start, n, direction);
  } else if (direction == TransformDirection::kEncode) {
    DeltaEncode(window, start, n, params.channels, params.element_size);
  } else {
    DeltaDecode(window, start, n, params.channels, params.element_size);
  }
}

std::uint32_t UnfilterInto(const CodingParameters& params, const std::uint8_t* block, std::uint32_t n,
                           std::uint32_t ready, UnfilterCursor& cursor, std::uint8_t* out, std::uint32_t capacity) {
  const std::uint32_t from = cursor.done;
  if (ready <= from) return 0;
  // With from 0, capacity 10 and n 100, limit is 10, so call/jump decoding may stop anywhere from
  // 6 to 10.
  const std::uint32_t limit = ready - from > capacity ? from + capacity : ready;
  // Must come first: the call/jump decoder writes only converted operands into out. Copied bytes
  // past final_end are copied again next call.
  std::memcpy(out, block + from, limit - from);
  const std::uint32_t final_end =
      params.filter != BlockFilter::kDelta
          ? CallJumpDecodeInto(block, n, from, limit, out)
          : DeltaDecodeInto(block, n, from, limit, params.channels, params.element_size, cursor.delta, out);
  cursor.done = final_end;
  return final_end - from;
}

}  // namespace tessarca

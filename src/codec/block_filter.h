#pragma once
// The filter step of a block, one call for both directions so that the
// compressor and the decoder cannot part ways on which filter a block gets:
// the delta filter when the parameters name it, the call/jump transform for
// every other stored value.

#include <cstdint>

#include "codec/call_jump.h"
#include "codec/coding_parameters.h"

namespace tessarca {

// Filters window[start .. start + n) in place (kEncode), or undoes that
// (kDecode).
void FilterBlock(const CodingParameters& params, std::uint8_t* window, std::uint32_t start, std::uint32_t n,
                 TransformDirection direction);

}  // namespace tessarca

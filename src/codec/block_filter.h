#pragma once
// The filter step of a block, one call for both directions so that the
// compressor and the decoder cannot part ways on which filter a block gets:
// the delta filter when the parameters name it, the call/jump transform for
// every other stored value.

#include <cstdint>

#include "codec/call_jump.h"
#include "codec/coding_parameters.h"
#include "codec/delta_filter.h"

namespace tessarca {

// Filters window[start .. start + n) in place (kEncode), or undoes that
// (kDecode).
void FilterBlock(const CodingParameters& params, std::uint8_t* window, std::uint32_t start, std::uint32_t n,
                 TransformDirection direction);

// Undoing a block's filter while the block is decoded: the bytes become
// final from the front, and each call hands on a copy of the next ones with
// the filter undone, so that the window keeps the coded form that later
// blocks and files read. Zero state starts a block.
struct UnfilterCursor {
  std::uint32_t done = 0;  // block bytes handed on
  DeltaCursor delta;
};

// Copies block[done ..) up to `ready` (the end of the final bytes, n at the
// block's end), at most `capacity` bytes, into `out` with the filter undone,
// as far as the bytes up to `ready` allow: before the end, up to four bytes
// wait for what follows them. Returns the bytes of `out` handed on (0 when
// none can be yet) and advances `cursor.done` by them. The calls of a block
// give, together, what FilterBlock(kDecode) makes of it.
std::uint32_t UnfilterInto(const CodingParameters& params, const std::uint8_t* block, std::uint32_t n,
                           std::uint32_t ready, UnfilterCursor& cursor, std::uint8_t* out, std::uint32_t capacity);

}  // namespace tessarca

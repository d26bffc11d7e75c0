#pragma once
// File classification. Before a file is coded, its first bytes decide how:
// LZ tokens or planar context coding (images, audio), a two- or three-byte
// context hash, which bytes serve as contexts, and whether the delta filter
// runs over every block. For the image and audio layouts it recognises, a
// trial estimates the head's cost with and without the filter and keeps the
// filter only when it helps. Every choice lands in the entry header, so the
// decoder needs none of this.

#include <cstdint>

#include "engine/byte_io.h"
#include "engine/estimator.h"
#include "codec/coding_parameters.h"

namespace tessarca {

inline constexpr std::uint32_t kHeadSize = 1u << 20;  // HeadBuffer
inline constexpr std::uint32_t kSampleSize = 131072;

// Sets `row_width` from the decimal text after a portable-anymap signature:
// from offset 3, bytes 0 and '#' are skipped, then a C "%d" conversion is
// read (white space, an optional sign, digits; the value wraps modulo 2^32).
// Without digits there, `row_width` keeps its value. `head` must hold a zero
// byte at `head_limit`.
void ParseImageWidth(CodingParameters& params, const std::uint8_t* head, std::uint32_t head_limit);

// Classifies a file from `head` (its first `head_length` bytes, followed by
// zeros up to kHeadSize + 1 bytes): sets the file's share of `params`, that
// is everything but `match_keys`, `buffer_size` and `method`. The trial
// filters the head in place and then reads it again from `input`, which
// stands at the file's start and is left there.
//
// `trial`, when given, lets the filter trial copy the head to `trial->bytes`
// (room for head_length bytes) and count both forms side by side with a
// second estimator: the two counting chains overlap and the head is neither
// filtered in place nor read again. The result is the same.
struct TrialScratch {
  std::uint8_t* bytes = nullptr;
  EstimatorState* second = nullptr;
};
void ClassifyFile(CodingParameters& params, std::uint8_t* head, std::uint32_t head_length,
                  std::uint64_t uncompressed_size, EstimatorState& estimator,
                  const ByteSource& input, const TrialScratch* trial = nullptr);

}  // namespace tessarca

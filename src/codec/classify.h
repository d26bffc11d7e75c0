#pragma once
// File classification. Before a file is coded, its first bytes decide how:
// LZ tokens or planar context coding (images, audio), a two- or three-byte
// context hash, which bytes serve as contexts, and whether the delta filter
// runs over every block. For the image and audio layouts it recognises, a
// trial estimates the head's cost with and without the filter and keeps the
// filter only when it helps. Every choice lands in the entry header, so the
// decoder needs none of this.

#include <cstdint>
#include <memory>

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
// (room for head_length bytes) and count the filtered copy with a second
// estimator: the head is neither filtered in place nor read again. With
// `threads` above 1 and a `space`, the two counts run side by side on that
// many threads, each cut into stretches when there are threads enough. The
// result is the same.
struct TrialSpace {
  SplitCount counts[2];  // the head's and the filtered copy's
  // The stretches' cells beyond the two estimators': kMostStretches - 1 for
  // each count, obtained on the first trial that needs them.
  std::unique_ptr<EstimatorModel[]> models;
};
struct TrialScratch {
  std::uint8_t* bytes = nullptr;
  EstimatorState* second = nullptr;
  unsigned threads = 1;
  TrialSpace* space = nullptr;
};
// Whether ClassifyFile runs the filter trial on this head.
bool RunsFilterTrial(const std::uint8_t* head);

// The first bytes of a head that decide whether the trial runs, and, for a
// head on which it does not, every field that classification carries: no
// rule reads past them for those. (The hash order reads a larger sample,
// but it is not carried.)
inline constexpr std::uint32_t kSignatureBytes = 64;

void ClassifyFile(CodingParameters& params, std::uint8_t* head, std::uint32_t head_length,
                  std::uint64_t uncompressed_size, EstimatorState& estimator,
                  const ByteSource& input, const TrialScratch* trial = nullptr);

// Sets the fields that classification carries from file to file
// (`channels`, `element_size`, `row_width`) as ClassifyFile would, running
// the filter trial only when its verdict changes them; the other fields of
// the file's share are then left as the trial's loss would set them, but
// for a head on which no trial runs, which keeps the hash order it came
// with: of such a head only the first kSignatureBytes need be read. Returns
// true when the trial ran: `params` is then ClassifyFile's whole result.
// Arguments as for ClassifyFile.
bool ClassifyCarriedFields(CodingParameters& params, std::uint8_t* head, std::uint32_t head_length,
                           std::uint64_t uncompressed_size, EstimatorState& estimator, const ByteSource& input);

}  // namespace tessarca

#pragma once
// The compression driver: one file in, one coded stream out.
//
// A file is read block by block into `window` (at `window_position`, which
// only grows in solid mode), each block is filtered in place (delta filter or
// call/jump transform), its first 64 bytes are coded as plain literals, and
// the rest either as LZ tokens chosen by a parse over the match finder or,
// for sampled data, as literals in planar channel order. The decoder mirrors
// every step, so the window, the tables and the contexts are the same on both
// sides at every token.
//
// Parses: method 0 is greedy with the single candidate of `FindDirectMatch`,
// one table lookup per token. Method 1 takes the longest match of the bucket
// and weighs it against a literal followed by what starts one or two bytes
// later; deep parsing (-m2) also weighs every shorter prefix of the match.
//
// Memory is fixed per run: the window (and without solid mode the previous
// block), 1 MiB of head, and match tables sized to the run's slot count. The
// per-token paths allocate nothing.
//
// Speed. The method-0 parse is bound by cache misses on the position and
// check tables (4 MiB and 1 MiB at the default 16 slots, one random line per
// token), so as soon as a token's length is known the next token's entries
// are fetched, and the miss overlaps the coding of the current token. The
// filter trial of images and audio counts both forms side by side in the
// window, which no block occupies yet.

#include <cstdint>

#include "engine/byte_io.h"
#include "engine/coder_state.h"
#include "engine/estimator.h"
#include "engine/zeroed_array.h"
#include "codec/classify.h"
#include "codec/coding_parameters.h"
#include "codec/match_finder.h"

namespace tessarca {

inline constexpr std::uint32_t kBlockPrologue = 64;

// The run's switches. The first three are the run's share of every file's
// coding parameters, the same for all its entries.
struct CompressorSettings {
  std::uint32_t buffer_size = 16u << 20;  // block and window size, a power of two
  std::uint32_t match_keys = 16;          // N: slots per bucket, 4..256
  std::uint32_t method = 0;               // 0 or 1
  bool deep_parse = false;                // -m2
  bool solid = false;
};

struct CompressorState {
  CompressorSettings settings;
  bool buffers_ready = false;
  ZeroedArray<std::uint8_t> window;          // buffer_size + 2 zero bytes (CheckByte reads past the end)
  ZeroedArray<std::uint8_t> previous_block;  // buffer_size, without solid mode
  ZeroedArray<std::uint8_t> head_buffer;     // kHeadSize + 1; zero past the current file's head
  std::uint32_t head_length = 0;             // bytes of the current file in head_buffer
  std::uint32_t head_dirty = 0;              // head_buffer bytes that may be nonzero
  std::uint32_t head_read = 0;               // bytes the head read yielded
  std::uint32_t window_position = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t bytes_consumed = 0;
  bool input_short = false;  // the file yielded fewer bytes than its size; zeros were coded
  // The current file's parameters, which the coder reads and the header
  // stores. `PrepareFile` completes them; the carried fields (see
  // CodingParameters) start from what the previous file left here.
  CodingParameters params;
  MatchFinder finder;
  EncoderState encoder;
  EstimatorState estimator;
  EstimatorState trial_estimator;  // the filter trial's second count
};

// Obtains the buffers on the first file, resets what a file needs, reads the
// head of `input` (which must stand at its start and is left there) and
// fills `state.params`: the run's share from the settings, the rest by
// classifying the file. Returns false when memory cannot be obtained.
bool PrepareFile(CompressorState& state, const ByteSource& input, std::uint64_t uncompressed_size);

// Codes the file whose head `PrepareFile` read: writes the coded stream to
// `state.encoder.coder.sink`. The stream's length is added to
// `state.encoder.coder.bytes_written`; a failed sink write sets its
// `write_failed`.
void CompressBlocks(CompressorState& state, const ByteSource& input);

}  // namespace tessarca

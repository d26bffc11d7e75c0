#pragma once
// The codec (src/codec/): classification, filters, the match finder, the
// compressor and its mirror the decompressor. It reports as values and uses
// src/engine/, src/common/ and src/platform/ (the large-page hint of its
// state).
//
// The compression driver: one file in, one coded stream out. `PrepareFile`
// obtains the buffers, resets what a file needs, reads the file's head and
// classifies it, which completes the file's coding parameters; the caller
// writes them into the entry header; `CompressBlocks` then codes the file
// block by block. The decoder mirrors every step (decompressor.h).
//
// Memory is fixed per run: the window (and without solid mode the previous
// block), 1 MiB of head, and match tables sized to the run's slot count.

#include <cstdint>
#include <memory>

#include "common/checksum.h"
#include "engine/byte_io.h"
#include "engine/coder_state.h"
#include "engine/estimator.h"
#include "engine/zeroed_array.h"
#include "codec/classify.h"
#include "codec/coding_parameters.h"
#include "codec/match_finder.h"

namespace tessarca {

// The run's switches. The first three are the run's share of every file's
// coding parameters, the same for all its entries.
struct CompressorSettings {
  std::uint32_t buffer_size = kDefaultBufferSize;  // block and window size, a power of two
  std::uint32_t match_keys = kDefaultMatchKeys;    // N: slots per bucket, 4..256
  std::uint32_t method = 0;                        // 0 or 1
  bool deep_parse = false;                         // -m2
  bool solid = false;
  unsigned trial_threads = 1;  // threads the filter trial may use: the run's, when it codes one file at a time
};

// The memory one compressor with `settings` may come to hold: the window,
// the previous block, the head, the match tables with their touch log, and
// the state itself.
std::uint64_t CompressorFootprint(const CompressorSettings& settings);

struct CompressorState {
  CompressorSettings settings;
  bool buffers_ready = false;
  ZeroedArray<std::uint8_t> window;          // buffer_size + 2 zero bytes (CheckByte reads past the end)
  ZeroedArray<std::uint8_t> previous_block;  // buffer_size, without solid mode
  ZeroedArray<std::uint8_t> head_buffer;     // kHeadSize + 1; zero past the current file's head
  std::uint32_t head_dirty = 0;              // head_buffer bytes that may be nonzero
  std::uint32_t head_read = 0;               // bytes the head read yielded
  // Set by PrepareFile when the source fetches the rest of the first block
  // beside the filter trial, into the window behind where the head goes.
  bool read_ahead = false;
  std::uint32_t window_position = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t bytes_consumed = 0;
  bool input_short = false;  // the file yielded fewer bytes than its size; zeros were coded
  StreamChecksum content;          // over the bytes coded so far, before any filter
  std::uint64_t content_checksum = 0;  // of the whole file, once CompressBlocks returns
  // The current file's parameters, which the coder reads and the header
  // stores. `PrepareFile` completes them; the carried fields (see
  // CodingParameters) start from what the previous file left here.
  CodingParameters params;
  MatchFinder finder;
  EncoderState encoder;
  EstimatorState estimator;
  EstimatorState trial_estimator;  // the filter trial's second count
  std::unique_ptr<TrialSpace> trial_space;  // with trial_threads above 1, from the first trial

  // The state itself is over a megabyte of cells, zeroed when it is made:
  // it goes on one large page where the system has them, which costs one
  // page fault instead of three hundred (a fifth of a millisecond instead
  // of nearly one, which a small file's whole run would notice).
  static void* operator new(std::size_t size);
  static void operator delete(void* pointer);
};

// Obtains the buffers on the first file, resets what a file needs, reads the
// head of `input` (which must stand at its start) and fills `state.params`:
// the run's share from the settings, the rest by classifying the file, or
// from `classified` (the file's share, as ClassifyFile set it for this head)
// when given. `input` is left at its start, or, when a filter trial on
// helper threads runs and the source can fetch, with the rest of the first
// block being fetched beside the trial. Either way CompressBlocks then reads
// on from there. Returns false when memory cannot be obtained.
//
// A source that can fetch (ByteSource's `fetch` and `await`) also has a
// large block of tokens fetched while CompressBlocks codes what has arrived,
// the transform and the parse two match windows behind the reading; a
// source without them is read block by block. The bytes are the same.
bool PrepareFile(CompressorState& state, const ByteSource& input, std::uint64_t uncompressed_size,
                 const CodingParameters* classified = nullptr);

// Codes the file whose head `PrepareFile` read: writes the coded stream to
// `state.encoder.coder.sink`. The stream's length is added to
// `state.encoder.coder.bytes_written`; a failed sink write sets its
// `write_failed`. Sets `state.content_checksum` to the checksum of the bytes
// coded (the file's, with the zeros of a file that shrank).
void CompressBlocks(CompressorState& state, const ByteSource& input);

}  // namespace tessarca

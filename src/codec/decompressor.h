#pragma once
// Decoding one file's coded stream: the mirror of the compression driver
// (compressor.h). `DecompressBlocks` cuts the file into the same blocks,
// decodes each into the same place of the window, and leaves the window
// and the tables as the compressor left its own, so that the next block,
// and in a solid run the next file, decode from the same state.
//
// `PrepareDecoding` sets the state up for each file: it obtains the window
// and the position table at the sizes the file needs and clears what a new
// file must not see; the entries of a solid run share one window, one
// position table and the models, obtained and reset at the first of them.
// `DecompressBlocks` resets the models for every file of a non-solid run,
// as `CompressBlocks` does. It trusts none of the stream: no source or
// length it decodes makes it read or write outside the window.

#include <cstdint>

#include "engine/byte_io.h"
#include "engine/coder_state.h"
#include "engine/zeroed_array.h"
#include "codec/coding_parameters.h"
#include "codec/match_finder.h"

namespace tessarca {

inline constexpr std::uint32_t kOutputChunk = 65535;  // largest single write of decoded bytes

// The decoding state of one run. The decoder keeps the match tables
// without check bytes, and a bucket's slots as a ring (`ring_position`
// names the slot of its latest position) instead of a most-recent-first
// list; slot numbers count back from the latest on both sides.
struct DecompressorState {
  DecoderState decoder;
  ZeroedArray<std::uint8_t> window;
  std::uint64_t capacity = 0;   // bytes of window the current file may use: one block, or the file when smaller
  std::uint64_t allocated = 0;  // bytes of `window`: the largest capacity met
  // The position table is kept at the largest size a file has needed, and
  // a file of fewer slots uses its front. Between files every entry is 0:
  // the clear covers what the touch log names, or, when the log overflowed,
  // the `dirty_entries` at the front that the files since the last clear
  // could reach; either way what the files before touched, not what a
  // header declares.
  ZeroedArray<std::uint32_t> position_table;
  std::uint64_t table_entries = 0;  // entries of `position_table`
  std::uint64_t dirty_entries = 0;  // entries the files since the last clear could have written
  std::uint32_t table_keys = 0;     // N of the current file; 0 before there is a table
  bool solid_started = false;    // the solid window exists and the models were reset
  ZeroedArray<std::uint8_t> stage;  // kOutputChunk bytes: decoded bytes with the filter undone, on their way out
  TouchLog touched;  // position table entries written since its last clear
  std::uint32_t window_position = 0;  // where the next block goes; grows only in solid runs
  std::uint16_t bucket_count[kHashCount] = {};
  std::uint8_t last_byte_table[kHashCount];
  std::uint8_t ring_position[kHashCount] = {};  // slot that took the bucket's latest position
  // The keys whose bucket count left 0 since the last clear, each once, so
  // that the clear after a small method-1 entry rewrites those buckets
  // rather than all of them.
  std::uint16_t counted_keys[kHashCount];
  std::uint32_t counted_key_count = 0;
};

enum class DecodeStatus {
  kOk,
  kDamaged,      // a header field out of range, an impossible token, or the wrong stream length
  kOutOfMemory,  // the window or the tables could not be obtained
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::kOk;
  std::uint64_t consumed = 0;  // coded bytes the decoder consumed
  bool write_failed = false;   // the output sink refused a write; decoding went on
  std::uint64_t content_checksum = 0;  // of the decoded bytes, when asked for and the file decoded whole
};

// The memory one decompressor may come to hold for files of at most
// `window_bytes` window at `match_keys` slots: the window, the position
// table with its touch log, and the state itself.
std::uint64_t DecompressorFootprint(std::uint64_t window_bytes, std::uint32_t match_keys);

// Sets `state` up for the next file, coded with `params` in a run that is
// `solid` or not, of `uncompressed_size` bytes. A non-solid file decodes on
// its own, in a window of its own size (no more than one block) and from
// the tables as the file before it left them, cleared where it touched them;
// a solid one continues the files before it, in the window and tables that
// the first of them set up. The window is obtained as the output needs it,
// and a clear costs what the file before touched, so that neither depends
// on the sizes a header declares. kDamaged for a solid file
// whose block size or slot count that window and those tables cannot take
// (every file of a solid run comes from one run with one setting);
// kOutOfMemory when the window or the tables cannot be obtained. `params`
// must lie within the limits of coding_parameters.h.
DecodeStatus PrepareDecoding(DecompressorState& state, const CodingParameters& params, bool solid,
                             std::uint64_t uncompressed_size);

// Returns a solid run to its start state before its files are decoded
// again. The window and the position table stay allocated with their
// contents.
void ResetSolidState(DecompressorState& state);

// Empties the buckets and the last-byte table: the decoder's side of the
// match finder's ResetWindow. The position table keeps its entries, which
// decode the same: method 1 reads no slot at or above a bucket's count, and
// the compressor clears its method-0 entries, so it codes a match only from
// an entry written since, which the decoder has written too.
// `window_position` is the caller's to set.
void ResetWindow(DecompressorState& state);

// Decodes a file of `uncompressed_size` bytes coded with `params` from
// `stream`, positioned at its first coded byte, of which `stream_length`
// bytes belong to the file, into the state that PrepareDecoding set up.
// Decoded bytes go to `output` in writes of at most kOutputChunk bytes,
// unless it is null. With `checksum`, the result carries the content
// checksum of the decoded bytes (the compressor's `content_checksum` of the
// same file), over every byte also when the output refused a write.
//
// Results: kOk when the stream decodes to the whole file and ends exactly
// at `stream_length`; kDamaged when a token is impossible, the stream runs
// out, or bytes of it are left over (`consumed` says how many were read);
// kOutOfMemory when the output's staging buffer cannot be had. A refused
// write sets `write_failed` and decoding goes on without output.
DecodeResult DecompressBlocks(DecompressorState& state, const CodingParameters& params, bool solid,
                              std::uint64_t uncompressed_size, const ByteSource& stream,
                              std::uint64_t stream_length, const ByteSink* output, bool checksum = false);

}  // namespace tessarca

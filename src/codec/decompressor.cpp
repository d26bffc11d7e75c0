// The decoder, and the half of the codec that mirrors compressor.cpp
// function by function:
//
//   DecompressBlocks     CompressBlocks       stream start, block loop, end
//   UnfilterInto         FilterBlock          undone on the way out; the
//                                             window keeps the coded form
//   DecodePrologue       EncodePrologue       the first 64 bytes of a block
//   DecodePlanar         EncodePlanar         sampled data, channel by channel
//   DecodeDirectTokens   ParseDirect          method 0: one candidate per token
//   DecodeSlotTokens     ParseSlots           method 1: a slot among N
//
// Each block is decoded into the place of the window where the compressor
// read it, under the same contexts, with the same table updates. The window
// keeps what the compressor coded, which later blocks and (in solid runs)
// later files take their matches and contexts from; the bytes written are a
// copy with the filter undone, handed on every 256 KiB while the block
// decodes (for sampled data, while its last channel does), so that a
// writer on another thread can keep pace with the decoder. The token loops
// differ from the parses in what a decoder does without: no search and no
// check bytes. They keep a bucket as a ring, which numbers the slots as the
// compressor's list does without moving any.
//
// Nothing from the archive is trusted. Every match source and length is
// bounded by the block and the window before a byte is placed; the range
// decoder never consumes past the file's coded stream; and an intact stream
// is consumed exactly, which tells a damaged entry from a good one at no
// extra cost.
//
// Speed. The token loops (out of line, one per method and hash shape, so
// each gets the registers to itself and no token tests the shape) copy the
// coder, the registers, the parameters they read and the touch log's count
// into locals, test for the end of the input once per token, and
// fetch the position-table line a token will read or write ahead of need:
// method 0 once the top four bits of its literal are known, method 1 while
// its flag and slot bits are decoded. They note what they touch, so that
// the clears before the next entry cover only that: the position table
// through a touch log (both methods), the buckets through the log of the
// keys method 1 counted into, the models by half-block marks. A small entry
// reads no more of the archive than its stream.
#include "codec/decompressor.h"

#include <algorithm>
#include <cstring>

#include "common/checksum.h"
#include "engine/literal_coding.h"
#include "engine/token_coding.h"
#include "codec/block_filter.h"

namespace tessarca {

namespace {

// What one block's body needs to know.
struct BlockContext {
  std::uint32_t start;       // where decoding goes on; the token loops leave it where they stopped
  std::uint32_t end;         // block end
  std::uint64_t capacity;    // bytes the window holds
  bool previous_readable;    // a source at or after the position may name the previous block
  std::uint32_t stop;        // the loops stop at the first token that starts at or after this
};

// Method 0: a match codes its first byte, which with the hash names its source.
template <bool kThreeByteHash, bool kLastByte>
[[gnu::noinline]] bool DecodeDirectTokens(DecompressorState& state, const CodingParameters& params,
                                          BlockContext& block) {
  RangeDecoder coder = state.decoder.coder;
  ContextRegisters registers = state.decoder.registers;
  Models& models = state.decoder.models;
  bool intact = true;
  std::uint8_t* window = state.window.get();
  std::uint32_t* positions = state.position_table.get();
  const std::uint32_t keys = params.match_keys;
  const std::uint32_t distance_a = params.context_distance_a;
  const std::uint32_t distance_b = params.context_distance_b;
  constexpr std::uint32_t hash_order = kThreeByteHash ? 3 : 2;
  constexpr bool use_last_byte = kLastByte;
  const std::uint32_t end = block.end;
  const std::uint32_t stop = block.stop;
  TouchCursor touch = OpenTouches(state.touched);
  std::uint32_t i = block.start;
  // The key of the token at i. Where it selects the last-byte entry, after
  // a literal the next key comes from the byte in its register
  // (ContextHashWith) rather than from the window, which it would reach
  // only through a store and a load: the key, the last-byte entry and the
  // flag's cells are then the path from one token to the next, and it
  // starts there (decode_cycles, text -5%). Elsewhere the key only names
  // the bucket, off that path.
  std::uint16_t key = ContextHash(window, i, hash_order);
  // The token's context bytes, carried from the token before. With the
  // table, after a literal the literal's own walk reads the next key's
  // entry for both values of its last bit (ByteTableAhead), so the flag's
  // cells follow the byte by a selection, not by a multiplication and a
  // load; and a byte one back is the literal itself, in its register, not
  // a load of the store just made. Each of the two paths alone gave
  // nothing, as the other was then as long (decode_cycles, alternating:
  // text, the tar level; with both text -1%, the ELF and the DLL -2% to
  // -3%, whose contexts are both bytes of the window).
  std::uint8_t last_byte = use_last_byte ? state.last_byte_table[key] : 0;
  std::uint8_t byte_a_back = window[i - distance_a];
  while (i < stop) {
    if (!ReserveInput(coder)) {
      intact = false;
      break;
    }
    const std::uint32_t token = i;
    if constexpr (kCountDecoding) ++coder.counts.tokens;
    if constexpr (!use_last_byte) key = ContextHash(window, i, hash_order);
    // The next key's head, should this token be a literal.
    const std::uint32_t head = use_last_byte ? ContextHashHead(window, i + 1, hash_order) : 0;
    registers.primary_context = PrimaryContextOf(byte_a_back);
    registers.secondary_context = SecondaryContextOf(use_last_byte ? last_byte : window[i - distance_b]);
    const std::uint32_t* bucket = positions + keys * key;
    // Both kinds of token code a byte after the flag under the same
    // contexts (a literal, or a match's first byte), so the byte is decoded
    // before the flag is acted on: a mispredicted branch on the flag then
    // costs the path after the byte, not the byte's own bits.
    const std::uint32_t flag = DecodeFlag<true>(coder, registers, models);
    ByteTableAhead ahead{state.last_byte_table, head, hash_order == 2 ? 256u : 41216u, 0};
    const std::uint8_t byte =
        DecodeLiteral<true, false>(coder, registers, models, bucket, use_last_byte ? &ahead : nullptr);
    const std::uint16_t token_key = key;
    if (flag == 0) {
      window[i++] = byte;
      state.last_byte_table[key] = byte;
      if (distance_a == 1) {
        byte_a_back = byte;
      } else {
        byte_a_back = window[i - distance_a];
      }
      if constexpr (use_last_byte) {
        const std::uint16_t next_key = ContextHashWith(head, byte, hash_order);
        // The entry was read before this token wrote its own.
        last_byte = next_key == key ? byte : ahead.entry;
        key = next_key;
      }
    } else {
      const std::uint32_t source = bucket[byte];
      if (source == 0 || source >= i || window[source] != byte) {
        intact = false;
        break;
      }
      const std::uint32_t max_length = std::min(kMatchWindow - 1, end - i - 1);
      // Sources lie behind i: what a copy writes past its match's end is
      // placed again before any token reads it.
      const std::uint32_t length =
          DecodeMatchLength<true>(coder, registers, models, window, source, i, max_length, false);
      if (length == 0) {
        intact = false;
        break;
      }
      state.last_byte_table[key] = byte;
      if constexpr (kCountDecoding) ++coder.counts.matches;
      i += length;
      byte_a_back = window[i - distance_a];
      if constexpr (use_last_byte) {
        key = ContextHash(window, i, hash_order);
        last_byte = state.last_byte_table[key];
      }
    }
    // The token's first byte, literal or match, is `byte`.
    const std::uint32_t index = keys * token_key + byte;
    positions[index] = token;
    Touch(touch, index);
  }
  CloseTouches(state.touched, touch);
  block.start = i;
  state.decoder.coder = coder;
  state.decoder.registers = registers;
  return intact;
}

// Method 1: a match codes the slot of its source among the bucket's positions.
template <bool kThreeByteHash, bool kLastByte>
[[gnu::noinline]] bool DecodeSlotTokens(DecompressorState& state, const CodingParameters& params,
                                        BlockContext& block) {
  RangeDecoder coder = state.decoder.coder;
  ContextRegisters registers = state.decoder.registers;
  Models& models = state.decoder.models;
  bool intact = true;
  std::uint8_t* window = state.window.get();
  std::uint32_t* positions = state.position_table.get();
  const std::uint32_t keys = params.match_keys;
  const std::uint32_t slot_mask = keys - 1;
  const std::uint32_t distance_a = params.context_distance_a;
  const std::uint32_t distance_b = params.context_distance_b;
  constexpr std::uint32_t hash_order = kThreeByteHash ? 3 : 2;
  constexpr bool use_last_byte = kLastByte;
  const std::uint32_t end = block.end;
  const std::uint32_t stop = block.stop;
  const bool previous_readable = block.previous_readable;
  TouchCursor touch = OpenTouches(state.touched);
  std::uint32_t i = block.start;
  while (i < stop) {
    if (!ReserveInput(coder)) {
      intact = false;
      break;
    }
    const std::uint32_t token = i;
    if constexpr (kCountDecoding) ++coder.counts.tokens;
    const std::uint16_t key = ContextHash(window, i, hash_order);
    // The token reads or writes one slot of this bucket: fetch its line
    // while the flag and the slot bits are decoded.
    __builtin_prefetch(positions + keys * key + ((state.ring_position[key] + 1) & slot_mask), 1);
    SetTokenContexts(registers, window, i, distance_a, distance_b, use_last_byte,
                     state.last_byte_table[key]);
    if (DecodeFlag<true>(coder, registers, models) == 0) {
      // The flag has marked the half-blocks the literal reads.
      const std::uint8_t byte = DecodeLiteral<true, false>(coder, registers, models);
      window[i++] = byte;
      state.last_byte_table[key] = byte;
    } else {
      const std::uint32_t count = state.bucket_count[key];
      const std::uint32_t j = DecodeSlotIndex<true>(coder, registers, models, count);
      const std::uint32_t slot = (state.ring_position[key] - j) & slot_mask;
      const std::uint32_t source = positions[keys * key + slot];
      std::uint32_t max_length = std::min(kMatchWindow, end - i);
      if (source >= i) {
        // Only a later block of a non-solid entry can name the previous block.
        max_length = previous_readable && source < block.capacity
                         ? static_cast<std::uint32_t>(std::min<std::uint64_t>(max_length, block.capacity - source))
                         : 0;
      }
      if (j >= count || source == 0 || max_length < 3) {
        intact = false;
        break;
      }
      // Read before the copy: a source ahead of the destination can lie
      // inside the match's own bytes.
      const std::uint8_t first = window[source];
      // Where the previous block is readable, the bytes past the match's end
      // may be a later token's source.
      const std::uint32_t length =
          DecodeMatchLength<true>(coder, registers, models, window, source, i, max_length, previous_readable);
      if (length == 0) {
        intact = false;
        break;
      }
      state.last_byte_table[key] = first;
      if constexpr (kCountDecoding) ++coder.counts.matches;
      i += length;
    }
    const std::uint32_t count = state.bucket_count[key];
    if (count == 0) state.counted_keys[state.counted_key_count++] = key;
    if (count < keys) state.bucket_count[key] = static_cast<std::uint16_t>(count + 1);
    const std::uint8_t ring = ++state.ring_position[key];
    // Method 1 reads no slot it has not written since the clear, but a later
    // method-0 entry reads whatever is there.
    const std::uint32_t index = keys * key + (ring & slot_mask);
    positions[index] = token;
    Touch(touch, index);
  }
  CloseTouches(state.touched, touch);
  block.start = i;
  state.decoder.coder = coder;
  state.decoder.registers = registers;
  return intact;
}

// The token loops exist once per hash shape, so that no token tests it: the
// classifier writes hash order 2 (two bytes, the secondary context from the
// window) or 3 (three bytes, the last-byte table); a header's other values
// read as ContextHash and SetTokenContexts take them, below 2 as three bytes
// without the table.
bool DecodeTokens(DecompressorState& state, const CodingParameters& params, BlockContext& block) {
  const bool three = params.hash_order != 2;
  const bool last = params.hash_order >= 3;
  if (params.method == 1) {
    if (!three) return DecodeSlotTokens<false, false>(state, params, block);
    return last ? DecodeSlotTokens<true, true>(state, params, block)
                : DecodeSlotTokens<true, false>(state, params, block);
  }
  if (!three) return DecodeDirectTokens<false, false>(state, params, block);
  return last ? DecodeDirectTokens<true, true>(state, params, block)
              : DecodeDirectTokens<true, false>(state, params, block);
}

// Where a run of planar decoding stopped.
struct PlanarRun {
  bool intact;
  std::uint64_t next;  // the channel's next position
};

// Sampled data, one channel at a time, no tokens: every `distance_a`th
// byte from `i` on, up to the first position at or after `stop`. The caller
// takes the channels in turn, and the last one in steps: only while it is
// decoded do the block's bytes become final from the front.
[[gnu::noinline]] PlanarRun DecodePlanar(DecompressorState& state, const CodingParameters& params,
                                         std::uint32_t block_start, std::uint64_t i, std::uint64_t stop) {
  RangeDecoder coder = state.decoder.coder;
  ContextRegisters registers = state.decoder.registers;
  Models& models = state.decoder.models;
  bool intact = true;
  std::uint8_t* window = state.window.get();
  const std::uint32_t distance_a = params.context_distance_a;
  const std::uint32_t distance_b = params.context_distance_b;
  const std::uint64_t row_back =
      distance_a == 3 && params.row_width >= 1 ? 3 * std::uint64_t{params.row_width} : 0;
  // The byte `distance_a` back is the one this loop decoded last: kept in
  // a register, it reaches the next literal without a trip through memory.
  std::uint8_t previous = window[i - distance_a];
  // Each literal reads the next one's roots (DecodePlanarLiteral) unless
  // the next secondary context byte is the one being decoded.
  const bool chained = distance_b != distance_a && row_back != distance_a;
  ProbabilityCell* const cells = models.literal.cells;
  LiteralRoot root{};
  bool have_root = false;
  for (; i < stop; i += distance_a) {
    if (!ReserveInput(coder)) {
      intact = false;
      break;
    }
    SetPlanarContextsWith(registers, window, i, previous, distance_b, row_back, block_start);
    if (!have_root) root = LiteralRootOf(cells + registers.primary_context, cells + registers.secondary_context);
    // Past `stop` the next position may lie beyond the window: the roots
    // read are then this literal's own, and not used.
    const std::uint64_t next = i + distance_a;
    const std::uint32_t next_secondary =
        next < stop ? SecondaryContextOf(PlanarSecondaryByte(window, next, distance_b, row_back, block_start))
                    : registers.secondary_context;
    previous = DecodePlanarLiteral<true>(coder, registers, models, root, cells + next_secondary);
    have_root = chained;
    window[i] = previous;
  }
  if (Overran(coder)) intact = false;
  state.decoder.coder = coder;
  state.decoder.registers = registers;
  return {intact, i};
}

// The first bytes of a block, under whatever contexts the stream holds.
void DecodePrologue(DecompressorState& state, std::uint32_t start, std::uint32_t end) {
  RangeDecoder coder = state.decoder.coder;
  ContextRegisters registers = state.decoder.registers;
  std::uint8_t* window = state.window.get();
  for (std::uint32_t i = start; i < end; ++i) {
    ReserveInput(coder);  // past the stream's end it yields zeros; the caller sees the overrun
    window[i] = DecodeLiteral<true>(coder, registers, state.decoder.models);
  }
  state.decoder.coder = coder;
  state.decoder.registers = registers;
}

// How much of a block is decoded between two hand-outs of its final bytes:
// small enough that writing keeps pace with decoding, large enough that
// leaving the token loop costs nothing.
constexpr std::uint32_t kHandOutStep = 256u << 10;

// A window for `capacity` bytes. Its pages come from the system as the
// output first touches them (zeroed_array.h), so a window costs what its
// output takes, whatever size a header declares; one that is large enough
// is kept for the files after it. Beyond the capacity lie the match copy's
// slack bytes (CopyMatch): a match that ends at the block's end, or whose
// source runs to the window's end, reads and writes a little past it.
bool ObtainWindow(DecompressorState& state, std::uint64_t capacity) {
  state.capacity = capacity;
  if (capacity <= state.allocated) return true;
  state.window.reset();
  state.allocated = 0;
  // One block at most, and the slack.
  state.window = AllocateFilledZeroed<std::uint8_t>(static_cast<std::size_t>(capacity) + kMatchCopySlack);
  if (!state.window) return false;
  state.allocated = capacity;
  return true;
}

// A position table for N slots per bucket with every entry empty. A larger
// table than N needs is kept (a smaller one would have to be obtained and
// zeroed anew for every change of N), and its touch log holds a sixteenth
// of its entries, so that a clear of the whole front after an overflow
// costs at most 64 bytes of zeroing per entry the overflowing files wrote.
bool ObtainPositionTable(DecompressorState& state, std::uint32_t match_keys) {
  const std::uint64_t entries = PositionTableEntries(match_keys);
  if (entries > state.table_entries) {
    state.position_table.reset();
    state.table_entries = 0;
    state.table_keys = 0;
    state.position_table = AllocateMatchTable<std::uint32_t>(entries);
    AllocateTouchLog(state.touched, static_cast<std::uint32_t>(entries / 16));
    if (!state.position_table || !state.touched.entries) return false;
    state.table_entries = entries;
  } else {
    ClearTouched(state.position_table.get(), state.touched, state.dirty_entries);
  }
  state.dirty_entries = entries;
  state.table_keys = match_keys;
  return true;
}

}  // namespace

std::uint64_t DecompressorFootprint(std::uint64_t window_bytes, std::uint32_t match_keys) {
  // The window has the match copy's slack; the position table holds 4
  // bytes an entry, its touch log one 4-byte entry per 16.
  return window_bytes + kMatchCopySlack + PositionTableEntries(match_keys) * 4 * 17 / 16 + sizeof(DecompressorState);
}

DecodeStatus PrepareDecoding(DecompressorState& state, const CodingParameters& params, bool solid,
                             std::uint64_t uncompressed_size) {
  if (solid) {
    if (!state.solid_started) {
      // The capacity is the block size, so that the window restarts where
      // the compressor's did.
      if (!ObtainWindow(state, params.buffer_size) || !ObtainPositionTable(state, params.match_keys)) {
        return DecodeStatus::kOutOfMemory;
      }
      ResetWindow(state);
      ResetModels(state.decoder.models);
      state.window_position = 0;
      state.solid_started = true;
    } else if (params.buffer_size > state.capacity || params.match_keys != state.table_keys) {
      return DecodeStatus::kDamaged;
    }
    std::memset(state.last_byte_table, 0, sizeof state.last_byte_table);
    return DecodeStatus::kOk;
  }
  // A single-block file needs no more window than its own size.
  const std::uint64_t capacity =
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(params.buffer_size, uncompressed_size));
  state.solid_started = false;
  if (!ObtainWindow(state, capacity) || !ObtainPositionTable(state, params.match_keys)) {
    return DecodeStatus::kOutOfMemory;
  }
  ResetWindow(state);
  state.window_position = 0;
  return DecodeStatus::kOk;
}

void ResetSolidState(DecompressorState& state) {
  state.window_position = 0;
  ResetWindow(state);
  ResetModels(state.decoder.models);
}

void ResetWindow(DecompressorState& state) {
  // Only the slot-index loop counts and rotates, and only in the buckets it
  // logged: a small entry clears a few, method 0 none.
  for (std::uint32_t i = 0; i < state.counted_key_count; ++i) {
    state.bucket_count[state.counted_keys[i]] = 0;
    state.ring_position[state.counted_keys[i]] = 0;
  }
  state.counted_key_count = 0;
  std::memset(state.last_byte_table, 0, sizeof state.last_byte_table);
}

DecodeResult DecompressBlocks(DecompressorState& state, const CodingParameters& params, bool solid,
                              std::uint64_t uncompressed_size, const ByteSource& stream,
                              std::uint64_t stream_length, const ByteSink* output, bool checksum) {
  DecodeResult result;
  // The decoded bytes are handed out for the output and for the checksum.
  const bool handing = output != nullptr || checksum;
  if (handing && !state.stage) {
    state.stage = AllocateZeroed<std::uint8_t>(kOutputChunk);
    if (!state.stage) {
      result.status = DecodeStatus::kOutOfMemory;
      return result;
    }
  }
  DecoderState& decoder = state.decoder;
  decoder.input.source = stream;
  StartDecoder(decoder.coder, decoder.input, stream_length);
  if (!solid) ResetModels(decoder.models);
  ClearContexts(decoder.registers);
  std::uint64_t decoded = 0;
  bool intact = true;
  bool writing = output != nullptr;
  StreamChecksum content;
  if (checksum) StartChecksum(content);
  // The window keeps the coded form, which later blocks and (in solid runs)
  // later files read; what is written is a copy with the filter undone,
  // handed on while the block decodes, so that writing overlaps decoding:
  // the block's bytes below `ready`, as far as the filter can be undone
  // yet, in writes of at most kOutputChunk bytes. A refused write ends the
  // writing, not the checksum.
  const auto hand_out = [&](std::uint32_t p, std::uint32_t n, std::uint32_t ready, UnfilterCursor& cursor) {
    if (!handing) return;
    std::uint8_t* stage = state.stage.get();
    for (;;) {
      const std::uint32_t k = UnfilterInto(params, state.window.get() + p, n, ready, cursor, stage, kOutputChunk);
      if (k == 0) return;
      if (checksum) AddToChecksum(content, stage, k);
      if (writing && !output->write(output->context, stage, k)) {
        writing = false;
        result.write_failed = true;
      }
    }
  };
  while (intact && decoded < uncompressed_size) {
    if (solid && uncompressed_size + state.window_position > state.capacity) {
      ResetWindow(state);
      state.window_position = 0;
    }
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(params.buffer_size, uncompressed_size - decoded));
    const std::uint32_t p = state.window_position;
    const std::uint32_t end = p + n;
    const std::uint32_t body = std::min(p + kBlockPrologue, end);
    UnfilterCursor cursor;
    DecodePrologue(state, p, body);
    if (body < end && params.lz_enabled == 0) {
      const std::uint32_t channels = params.context_distance_a;
      // A secondary context that is not a whole number of samples back lies
      // in a channel decoded later: no writer stores such a layout, and the
      // decoder must not read what the window held before. Zeros stand
      // there instead, so that the output depends on the stream alone.
      if (params.context_distance_b % channels != 0) std::memset(state.window.get() + body, 0, end - body);
      for (std::uint32_t channel = 0; intact && channel < channels; ++channel) {
        const bool last = channel + 1 == channels;
        std::uint64_t i = std::uint64_t{body} + channel;
        while (intact && i < end) {
          const std::uint64_t stop = handing && last ? std::min<std::uint64_t>(end, i + kHandOutStep) : end;
          const PlanarRun planar = DecodePlanar(state, params, p, i, stop);
          intact = planar.intact;
          i = planar.next;
          if (intact && last && i < end) hand_out(p, n, static_cast<std::uint32_t>(i - p), cursor);
        }
      }
    } else if (body < end) {
      BlockContext block{body, end, state.capacity, !solid && decoded > 0, end};
      while (intact && block.start < end) {
        block.stop = handing ? std::min(end, block.start + kHandOutStep) : end;
        intact = DecodeTokens(state, params, block);
        if (intact && block.start < end) hand_out(p, n, block.start - p, cursor);
      }
    }
    if (Overran(decoder.coder)) intact = false;
    if (!intact) break;
    hand_out(p, n, n, cursor);
    decoded += n;
    if (solid) state.window_position += n;
  }
  result.consumed = ConsumedBytes(decoder.coder);
  if (!intact || Overran(decoder.coder) || result.consumed != stream_length) {
    result.status = DecodeStatus::kDamaged;
  } else if (checksum) {
    result.content_checksum = ChecksumValue(content);
  }
  return result;
}

}  // namespace tessarca

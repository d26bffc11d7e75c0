#include "codec/decompressor.h"

#include <algorithm>
#include <cstring>

#include "engine/literal_coding.h"
#include "engine/token_coding.h"
#include "codec/call_jump.h"
#include "codec/compressor.h"
#include "codec/delta_filter.h"

namespace tessarca {

namespace {

constexpr std::uint32_t kMaxBufferSize = 512u << 20;

bool IsPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Values no writer stores, and which would let decoding reach outside its
// buffers or allocate without bound.
bool HeaderUsable(const EntryHeader& h, std::uint32_t smallest_buffer_size) {
  if (h.uncompressed_size >> 63) return false;
  if (!IsPowerOfTwo(h.match_keys) || h.match_keys < 4 || h.match_keys > 256) return false;
  if (!IsPowerOfTwo(h.buffer_size) || h.buffer_size < smallest_buffer_size || h.buffer_size > kMaxBufferSize) {
    return false;
  }
  if (h.context_distance_a < 1 || h.context_distance_a > 64) return false;
  if (h.context_distance_b < 1 || h.context_distance_b > 64) return false;
  if (h.filter == 1 && (h.channels < 1 || h.channels > kDeltaChannels)) return false;
  return true;
}

void ClearBuckets(DecoderRun& run) {
  // Only the slot-index loop counts and rotates; entries of method 0 skip
  // 192 KiB of clearing.
  if (run.buckets_used) {
    std::memset(run.bucket_count, 0, sizeof run.bucket_count);
    std::memset(run.ring_position, 0, sizeof run.ring_position);
    run.buckets_used = false;
  }
  std::memset(run.last_byte_table, 0, sizeof run.last_byte_table);
}

bool ObtainWindow(DecoderRun& run, std::uint64_t capacity) {
  if (!run.window || run.capacity < capacity) {
    run.window.reset();
    run.window = AllocateZeroed<std::uint8_t>(capacity);
    if (!run.window) {
      run.capacity = 0;
      return false;
    }
    run.capacity = capacity;
  }
  return true;
}

// A position table for N slots per bucket with every entry empty.
bool ObtainPositionTable(DecoderRun& run, std::uint32_t match_keys) {
  const std::uint64_t entries = PositionTableEntries(match_keys);
  if (!run.position_table || run.table_keys != match_keys) {
    run.position_table.reset();
    run.position_table = AllocateZeroed<std::uint32_t>(entries);
    AllocateTouchLog(run.touched, static_cast<std::uint32_t>(entries / 16));
    run.table_keys = run.position_table && run.touched.entries ? match_keys : 0;
    return run.table_keys != 0;
  }
  ClearTouched(run.position_table.get(), run.touched, entries);
  return true;
}

// What one block's body needs to know.
struct BlockContext {
  std::uint32_t start;       // first body position (block start + 64)
  std::uint32_t end;         // block end
  std::uint64_t capacity;    // bytes the window holds
  bool previous_readable;    // a source at or after the position may name the previous block
};

// Method 0: a match codes its first byte, which with the hash names its source.
[[gnu::noinline]] bool DecodeDirectTokens(DecoderRun& run, const EntryHeader& h, const BlockContext& block) {
  RangeDecoder coder = run.decoder.coder;
  ContextRegisters registers = run.decoder.registers;
  Models& models = run.decoder.models;
  bool intact = true;
  std::uint8_t* window = run.window.get();
  std::uint32_t* positions = run.position_table.get();
  const std::uint32_t keys = h.match_keys;
  const std::uint32_t distance_a = h.context_distance_a;
  const std::uint32_t distance_b = h.context_distance_b;
  const std::uint32_t hash_order = h.hash_order;
  const bool use_last_byte = hash_order >= 3;
  std::uint32_t i = block.start;
  while (i < block.end) {
    if (!ReserveInput(coder)) {
      intact = false;
      break;
    }
    const std::uint32_t token = i;
    if constexpr (kCountDecoding) ++coder.counts.tokens;
    const std::uint16_t key = ContextHash(window, i, hash_order);
    SetTokenContexts(registers, window, i, distance_a, distance_b, use_last_byte,
                     run.last_byte_table[key]);
    const std::uint32_t* bucket = positions + keys * key;
    if (DecodeFlag<true>(coder, registers, models) == 0) {
      const std::uint8_t byte = DecodeLiteral<true>(coder, registers, models, bucket);
      window[i++] = byte;
      run.last_byte_table[key] = byte;
    } else {
      const std::uint8_t first = DecodeLiteral<true>(coder, registers, models, bucket);
      const std::uint32_t source = positions[keys * key + first];
      if (source == 0 || source >= i || window[source] != first) {
        intact = false;
        break;
      }
      const std::uint32_t max_length = std::min(kMatchWindow - 1, block.end - i - 1);
      const std::uint32_t length =
          DecodeMatchLength<true>(coder, registers, models, window, source, i, max_length);
      if (length == 0) {
        intact = false;
        break;
      }
      run.last_byte_table[key] = first;
      if constexpr (kCountDecoding) ++coder.counts.matches;
      i += length;
    }
    const std::uint32_t index = keys * key + window[token];
    positions[index] = token;
    Touch(run.touched, index);
  }
  run.decoder.coder = coder;
  run.decoder.registers = registers;
  return intact;
}

// Method 1: a match codes the slot of its source among the bucket's positions.
[[gnu::noinline]] bool DecodeSlotTokens(DecoderRun& run, const EntryHeader& h, const BlockContext& block) {
  // Method 1 needs no clear of its own, but a later method-0 entry does.
  ForgetTouches(run.touched);
  run.buckets_used = true;
  RangeDecoder coder = run.decoder.coder;
  ContextRegisters registers = run.decoder.registers;
  Models& models = run.decoder.models;
  bool intact = true;
  std::uint8_t* window = run.window.get();
  std::uint32_t* positions = run.position_table.get();
  const std::uint32_t keys = h.match_keys;
  const std::uint32_t slot_mask = keys - 1;
  const std::uint32_t distance_a = h.context_distance_a;
  const std::uint32_t distance_b = h.context_distance_b;
  const std::uint32_t hash_order = h.hash_order;
  const bool use_last_byte = hash_order >= 3;
  std::uint32_t i = block.start;
  while (i < block.end) {
    if (!ReserveInput(coder)) {
      intact = false;
      break;
    }
    const std::uint32_t token = i;
    if constexpr (kCountDecoding) ++coder.counts.tokens;
    const std::uint16_t key = ContextHash(window, i, hash_order);
    // The token reads or writes one slot of this bucket: fetch its line
    // while the flag and the slot bits are decoded.
    __builtin_prefetch(positions + keys * key + ((run.ring_position[key] + 1) & slot_mask), 1);
    SetTokenContexts(registers, window, i, distance_a, distance_b, use_last_byte,
                     run.last_byte_table[key]);
    if (DecodeFlag<true>(coder, registers, models) == 0) {
      const std::uint8_t byte = DecodeLiteral<true>(coder, registers, models);
      window[i++] = byte;
      run.last_byte_table[key] = byte;
    } else {
      const std::uint32_t count = run.bucket_count[key];
      const std::uint32_t j = DecodeSlotIndex<true>(coder, registers, models, count);
      const std::uint32_t slot = (run.ring_position[key] - j) & slot_mask;
      const std::uint32_t source = positions[keys * key + slot];
      std::uint32_t max_length = std::min(kMatchWindow, block.end - i);
      if (source >= i) {
        // Only a later block of a non-solid entry can name the previous block.
        max_length = block.previous_readable && source < block.capacity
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
      const std::uint32_t length =
          DecodeMatchLength<true>(coder, registers, models, window, source, i, max_length);
      if (length == 0) {
        intact = false;
        break;
      }
      run.last_byte_table[key] = first;
      if constexpr (kCountDecoding) ++coder.counts.matches;
      i += length;
    }
    if (run.bucket_count[key] < keys) ++run.bucket_count[key];
    const std::uint8_t ring = ++run.ring_position[key];
    positions[keys * key + (ring & slot_mask)] = token;
  }
  run.decoder.coder = coder;
  run.decoder.registers = registers;
  return intact;
}

[[gnu::noinline]] bool DecodePlanar(DecoderRun& run, const EntryHeader& h, std::uint32_t block_start, std::uint32_t end) {
  RangeDecoder coder = run.decoder.coder;
  ContextRegisters registers = run.decoder.registers;
  Models& models = run.decoder.models;
  bool intact = true;
  std::uint8_t* window = run.window.get();
  const std::uint32_t distance_a = h.context_distance_a;
  const std::uint32_t distance_b = h.context_distance_b;
  const std::uint64_t row_back =
      distance_a == 3 && h.row_width >= 1 ? 3 * std::uint64_t{h.row_width} : 0;
  for (std::uint32_t channel = 0; channel < distance_a && intact; ++channel) {
    const std::uint64_t first = std::uint64_t{block_start} + kBlockPrologue + channel;
    if (first >= end) break;
    // The byte `distance_a` back is the one this loop decoded last: kept in
    // a register, it reaches the next literal without a trip through memory.
    std::uint8_t previous = window[first - distance_a];
    for (std::uint64_t i = first; i < end; i += distance_a) {
      if (!ReserveInput(coder)) {
        intact = false;
        break;
      }
      SetPlanarContextsWith(registers, window, i, previous, distance_b, row_back, block_start);
      previous = DecodeLiteral<true>(coder, registers, models);
      window[i] = previous;
    }
  }
  if (Overran(coder)) intact = false;
  run.decoder.coder = coder;
  run.decoder.registers = registers;
  return intact;
}

void DecodePrologue(DecoderRun& run, std::uint32_t start, std::uint32_t end) {
  RangeDecoder coder = run.decoder.coder;
  ContextRegisters registers = run.decoder.registers;
  std::uint8_t* window = run.window.get();
  for (std::uint32_t i = start; i < end; ++i) {
    ReserveInput(coder);  // past the stream's end it yields zeros; the caller sees the overrun
    window[i] = DecodeLiteral<true>(coder, registers, run.decoder.models);
  }
  run.decoder.coder = coder;
  run.decoder.registers = registers;
}

void ApplyFilter(const EntryHeader& h, std::uint8_t* window, std::uint32_t p, std::uint32_t n,
                 bool undo) {
  if (h.filter == 1) {
    if (undo) {
      DeltaDecode(window, p, n, h.channels, h.element_size);
    } else {
      DeltaEncode(window, p, n, h.channels, h.element_size);
    }
  } else {
    CallJumpTransform(window + p, n, undo ? TransformDirection::kDecode : TransformDirection::kEncode);
  }
}

bool WriteBlock(const ByteSink& output, const std::uint8_t* data, std::uint32_t size) {
  for (std::uint32_t done = 0; done < size;) {
    const std::uint32_t chunk = std::min(kOutputChunk, size - done);
    if (!output.write(output.context, data + done, chunk)) return false;
    done += chunk;
  }
  return true;
}

}  // namespace

DecodeResult DecodeEntry(DecoderRun& run, const EntryHeader& h, const ByteSource& stream,
                         std::uint64_t stream_length, const ByteSink* output) {
  DecodeResult result;
  if (!HeaderUsable(h, run.smallest_buffer_size)) {
    result.status = DecodeStatus::kDamaged;
    return result;
  }
  const bool solid = h.solid != 0;
  if (solid) {
    if (!run.solid_started) {
      if (!ObtainWindow(run, h.buffer_size) || !ObtainPositionTable(run, h.match_keys)) {
        result.status = DecodeStatus::kOutOfMemory;
        return result;
      }
      run.capacity = h.buffer_size;
      ClearBuckets(run);
      ResetModels(run.decoder.models);
      run.window_position = 0;
      run.solid_started = true;
    } else if (h.buffer_size > run.capacity || h.match_keys != run.table_keys) {
      // Every entry of a solid archive comes from one run with one setting.
      result.status = DecodeStatus::kDamaged;
      return result;
    }
    std::memset(run.last_byte_table, 0, sizeof run.last_byte_table);
  } else {
    // A single-block file needs no more window than its own size.
    const std::uint64_t capacity =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(h.buffer_size, h.uncompressed_size));
    run.solid_started = false;
    if (!ObtainWindow(run, capacity) || !ObtainPositionTable(run, h.match_keys)) {
      result.status = DecodeStatus::kOutOfMemory;
      return result;
    }
    run.capacity = capacity;
    ClearBuckets(run);
    ResetModels(run.decoder.models);
    run.window_position = 0;
  }

  DecoderState& decoder = run.decoder;
  decoder.input.source = stream;
  StartDecoder(decoder.coder, decoder.input, stream_length);
  ClearContexts(decoder.registers);
  std::uint8_t* window = run.window.get();
  std::uint64_t decoded = 0;
  bool intact = true;
  bool writing = output != nullptr;
  while (intact && decoded < h.uncompressed_size) {
    if (solid && h.uncompressed_size + run.window_position > run.capacity) {
      run.window_position = 0;
      ClearBuckets(run);
    }
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(h.buffer_size, h.uncompressed_size - decoded));
    const std::uint32_t p = run.window_position;
    const std::uint32_t end = p + n;
    const std::uint32_t body = std::min(p + kBlockPrologue, end);
    DecodePrologue(run, p, body);
    if (body < end) {
      BlockContext block{body, end, run.capacity, !solid && decoded > 0};
      if (h.lz_enabled == 0) {
        intact = DecodePlanar(run, h, p, end);
      } else if (h.method == 1) {
        intact = DecodeSlotTokens(run, h, block);
      } else {
        intact = DecodeDirectTokens(run, h, block);
      }
    }
    if (Overran(decoder.coder)) intact = false;
    if (!intact) break;
    ApplyFilter(h, window, p, n, true);
    if (writing && !WriteBlock(*output, window + p, n)) {
      writing = false;
      result.write_failed = true;
    }
    decoded += n;
    // The window goes back to the coded form for the blocks and entries that
    // still read it.
    if (solid || decoded < h.uncompressed_size) ApplyFilter(h, window, p, n, false);
    if (solid) run.window_position += n;
  }
  result.consumed = ConsumedBytes(decoder.coder);
  if (!intact || Overran(decoder.coder) || result.consumed != stream_length) {
    result.status = DecodeStatus::kDamaged;
  }
  return result;
}

void ResetSolidState(DecoderRun& run) {
  run.window_position = 0;
  ClearBuckets(run);
  ResetModels(run.decoder.models);
}

}  // namespace tessarca

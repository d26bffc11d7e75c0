// The compression driver, and the half of the codec that decompressor.cpp
// mirrors function by function:
//
//   CompressBlocks      DecompressBlocks     stream start, block loop, flush
//   FilterBlock         UnfilterInto         the block's filter (undone into
//                                            a copy on the decoding side)
//   EncodePrologue      DecodePrologue       the first 64 bytes of a block
//   EncodePlanar        DecodePlanar         sampled data, channel by channel
//   ParseDirect         DecodeDirectTokens   method 0: one candidate per token
//   ParseSlots          DecodeSlotTokens     method 1: a slot among N
//
// What the decoder must see identically: the same blocks at the same window
// positions, filtered the same way; the same contexts for every bit; and the
// same match-table updates, one insertion per token under the key computed
// before the token was coded. The decoder has no check table, so a candidate
// that the encoder's check byte rejects is simply never coded.
//
// Parses: method 0 is greedy with the single candidate of `FindDirectMatch`,
// one table lookup per token. Method 1 takes the longest match of the bucket
// and weighs it against a literal followed by what starts one or two bytes
// later; deep parsing (-m2) also weighs every shorter prefix of the match.
// The per-token paths allocate nothing.
//
// Speed. The loops copy the coder, the registers and the parameters they
// read into locals, so that the compiler keeps them in registers. The
// method-0 parse is bound by cache misses on the position and check tables
// (4 MiB and 1 MiB at the default 16 slots, one random line per token), so
// as soon as a token's length is known the next token's entries are
// fetched, and the miss overlaps the coding of the current token. The filter
// trial of images and audio counts both forms side by side in the window,
// which no block occupies yet, while a source that can fetch reads the rest
// of the first block behind it. From such a source a large block of tokens
// is fetched and coded as it arrives, the parse staying two match windows
// behind the reading. How the source reads ahead (a helper thread) is its
// own business; this file only says what it wants and waits for it.
#include "codec/compressor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/literal_coding.h"
#include "engine/token_coding.h"
#include "codec/block_filter.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

bool ObtainBuffers(CompressorState& state) {
  const CompressorSettings& s = state.settings;
  state.window = AllocateFilledZeroed<std::uint8_t>(std::size_t{s.buffer_size} + 2);
  state.head_buffer = AllocateZeroed<std::uint8_t>(kHeadSize + 1);
  if (!s.solid) state.previous_block = AllocateFilledZeroed<std::uint8_t>(s.buffer_size);
  if (!state.window || !state.head_buffer || (!s.solid && !state.previous_block)) return false;
  return AllocateMatchFinder(state.finder, s.match_keys);
}

// Method 0: greedy, one candidate per token.
// Both parses code tokens from `start` until they reach `stop` (a token may
// end past it) and return where they stopped; matches and lookahead reach
// to `end`, the block's end, and at most two match windows past the
// position being coded.
std::uint32_t ParseDirect(CompressorState& state, std::uint32_t start, std::uint32_t stop, std::uint32_t end) {
  RangeEncoder coder = state.encoder.coder;
  ContextRegisters registers = state.encoder.registers;
  Models& models = state.encoder.models;
  MatchFinder& finder = state.finder;
  const std::uint8_t* window = state.window.get();
  const CodingParameters& params = state.params;
  const std::uint32_t distance_a = params.context_distance_a;
  const std::uint32_t distance_b = params.context_distance_b;
  const std::uint32_t hash_order = params.hash_order;
  const bool use_last_byte = hash_order >= 3;
  std::uint32_t p = start;
  while (p < stop) {
    const std::uint16_t key = ContextHash(window, p, hash_order);
    const std::uint8_t check = CheckByte(window, p);
    const std::uint32_t limit = std::min(p + kMatchWindow, end);
    const std::uint32_t length = FindDirectMatch(finder, window, p, limit, key, check);
    // The next token's table entries are known now: fetch them while this
    // token is coded, for a miss there would stall the next search.
    const std::uint32_t next = p + (length >= 3 ? length : 1);
    if (next < end) {
      const std::uint32_t index = finder.match_keys * ContextHash(window, next, hash_order) + window[next];
      __builtin_prefetch(finder.position_table.get() + index);
      __builtin_prefetch(finder.check_table.get() + index);
    }
    SetTokenContexts(registers, window, p, distance_a, distance_b, use_last_byte,
                     finder.last_byte_table[key]);
    const std::uint8_t first = window[p];
    finder.last_byte_table[key] = first;
    if (length >= 3) {
      EncodeFlag(coder, registers, models, 1);
      EncodeLiteral(coder, registers, models, first);
      EncodeMatchLength(coder, registers, models, length, window, p);
    } else {
      EncodeFlag(coder, registers, models, 0);
      EncodeLiteral(coder, registers, models, first);
    }
    InsertPosition(finder, key, p, check, first);
    p += length >= 3 ? length : 1;
  }
  state.encoder.coder = coder;
  state.encoder.registers = registers;
  return p;
}

// Method 1: the longest match of the bucket, weighed against starting later.
std::uint32_t ParseSlots(CompressorState& state, std::uint32_t start, std::uint32_t stop, std::uint32_t end) {
  RangeEncoder coder = state.encoder.coder;
  ContextRegisters registers = state.encoder.registers;
  Models& models = state.encoder.models;
  MatchFinder& finder = state.finder;
  const std::uint8_t* window = state.window.get();
  const CodingParameters& params = state.params;
  const std::uint32_t distance_a = params.context_distance_a;
  const std::uint32_t distance_b = params.context_distance_b;
  const std::uint32_t hash_order = params.hash_order;
  const bool use_last_byte = hash_order >= 3;
  const bool deep = state.settings.deep_parse;
  SearchWindow view;
  view.window = window;
  view.previous_block = state.settings.solid ? nullptr : state.previous_block.get();
  view.buffer_size = params.buffer_size;
  view.block_end = end;
  std::uint32_t p = start;
  while (p < stop) {
    const std::uint16_t key = ContextHash(window, p, hash_order);
    const std::uint8_t check = CheckByte(window, p);
    const std::uint32_t limit = std::min(p + kMatchWindow, end);
    const MatchResult best = FindMatch(finder, view, p, limit, key, check);
    std::uint32_t length = 0;
    std::uint32_t slot = 0;
    if (best.length >= 3) {
      std::int32_t total = ScoreOfMatch(best.length, best.slot) + MatchScore(finder, view, p + best.length, hash_order);
      std::uint32_t chosen = best.length;
      // Only a full-length match from slot 0 right behind a slot-0 match
      // reaches this; nothing can beat it.
      if (total < ScoreOfMatch(best.length, 0) + ScoreOfMatch(kMatchWindow, 0)) {
        const std::uint32_t reach = deep ? best.length : 3;
        for (std::uint32_t j = 1; j < reach; ++j) {
          const std::int32_t prefix = j < 3 ? kLiteralScore : ScoreOfMatch(j, finder.slot_by_length[j]);
          const std::int32_t score = prefix + MatchScore(finder, view, p + j, hash_order);
          if (score > total) {
            total = score;
            chosen = j;
          }
        }
      }
      length = chosen;
      slot = chosen == best.length ? best.slot : finder.slot_by_length[chosen];
    }
    SetTokenContexts(registers, window, p, distance_a, distance_b, use_last_byte,
                     finder.last_byte_table[key]);
    const std::uint8_t first = window[p];
    finder.last_byte_table[key] = first;
    if (length >= 3) {
      EncodeFlag(coder, registers, models, 1);
      EncodeSlotIndex(coder, registers, models, slot, finder.bucket_count[key]);
      EncodeMatchLength(coder, registers, models, length, window, p);
    } else {
      EncodeFlag(coder, registers, models, 0);
      EncodeLiteral(coder, registers, models, first);
      length = 1;
    }
    InsertPosition(finder, key, p, check);
    p += length;
  }
  state.encoder.coder = coder;
  state.encoder.registers = registers;
  return p;
}

// Sampled data: every channel of the block in turn, no tokens. Each channel
// runs in two stretches, before and after the first position whose row up
// lies inside the block, so that the loop over the bytes only reads and
// codes.
void EncodePlanar(CompressorState& state, std::uint32_t block_start, std::uint32_t end) {
  RangeEncoder coder = state.encoder.coder;
  ContextRegisters registers = state.encoder.registers;
  Models& models = state.encoder.models;
  const std::uint8_t* window = state.window.get();
  const CodingParameters& params = state.params;
  const std::uint32_t distance_a = params.context_distance_a;
  const std::uint32_t distance_b = params.context_distance_b;
  const std::uint64_t row_back =
      distance_a == 3 && params.row_width >= 1 ? 3 * std::uint64_t{params.row_width} : 0;
  // Positions from here on take the byte one row up (none when unused).
  const std::uint64_t row_from = row_back != 0 ? std::uint64_t{block_start} + row_back + 1 : end;
  const auto code_stretch = [&](std::uint64_t from, std::uint64_t to, std::uint64_t back) {
    for (std::uint64_t i = from; i < to; i += distance_a) {
      registers.primary_context = PrimaryContextOf(window[i - distance_a]);
      registers.secondary_context = SecondaryContextOf(window[i - back]);
      EncodeLiteral(coder, registers, models, window[i]);
    }
  };
  for (std::uint32_t channel = 0; channel < distance_a; ++channel) {
    const std::uint64_t first = std::uint64_t{block_start} + kBlockPrologue + channel;
    // The first position of the channel at or past row_from.
    std::uint64_t split = first;
    if (row_from > first) split = first + (row_from - first + distance_a - 1) / distance_a * distance_a;
    code_stretch(first, std::min<std::uint64_t>(split, end), distance_b);
    if (row_back != 0) code_stretch(split, end, row_back);
  }
  state.encoder.coder = coder;
  state.encoder.registers = registers;
}

// The first bytes of a block, under whatever contexts the stream holds.
void EncodePrologue(CompressorState& state, std::uint32_t start, std::uint32_t end) {
  RangeEncoder coder = state.encoder.coder;
  ContextRegisters registers = state.encoder.registers;
  const std::uint8_t* window = state.window.get();
  for (std::uint32_t i = start; i < end; ++i) EncodeLiteral(coder, registers, state.encoder.models, window[i]);
  state.encoder.coder = coder;
  state.encoder.registers = registers;
}

// A block of at least this size is fetched beside the coder (from a source
// that can fetch): below it the fetch would cost more than the read.
constexpr std::uint32_t kFetchBlockSize = 2u << 20;
// How far the parses may look past the position they code: two match
// windows and a few bytes, rounded up.
constexpr std::uint32_t kParseLookahead = 65536;
static_assert(kParseLookahead >= 2 * kMatchWindow + 16);

// The parse of the run's method, up to `stop`.
std::uint32_t Parse(CompressorState& state, std::uint32_t start, std::uint32_t stop, std::uint32_t end) {
  return state.params.method == 1 ? ParseSlots(state, start, stop, end) : ParseDirect(state, start, stop, end);
}

// Sums, filters and codes the block of tokens at window position w while
// `input` fetches it, each part as soon as it is in and the parse's
// lookahead allows. Returns false, having read nothing, when the source
// cannot fetch it; else sets `got`, the bytes the file yielded.
bool CodeArrivingBlock(CompressorState& state, const ByteSource& input, std::uint32_t w, std::uint32_t n,
                       std::size_t& got) {
  std::uint8_t* block = state.window.get() + w;
  if (!input.fetch(input.context, block, n)) return false;
  const std::uint32_t end = w + n;
  const std::uint32_t body = std::min(w + kBlockPrologue, end);
  std::uint32_t summed = 0;
  std::uint32_t final_bytes = 0;  // filtered, from the block's start
  std::uint32_t p = body;
  bool prologue_coded = false;
  while (true) {
    const auto arrived = static_cast<std::uint32_t>(input.await(input.context, summed, got));
    AddToChecksum(state.content, block + summed, arrived - summed);
    summed = arrived;
    final_bytes = CallJumpEncodePart(block, n, final_bytes, arrived);
    const bool whole = final_bytes == n;
    if (!prologue_coded && (whole || w + final_bytes >= body)) {
      EncodePrologue(state, w, body);
      prologue_coded = true;
    }
    const std::uint32_t stop = whole ? end : w + final_bytes - std::min(final_bytes, kParseLookahead);
    if (prologue_coded && p < stop) p = Parse(state, p, stop, end);
    if (whole) break;
  }
  return true;
}

constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t StateBytes(std::size_t size) { return (size + kLargePage - 1) & ~(kLargePage - 1); }
}  // namespace

void* CompressorState::operator new(std::size_t size) {
  void* state = ::operator new(StateBytes(size), std::align_val_t{kLargePage});
  PreferLargePages(state, StateBytes(size));
  return state;
}

void CompressorState::operator delete(void* pointer) { ::operator delete(pointer, std::align_val_t{kLargePage}); }

std::uint64_t CompressorFootprint(const CompressorSettings& settings) {
  // The position table (4 bytes an entry), the check table (1) and the
  // touch log (one 4-byte entry per 16).
  const std::uint64_t entries = PositionTableEntries(settings.match_keys);
  const std::uint64_t blocks = settings.solid ? 1 : 2;
  return blocks * settings.buffer_size + entries * 5 + entries / 4 + kHeadSize + sizeof(CompressorState);
}

bool PrepareFile(CompressorState& state, const ByteSource& input, std::uint64_t uncompressed_size,
                 const CodingParameters* classified) {
  const CompressorSettings& s = state.settings;
  if (!state.buffers_ready) {
    if (!ObtainBuffers(state)) return false;
    state.buffers_ready = true;
    if (s.solid) ResetModels(state.encoder.models);
  }
  if (s.solid) {
    std::memset(state.finder.last_byte_table, 0, sizeof state.finder.last_byte_table);
  } else {
    ResetForFile(state.finder, s.method);
    ForgoTouchesForLargeFile(state.finder.touched, uncompressed_size);
  }
  state.uncompressed_size = uncompressed_size;
  state.bytes_consumed = 0;
  state.input_short = false;

  // The head, with zeros after it: signature tests and the sample read fixed
  // offsets that may lie past a short file's end.
  std::uint8_t* head = state.head_buffer.get();
  const std::uint32_t wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(uncompressed_size, kHeadSize));
  const std::uint32_t got = static_cast<std::uint32_t>(ReadFully(input, head, wanted));
  if (got < state.head_dirty) std::memset(head + got, 0, state.head_dirty - got);
  state.head_dirty = wanted;
  state.head_read = got;
  state.read_ahead = false;
  CodingParameters& params = state.params;
  if (classified != nullptr) {
    input.rewind(input.context);
    params = *classified;
    params.match_keys = static_cast<std::uint16_t>(s.match_keys);
    params.buffer_size = s.buffer_size;
    params.method = static_cast<std::uint16_t>(s.method);
    return true;
  }

  // The filter trial's copy of the head goes where this file's first block
  // will be read: nothing reads those window bytes before then (in solid
  // mode they lie behind the earlier files, or the window restarts). A
  // window smaller than the head (blocks below 1 MiB, which only tests
  // use) has no room for the copy: the trial then filters the head in
  // place and reads it again, with the same verdict.
  TrialScratch trial;
  const bool fits = std::uint64_t{s.buffer_size} >= uncompressed_size + state.window_position;
  const std::uint32_t trial_at = s.solid && fits ? state.window_position : 0;
  trial.bytes = state.window.get() + trial_at;
  trial.second = &state.trial_estimator;
  trial.threads = s.trial_threads;
  if (s.trial_threads > 1 && state.trial_space == nullptr) state.trial_space.reset(new (std::nothrow) TrialSpace);
  trial.space = state.trial_space.get();
  params.match_keys = static_cast<std::uint16_t>(s.match_keys);
  params.buffer_size = s.buffer_size;
  params.method = static_cast<std::uint16_t>(s.method);
  const bool room = std::uint64_t{trial_at} + wanted <= s.buffer_size;
  // While helper threads count the head, the source fetches the rest of the
  // first block into the window behind the trial's copy: trial_at is where
  // CompressBlocks puts that block. A head that the file did not fill
  // leaves the block to CompressBlocks, which reads it from the start.
  const auto first_block = static_cast<std::uint32_t>(std::min<std::uint64_t>(s.buffer_size, uncompressed_size));
  state.read_ahead = s.trial_threads > 1 && input.fetch != nullptr && room && got == wanted &&
                     first_block > wanted && RunsFilterTrial(head) &&
                     input.fetch(input.context, state.window.get() + trial_at + got, first_block - got);
  if (!state.read_ahead) input.rewind(input.context);
  ClassifyFile(params, head, wanted, uncompressed_size, state.estimator, input, room ? &trial : nullptr);
  return true;
}

namespace {

// After a block of n bytes is coded.
void FinishBlock(CompressorState& state, std::uint32_t n) {
  state.bytes_consumed += n;
  if (state.settings.solid) {
    state.window_position += n;
  } else if (state.bytes_consumed < state.uncompressed_size) {
    // Only a later block of the same file can read it.
    std::memcpy(state.previous_block.get(), state.window.get(), n);
  }
}

}  // namespace

void CompressBlocks(CompressorState& state, const ByteSource& input) {
  const CodingParameters& params = state.params;
  const bool solid = state.settings.solid;
  EncoderState& encoder = state.encoder;
  std::uint8_t* window = state.window.get();
  StartEncoder(encoder.coder);
  StartChecksum(state.content);
  if (!solid) ResetModels(encoder.models);
  ClearContexts(encoder.registers);
  while (state.bytes_consumed < state.uncompressed_size) {
    if (solid && std::uint64_t{params.buffer_size} < state.uncompressed_size + state.window_position) {
      ResetWindow(state.finder, params.method);
      state.window_position = 0;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(params.buffer_size, state.uncompressed_size - state.bytes_consumed));
    const std::uint32_t w = state.window_position;
    // A file of one block that the head holds whole is not read a second
    // time: most files of a source tree are that small, and the read is a
    // system call and a copy of the file. The head has zeros past what its
    // read yielded.
    const bool from_head = state.bytes_consumed == 0 && n == state.uncompressed_size && n <= kHeadSize;
    // A first block fetched beside the filter trial lacks only the head,
    // where the trial's copy lay.
    const bool read_ahead = state.bytes_consumed == 0 && state.read_ahead;
    std::size_t got;
    // A large block of tokens under the call/jump transform is coded as it
    // is fetched (the transform and the parse run behind the reading).
    if (input.fetch != nullptr && !read_ahead && !from_head && n >= kFetchBlockSize && params.lz_enabled != 0 &&
        params.filter != BlockFilter::kDelta && CodeArrivingBlock(state, input, w, n, got)) {
      if (got < n) state.input_short = true;
      FinishBlock(state, n);
      continue;
    }
    if (read_ahead) {
      got = state.head_read + AwaitFetch(input, n - state.head_read);
      std::memcpy(window + w, state.head_buffer.get(), state.head_read);
    } else if (from_head) {
      std::memcpy(window + w, state.head_buffer.get(), n);
      got = state.head_read;
    } else {
      got = ReadFully(input, window + w, n);
    }
    if (got < n) {
      std::memset(window + w + got, 0, n - got);
      state.input_short = true;
    }
    AddToChecksum(state.content, window + w, n);
    // Everything below, the previous block included, sees the filtered
    // bytes, as the decoder's window holds them once it filters again.
    FilterBlock(params, window, w, n, TransformDirection::kEncode);
    const std::uint32_t end = w + n;
    const std::uint32_t body = std::min(w + kBlockPrologue, end);
    EncodePrologue(state, w, body);
    if (body < end) {
      if (params.lz_enabled == 0) {
        EncodePlanar(state, w, end);
      } else {
        Parse(state, body, end, end);
      }
    }
    FinishBlock(state, n);
  }
  FlushEncoder(encoder.coder);
  state.content_checksum = ChecksumValue(state.content);
}

}  // namespace tessarca

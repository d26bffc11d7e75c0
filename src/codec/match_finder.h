#pragma once
// The match finder.
//
// No match distance is ever coded. A match is named by its context: the two
// or three bytes before a position select a bucket (`ContextHash`), and the
// bucket remembers where earlier tokens started under the same context.
// Method 0 keeps one position per possible first byte (index N × key + byte,
// a plain hash of key and byte whose neighbouring buckets overlap when N is
// below 256), so after the decoder has decoded the first byte there is a
// single candidate. Method 1 keeps the N most recent positions, most recent
// first, and the stream carries the slot number of the chosen one.
//
// Invariants shared with the decoder: only token starts are inserted, one
// insertion per token, in token order, under the key and check byte computed
// before the token was coded; position 0 is never stored (the first 64 bytes
// of a block are never inserted), so 0 marks an empty entry. The check table
// is the encoder's alone: a byte-sized fingerprint of the three bytes at a
// position that rejects most wrong candidates without touching the window.
//
// Speed: a search does no allocation and no division; a candidate is
// rejected by its check byte, the limit test and one byte compare at the
// current best length before any run of comparisons, which then proceeds a
// machine word at a time. The tables are sized to N (N × 65,536 + 256
// entries) rather than to the largest N, so the default run touches 5 MiB
// instead of 80.

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/zeroed_array.h"

namespace tessarca {

inline constexpr std::uint32_t kHashCount = 65536;
inline constexpr std::uint32_t kMatchWindow = 8192;

// What the method-1 lookahead counts a match of `length` bytes from `slot`
// worth: 256 a byte, less the slot, so that of two equally long matches the
// more recent one (the lower slot) counts more.
constexpr std::int32_t ScoreOfMatch(std::uint32_t length, std::uint32_t slot) {
  return static_cast<std::int32_t>(256 * length - slot);
}
// A position where no match of 3 bytes or more starts: 2 × 256 − 8, below
// every match.
inline constexpr std::int32_t kLiteralScore = 504;
static_assert(kLiteralScore < ScoreOfMatch(3, 255));

// Entries of `PositionTable` for N slots per bucket.
inline constexpr std::uint64_t PositionTableEntries(std::uint32_t match_keys) {
  return std::uint64_t{match_keys} * kHashCount + 256;
}

// A match table of `entries` zeros. Up to 16 MiB (the usual slot counts)
// on large pages: every token reads or writes one entry at random. Larger
// tables stay on ordinary pages, so that the entries of small files make
// resident only the pages they touch.
template <typename T>
ZeroedArray<T> AllocateMatchTable(std::uint64_t entries) {
  constexpr std::uint64_t kLargestOnLargePages = 16u << 20;
  // At most PositionTableEntries(kMostMatchKeys): some 16.8 million.
  const auto count = static_cast<std::size_t>(entries);
  return entries * sizeof(T) <= kLargestOnLargePages ? AllocateFilledZeroed<T>(count) : AllocateZeroed<T>(count);
}

inline std::uint16_t ContextHash(const std::uint8_t* window, std::uint32_t p,
                                 std::uint32_t hash_order) {
  const std::uint32_t w = window[p - 2] + 256u * window[p - 1];
  if (hash_order == 2) return static_cast<std::uint16_t>(w);
  return static_cast<std::uint16_t>(w + ((160 * w) ^ window[p - 3]));
}

// ContextHash at p in two parts: a head from the bytes at p − 2 and p − 3,
// and the byte at p − 1, which adds 256 (order 2) or 41,216 (three bytes)
// times itself. In w + ((160 w) ^ c), with w = b + 256 a, the term 40,960 a
// of 160 w has no bit below 13 and c none above 7, so the XOR passes it by:
// the hash is b + ((160 b) ^ c) + 41,216 a. A decoder that has just decoded
// the byte at p − 1 then has the next key one multiplication after it,
// with the head read from bytes decoded before.
inline std::uint32_t ContextHashHead(const std::uint8_t* window, std::uint32_t p, std::uint32_t hash_order) {
  const std::uint32_t b = window[p - 2];
  if (hash_order == 2) return b;
  return b + ((160 * b) ^ window[p - 3]);
}
inline std::uint16_t ContextHashWith(std::uint32_t head, std::uint8_t last, std::uint32_t hash_order) {
  return static_cast<std::uint16_t>(head + (hash_order == 2 ? 256u : 41216u) * last);
}

inline std::uint8_t CheckByte(const std::uint8_t* window, std::uint32_t p) {
  const std::uint32_t v = window[p] | std::uint32_t{window[p + 1]} << 8 | std::uint32_t{window[p + 2]} << 16;
  return static_cast<std::uint8_t>((v * 0x9E3779B1u) >> 24);
}

// The indices of a table written since it was last cleared, so that the
// reset after a small file clears what that file wrote instead of a table of
// megabytes: the per-file resets must not dominate a tree of small files.
// When more were written than the log holds, the next reset clears it all.
struct TouchLog {
  ZeroedArray<std::uint32_t> entries;
  std::uint32_t capacity = 0;
  std::uint32_t count = 0;  // capacity + 1: overflowed
};

void AllocateTouchLog(TouchLog& log, std::uint32_t capacity);

// Called after the clear before a file of `bytes` bytes. A file of 64
// bytes or more per log entry all but surely writes more entries than the
// log holds (only long runs take more than 64 bytes a token), and clearing
// the whole table after it costs little beside coding it; so its entries
// skip the log. That keeps the log's pages (256 KiB at 16 slots) out of
// memory, a margin under the memory caps, and saves a store per token.
inline void ForgoTouchesForLargeFile(TouchLog& log, std::uint64_t bytes) {
  if (bytes >= 64 * std::uint64_t{log.capacity}) log.count = log.capacity + 1;
}

inline void Touch(TouchLog& log, std::uint32_t index) {
  if (log.count < log.capacity) {
    log.entries[log.count++] = index;
  } else {
    log.count = log.capacity + 1;
  }
}

// The log's count in a local through a loop, so that the loop's byte
// stores, which may alias anything, do not send it back to memory.
struct TouchCursor {
  std::uint32_t* entries;
  std::uint32_t capacity;
  std::uint32_t count;
};

inline TouchCursor OpenTouches(TouchLog& log) { return {log.entries.get(), log.capacity, log.count}; }
inline void CloseTouches(TouchLog& log, const TouchCursor& cursor) { log.count = cursor.count; }

inline void Touch(TouchCursor& cursor, std::uint32_t index) {
  if (cursor.count < cursor.capacity) {
    cursor.entries[cursor.count++] = index;
  } else {
    cursor.count = cursor.capacity + 1;
  }
}

// Zeroes every entry below `clear_limit` that was written since the last
// clear (all `clear_limit` entries when the log overflowed) and empties the log.
void ClearTouched(std::uint32_t* table, TouchLog& log, std::uint64_t clear_limit);

// The encoder's tables; the decoder keeps its own mirror without check bytes.
struct MatchFinder {
  std::uint32_t match_keys = 0;  // N: 4..256
  ZeroedArray<std::uint32_t> position_table;  // PositionTable, 0 = empty
  ZeroedArray<std::uint8_t> check_table;     // CheckTable
  std::uint16_t bucket_count[kHashCount];           // BucketCount (method 1)
  bool buckets_used = true;  // bucket_count may hold nonzero counts (method 1 ran since its clear)
  std::uint8_t last_byte_table[kHashCount];         // LastByteTable
  std::uint8_t slot_by_length[kMatchWindow + 1];    // SlotByLength of the last FindMatch
  TouchLog touched;  // method-0 entries of position_table written since its last clear
};

// Obtains the tables for N slots per bucket, zero-filled. Returns false when
// memory cannot be obtained.
bool AllocateMatchFinder(MatchFinder& finder, std::uint32_t match_keys);

// Where the candidates' bytes are: the window, and (without solid mode) the
// previous block of the same file for candidates at or after the current
// position, which the decoder still holds there.
struct SearchWindow {
  const std::uint8_t* window = nullptr;
  const std::uint8_t* previous_block = nullptr;  // null in solid mode
  std::uint32_t buffer_size = 0;
  std::uint32_t block_end = 0;
};

struct MatchResult {
  std::uint32_t length = 0;  // 0 when there is no match of 3 bytes or more
  std::uint32_t slot = 0;
};

// Number of leading equal bytes of a and b, at most `max`.
inline std::uint32_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t max) {
  std::uint32_t n = 0;
  while (n + 8 <= max) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + (static_cast<std::uint32_t>(__builtin_ctzll(x ^ y)) >> 3);
    n += 8;
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

// Method 0: the one candidate stored for the key and the byte at p. The
// result is the match length, or 0; it is at most limit − p − 1, so a match
// never ends on the last byte before the limit.
inline std::uint32_t FindDirectMatch(const MatchFinder& finder, const std::uint8_t* window,
                                     std::uint32_t p, std::uint32_t limit, std::uint16_t key,
                                     std::uint8_t check) {
  if (p + 1 >= limit) return 0;
  const std::uint32_t index = finder.match_keys * key + window[p];
  const std::uint32_t q = finder.position_table[index];
  if (q == 0 || finder.check_table[index] != check || q >= p || window[q] != window[p]) return 0;
  return 1 + CommonLength(window + q + 1, window + p + 1, limit - p - 2);
}

// Method 1 bucket scan shared by FindMatch and MatchScore.
template <bool kFillSlots>
inline MatchResult ScanBucket(MatchFinder& finder, const SearchWindow& view, std::uint32_t p,
                              std::uint32_t limit, std::uint16_t key, std::uint8_t check) {
  MatchResult result;
  if (p + 3 > limit) return result;  // nothing of 3 bytes fits
  const std::uint32_t base = finder.match_keys * key;
  const std::uint32_t count = finder.bucket_count[key];
  const std::uint32_t* positions = finder.position_table.get() + base;
  const std::uint8_t* checks = finder.check_table.get() + base;
  const std::uint8_t* current = view.window + p;
  std::uint32_t best = 2;
  for (std::uint32_t s = 0; s < count; ++s) {
    const std::uint32_t q = positions[s];
    if (q == 0) break;
    if (checks[s] != check) continue;
    if (q + best > limit) continue;
    const std::uint8_t* candidate;
    std::uint32_t cap = limit - p;
    if (q < p) {
      candidate = view.window + q;
    } else {
      if (view.previous_block == nullptr || q + best >= view.buffer_size) continue;
      candidate = view.previous_block + q;
      if (view.buffer_size - q < cap) cap = view.buffer_size - q;
    }
    if (candidate[best] != current[best] || candidate[0] != current[0]) continue;
    const std::uint32_t length = CommonLength(candidate, current, cap);
    if (length > best) {
      if constexpr (kFillSlots) {
        std::memset(finder.slot_by_length + best + 1, static_cast<int>(s), length - best);
      }
      best = length;
      result.length = length;
      result.slot = s;
      if (p + length >= limit) break;
    }
  }
  return result;
}

// Method 1: the longest candidate of the bucket (the most recent among equals),
// with `slot_by_length` filled for every length up to it.
inline MatchResult FindMatch(MatchFinder& finder, const SearchWindow& view, std::uint32_t p,
                             std::uint32_t limit, std::uint16_t key, std::uint8_t check) {
  return ScanBucket<true>(finder, view, p, limit, key, check);
}

// The lookahead's value of position p: the ScoreOfMatch of its best match, or
// kLiteralScore when none of 3 bytes or more starts there.
inline std::int32_t MatchScore(MatchFinder& finder, const SearchWindow& view, std::uint32_t p,
                               std::uint32_t hash_order) {
  if (p + 3 > view.block_end) return kLiteralScore;
  const std::uint32_t limit = p + kMatchWindow < view.block_end ? p + kMatchWindow : view.block_end;
  const MatchResult match = ScanBucket<false>(finder, view, p, limit,
                                              ContextHash(view.window, p, hash_order),
                                              CheckByte(view.window, p));
  if (match.length < 3) return kLiteralScore;
  return ScoreOfMatch(match.length, match.slot);
}

// Method 0 update: the entry of key and byte b takes p.
inline void InsertPosition(MatchFinder& finder, std::uint16_t key, std::uint32_t p,
                           std::uint8_t check, std::uint8_t b) {
  const std::uint32_t index = finder.match_keys * key + b;
  finder.position_table[index] = p;
  finder.check_table[index] = check;
  Touch(finder.touched, index);
}

// Method 1 update: p becomes slot 0 of the bucket; the oldest falls out when
// it is full.
inline void InsertPosition(MatchFinder& finder, std::uint16_t key, std::uint32_t p,
                           std::uint8_t check) {
  finder.buckets_used = true;
  std::uint32_t count = finder.bucket_count[key];
  if (count < finder.match_keys) ++count;
  finder.bucket_count[key] = static_cast<std::uint16_t>(count);
  const std::uint32_t base = finder.match_keys * key;
  std::uint32_t* positions = finder.position_table.get() + base;
  std::uint8_t* checks = finder.check_table.get() + base;
  std::memmove(positions + 1, positions, (count - 1) * sizeof(std::uint32_t));
  std::memmove(checks + 1, checks, count - 1);
  positions[0] = p;
  checks[0] = check;
}

// Start of a file without solid mode.
void ResetForFile(MatchFinder& finder, std::uint32_t method);
// Solid mode, when the window restarts.
void ResetWindow(MatchFinder& finder, std::uint32_t method);

}  // namespace tessarca

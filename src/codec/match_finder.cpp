/*
 * Sets up the encoder's match tables and empties them between files or windows at a cost tied to
 * what was written. Method-0 insertions note their index in the touch log; ClearTouched replays
 * it, or wipes the table once the log has overflowed. Both resets rely on an earlier successful
 * AllocateMatchFinder.
 */
#include "codec/match_finder.h"


namespace tessarca {

bool AllocateMatchFinder(MatchFinder& finder, std::uint32_t match_keys) {
  const std::uint64_t entries = PositionTableEntries(match_keys);
  finder.match_keys = match_keys;
  finder.position_table = AllocateMatchTable<std::uint32_t>(entries);
  finder.check_table = AllocateMatchTable<std::uint8_t>(entries);
  std::memset(finder.bucket_count, 0, sizeof finder.bucket_count);
  finder.buckets_used = false;
  std::memset(finder.last_byte_table, 0, sizeof finder.last_byte_table);
  std::memset(finder.slot_by_length, 0, sizeof finder.slot_by_length);
  // One log entry per 16 table entries: at N = 16 that is 1,048,832 / 16 = 65,552.
  AllocateTouchLog(finder.touched, static_cast<std::uint32_t>(entries / 16));
  return finder.position_table && finder.check_table && finder.touched.entries;
}

void AllocateTouchLog(TouchLog& log, std::uint32_t capacity) {
  log.entries = AllocateZeroed<std::uint32_t>(capacity);
  // Without memory the capacity stays 0, so Touch only marks an overflow and never writes through
  // null.
  log.capacity = log.entries ? capacity : 0;
  log.count = 0;
}

void ClearTouched(std::uint32_t* table, TouchLog& log, std::uint64_t clear_limit) {
  // A count equal to the capacity is still a complete log; only capacity + 1 means that indices
  // were lost.
  if (log.count > log.capacity) {
    std::memset(table, 0, static_cast<std::size_t>(clear_limit) * sizeof(std::uint32_t));  // the table's own size
  } else {
    for (std::uint32_t i = 0; i < log.count; ++i) {
      if (log.entries[i] < clear_limit) table[log.entries[i]] = 0;
    }
  }
  log.count = 0;
}

namespace {
// Method 0 never counts, so a run of method-0 files skips the 128 KiB clear.
void ClearBucketCounts(MatchFinder& finder) {
  if (!finder.buckets_used) return;
  std::memset(finder.bucket_count, 0, sizeof finder.bucket_count);
  finder.buckets_used = false;
}
}  // namespace

void ResetForFile(MatchFinder& finder, std::uint32_t method) {
  ClearBucketCounts(finder);
  std::memset(finder.last_byte_table, 0, sizeof finder.last_byte_table);
  // Method 1 needs no clear: ScanBucket reads only slots below the bucket count, now zero.
  if (method != 1) {
    ClearTouched(finder.position_table.get(), finder.touched, PositionTableEntries(finder.match_keys));
  }
}

void ResetWindow(MatchFinder& finder, std::uint32_t method) {
  ClearBucketCounts(finder);
  std::memset(finder.last_byte_table, 0, sizeof finder.last_byte_table);
  // The last 256 entries, reached only by method-0 keys near 65,535 with a
  // high first byte, are not part of the clear.
  if (method != 1) {
    ClearTouched(finder.position_table.get(), finder.touched, std::uint64_t{finder.match_keys} * kHashCount);
  }
}

}  // namespace tessarca

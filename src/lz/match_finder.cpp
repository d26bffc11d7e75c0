/*
 * Allocates the match finder's tables and clears them between files or windows.
 * AllocateMatchFinder must have returned true before either reset, since both write through
 * position_table and take its size from match_keys.
 */
#include "lz/match_finder.h"


namespace tessarca {

bool AllocateMatchFinder(MatchFinder& finder, std::uint32_t match_keys) {
  const std::uint64_t entries = PositionTableEntries(match_keys);
  finder.match_keys = match_keys;
  finder.position_table = AllocateZeroed<std::uint32_t>(entries);
  finder.check_table = AllocateZeroed<std::uint8_t>(entries);
  std::memset(finder.bucket_count, 0, sizeof finder.bucket_count);
  std::memset(finder.last_byte_table, 0, sizeof finder.last_byte_table);
  std::memset(finder.slot_by_length, 0, sizeof finder.slot_by_length);
  // Both allocations are tried before either is tested; one null table is enough for false.
  return finder.position_table && finder.check_table;
}

void ResetForFile(MatchFinder& finder, std::uint32_t method) {
  std::memset(finder.bucket_count, 0, sizeof finder.bucket_count);
  std::memset(finder.last_byte_table, 0, sizeof finder.last_byte_table);
  // Method 1 keeps its old positions and restarts from zeroed counts and last bytes; other methods
  // pay for a fill of the whole table.
  if (method != 1) {
    std::memset(finder.position_table.get(), 0,
                PositionTableEntries(finder.match_keys) * sizeof(std::uint32_t));
  }
}

void ResetWindow(MatchFinder& finder, std::uint32_t method) {
  std::memset(finder.bucket_count, 0, sizeof finder.bucket_count);
  std::memset(finder.last_byte_table, 0, sizeof finder.last_byte_table);
  if (method != 1) {
    // Widened first so that the product is computed in 64 bits.
    std::memset(finder.position_table.get(), 0,
                std::uint64_t{finder.match_keys} * kHashCount * sizeof(std::uint32_t));
  }
}

}  // namespace tessarca

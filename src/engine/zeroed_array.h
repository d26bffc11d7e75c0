#pragma once
// Large zero-filled arrays. They come from calloc so that pages a run never
// touches are never mapped: a 64 MiB table for a small file costs what the
// file uses, not 64 MiB of memory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"

namespace tessarca {

// The arrays start on a cache line. calloc gives 16 bytes: a 64-byte bucket
// of match-table slots would straddle two lines, and every lookup would
// miss twice. So the block is a line longer, the array starts at the first
// line past its start, and the word before the array keeps the block.
inline constexpr std::size_t kCacheLine = 64;

struct FreeDeleter {
  void operator()(void* pointer) const {
    if (pointer != nullptr) std::free(static_cast<void**>(pointer)[-1]);
  }
};

template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

// Returns an array of `count` zero elements, or null when memory cannot be had.
template <typename T>
ZeroedArray<T> AllocateZeroed(std::size_t count) {
  static_assert(alignof(T) <= kCacheLine);
  if (count == 0) count = 1;
  if (count > (SIZE_MAX - kCacheLine) / sizeof(T)) return nullptr;
  void* block = std::calloc(count * sizeof(T) + kCacheLine, 1);
  if (block == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
  void* array = reinterpret_cast<void*>((start + kCacheLine - 1) & ~std::uintptr_t{kCacheLine - 1});
  static_cast<void**>(array)[-1] = block;
  return ZeroedArray<T>(static_cast<T*>(array));
}

// The same for an array a run fills whole, or reads at random all over (a
// window, the match tables at their usual sizes): on large pages where the
// system has them. Not for a table that small entries use sparsely, which
// large pages would make resident whole.
template <typename T>
ZeroedArray<T> AllocateFilledZeroed(std::size_t count) {
  ZeroedArray<T> array = AllocateZeroed<T>(count);
  if (array) PreferLargePages(array.get(), count * sizeof(T));
  return array;
}

}  // namespace tessarca

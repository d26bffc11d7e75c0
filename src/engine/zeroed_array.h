#pragma once
// Large zero-filled arrays. They come from calloc so that pages a run never
// touches are never mapped: a 64 MiB table for a small file costs what the
// file uses, not 64 MiB of memory.

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"

namespace tessarca {

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};

template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

// Returns an array of `count` zero elements, or null when memory cannot be had.
template <typename T>
ZeroedArray<T> AllocateZeroed(std::size_t count) {
  return ZeroedArray<T>(static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T))));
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

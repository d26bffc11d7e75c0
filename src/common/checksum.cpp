/*
 * Keeps the XXH3-64 streaming state inside the caller's StreamChecksum, so a stream needs no heap
 * allocation. StartChecksum must come first, because the other streaming calls treat those bytes
 * as a live state. ChecksumValue leaves the state unchanged, so more bytes may follow it.
 */
#include "common/checksum.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <new>

namespace tessarca {

namespace {

// An xxHash whose state outgrows the 640 bytes stops the build here.
static_assert(sizeof(XXH3_state_t) <= sizeof(StreamChecksum::state));
static_assert(alignof(XXH3_state_t) <= alignof(StreamChecksum));

XXH3_state_t* StateOf(StreamChecksum& checksum) { return reinterpret_cast<XXH3_state_t*>(checksum.state); }

const XXH3_state_t* StateOf(const StreamChecksum& checksum) {
  return reinterpret_cast<const XXH3_state_t*>(checksum.state);
}

}  // namespace

void StartChecksum(StreamChecksum& checksum) {
  XXH3_state_t* state = new (checksum.state) XXH3_state_t;
  XXH3_INITSTATE(state);
  XXH3_64bits_reset(state);
}

void AddToChecksum(StreamChecksum& checksum, const void* bytes, std::size_t count) {
  // An empty piece changes nothing, and its pointer never reaches xxHash.
  if (count != 0) XXH3_64bits_update(StateOf(checksum), bytes, count);
}

std::uint64_t ChecksumValue(const StreamChecksum& checksum) { return XXH3_64bits_digest(StateOf(checksum)); }

std::uint64_t ChecksumOf(const void* bytes, std::size_t count) { return XXH3_64bits(bytes, count); }

std::uint64_t SeededHashOf(const void* bytes, std::size_t count, std::uint64_t seed) {
  return XXH3_64bits_withSeed(bytes, count, seed);
}

}  // namespace tessarca

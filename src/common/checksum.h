#pragma once
// The checksums of the entry record: XXH3-64 with seed 0, over one piece of
// memory or over a stream of pieces. xxHash stays inside checksum.cpp; the
// streaming state is kept as opaque bytes so that no other file sees its
// header.

#include <cstddef>
#include <cstdint>

namespace tessarca {

// The running state of one checksum over a stream of bytes.
struct StreamChecksum {
  alignas(64) std::uint8_t state[640];
};

void StartChecksum(StreamChecksum& checksum);
void AddToChecksum(StreamChecksum& checksum, const void* bytes, std::size_t count);
// The checksum of everything added since the start.
std::uint64_t ChecksumValue(const StreamChecksum& checksum);

// The checksum of `count` bytes.
std::uint64_t ChecksumOf(const void* bytes, std::size_t count);

// The same hash under another seed: with a seed nobody knows in advance,
// texts that an archive chose collide no more often than any others.
std::uint64_t SeededHashOf(const void* bytes, std::size_t count, std::uint64_t seed);

}  // namespace tessarca

#pragma once

// SHA-256 for the test suite: archives and golden inputs are compared by
// digest, so a mismatch names the artefact without dumping megabytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarca::test {

// Incremental form, for data that arrives in pieces (an archive read in
// chunks). Update may be called any number of times with any sizes;
// FinishHex pads, returns the 64 lower-case hex digits and leaves the
// struct reset, ready to hash a new message.
struct Sha256 {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block[64] = {};     // pending input, fewer than 64 bytes
  size_t block_used = 0;      // bytes of `block` in use, 0..63
  uint64_t total_bytes = 0;   // message length so far

  void Update(const uint8_t* data, size_t size);
  void Update(std::string_view data);
  std::string FinishHex();
};

// Digest of one whole message as 64 lower-case hex digits.
std::string Sha256Hex(const uint8_t* data, size_t size);
std::string Sha256Hex(const std::vector<uint8_t>& data);
std::string Sha256Hex(std::string_view data);

}  // namespace tessarca::test

#pragma once

// Deterministic test inputs, regenerated in memory: text, machine code,
// images, sound, noise and a few tiny files. Each one exercises a different
// path of the classifier and the coder, and their bytes never change, so the
// archives made from them can be checked digest by digest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarca::test {

// The pseudo-random source of every generator (32-bit xorshift, 13/17/5).
struct XorShift32 {
  uint32_t x;  // current state; never 0 for a useful sequence

  uint32_t Next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
};

// English-like words, 12 to a line, cut to exactly `size` bytes.
std::vector<uint8_t> GoldenText(uint32_t seed, size_t size);
// `size` uniformly random bytes.
std::vector<uint8_t> GoldenRandom(uint32_t seed, size_t size);
// An executable-looking stream: an "MZ" stub, then one-byte opcodes mixed
// with E8/E9 calls and jumps carrying small relative displacements.
std::vector<uint8_t> GoldenCode(uint32_t seed, size_t size);
// 24-bit BMP (rows padded to 4 bytes) of smooth colour gradients with slight noise.
std::vector<uint8_t> GoldenBmp(uint32_t seed, int32_t width, int32_t height);
// As GoldenBmp, but every pixel is grey (three equal bytes).
std::vector<uint8_t> GoldenGrayBmp(uint32_t seed, int32_t width,
                                   int32_t height);
// Uncompressed 24-bit TGA of the same pixels as GoldenBmp, rows unpadded.
std::vector<uint8_t> GoldenTga(uint32_t seed, uint16_t width, uint16_t height);
// Binary PPM (P6) of the same pixels.
std::vector<uint8_t> GoldenPpm(uint32_t seed, uint32_t width, uint32_t height);
// 16-bit stereo 44.1 kHz PCM WAV: noisy triangle waves, `frames` frames.
std::vector<uint8_t> GoldenWav(uint32_t seed, uint32_t frames);

// The named golden files ("notes.txt", "long.txt", ...). long.txt is built
// once per process and copied out afterwards. An unknown name throws
// std::invalid_argument.
std::vector<uint8_t> GoldenFile(std::string_view name);
// The 14 names GoldenFile knows, in the order of the golden file table.
const std::vector<std::string>& GoldenFileNames();

}  // namespace tessarca::test

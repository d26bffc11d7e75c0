#pragma once

// Data made in memory for the tests and the benchmarks: text, noise, machine
// code, images and sound. Each maker is deterministic for its seed, and its
// bytes never change: the golden tables check archives made from them digest
// by digest, other tests count on what the classifier finds in them (a
// bitmap's width, a sound's channels), and the benchmarks' recorded figures
// on their inputs. That is why a kind can have more than one maker: each
// byte sequence is pinned by one of them. Images share one bitmap writer and
// sound one WAV writer, the patterns being parameters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarca::test {

using Bytes = std::vector<std::uint8_t>;

// The pseudo-random source of the golden makers (32-bit xorshift, 13/17/5);
// the other makers draw from std::mt19937.
struct XorShift32 {
  uint32_t x;  // current state; never 0 for a useful sequence

  uint32_t Next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
};

// --- text ------------------------------------------------------------------

// Sixteen of the codec's own words, a line break after one word in eleven,
// cut to exactly `size` bytes.
Bytes WordText(std::uint32_t seed, std::size_t size);
// English-like words, 12 to a line, cut to exactly `size` bytes.
Bytes GoldenText(uint32_t seed, size_t size);
// Prose: words of skewed frequency, capitals after a full stop, commas,
// numbers and lines of about 72 columns, close enough to real text that
// literals, matches and their lengths come in realistic proportions.
Bytes ProseText(std::uint32_t seed, std::size_t size);

// --- noise -----------------------------------------------------------------

// `size` uniformly random bytes.
Bytes RandomBytes(std::uint32_t seed, std::size_t size);
// The same from the golden source.
Bytes GoldenRandom(uint32_t seed, size_t size);

// --- machine code ----------------------------------------------------------

// An "MZ" stub, then one-byte opcodes mixed with E8/E9 calls and jumps
// carrying small relative displacements: one in four items a call or jump.
Bytes CodeLike(std::uint32_t seed, std::size_t size);
// The same shape from the golden source, one in eight items a call or jump.
Bytes GoldenCode(uint32_t seed, size_t size);

// --- images ----------------------------------------------------------------

// What the pixels of an image show.
enum class Pixels {
  kRamps,       // linear ramps per channel, a little noise on green (std::mt19937)
  kGolden,      // ramps and an xor pattern, a little noise on red (golden source)
  kGoldenGray,  // a ramp, a little noise, three equal bytes per pixel (golden source)
  kGradient,    // smooth colour gradients with noise, standing in for a photograph (std::mt19937)
};

// A 24-bit bottom-up BMP, rows padded to 4 bytes. The golden patterns carry
// 72 dpi in the header, the others no resolution.
Bytes Bitmap24(std::uint32_t seed, std::uint32_t width, std::uint32_t height, Pixels pixels = Pixels::kRamps);
// The pixels alone, three bytes each, rows unpadded: the bytes Bitmap24
// puts into its rows.
Bytes Pixels24(std::uint32_t seed, std::uint32_t width, std::uint32_t height, Pixels pixels);
// Uncompressed 24-bit TGA of the golden pixels, rows unpadded.
Bytes GoldenTga(uint32_t seed, uint16_t width, uint16_t height);
// Binary PPM (P6) of the golden pixels.
Bytes GoldenPpm(uint32_t seed, uint32_t width, uint32_t height);

// --- sound -----------------------------------------------------------------

// What a recording holds.
enum class Tone {
  kTriangle,        // a triangle wave of 300 frames, the right channel at half (std::mt19937 noise)
  kGoldenTriangle,  // a triangle wave of 200 frames, the right channel at half (golden noise)
};

// 16-bit stereo 44.1 kHz PCM WAV of `frames` frames.
Bytes Wave16Stereo(std::uint32_t seed, std::uint32_t frames, Tone tone = Tone::kTriangle);

// --- the golden files ------------------------------------------------------

// The named golden files ("notes.txt", "long.txt", ...). long.txt is built
// once per process and copied out afterwards. An unknown name throws
// std::invalid_argument.
Bytes GoldenFile(std::string_view name);
// The 14 names GoldenFile knows, in the order of the golden file table.
const std::vector<std::string>& GoldenFileNames();

}  // namespace tessarca::test

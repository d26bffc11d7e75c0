// Generators of the golden inputs. Every width, signedness and the order of
// the Next() calls is part of the data: change one and every digest of the
// golden tables stops matching.

#include "support/data.h"

#include <array>
#include <stdexcept>

namespace tessarca::test {
namespace {

constexpr std::array<std::string_view, 64> kWords = {
    "the",   "of",    "and",  "to",    "in",   "is",    "was",   "that",
    "for",   "it",    "with", "as",    "his",  "on",    "be",    "at",
    "by",    "had",   "are",  "but",   "from", "or",    "have",  "an",
    "they",  "which", "one",  "you",   "were", "her",   "all",   "she",
    "there", "would", "their", "we",   "him",  "been",  "has",   "when",
    "who",   "will",  "more", "no",    "if",   "out",   "so",    "said",
    "what",  "up",    "its",  "about", "into", "than",  "them",  "can",
    "only",  "other", "new",  "some",  "could", "time", "these", "two"};

constexpr std::array<uint8_t, 16> kOpcodes = {0x55, 0x89, 0xE5, 0x8B,
                                              0x45, 0x08, 0x83, 0xEC,
                                              0x10, 0x5D, 0xC3, 0x90,
                                              0x31, 0xC0, 0x50, 0x6A};

void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void PutText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void PutPixel(std::vector<uint8_t>& out, uint32_t x, uint32_t y,
              XorShift32& r) {
  out.push_back(static_cast<uint8_t>(3 * x + y));
  out.push_back(static_cast<uint8_t>(x + 2 * y));
  out.push_back(static_cast<uint8_t>((x ^ y) + (r.Next() >> 29)));
}

// Shared by GoldenBmp and GoldenGrayBmp: only the pixel bytes differ.
template <typename PixelFn>
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, PixelFn pixel) {
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  const uint32_t row_bytes = (3 * w + 3) & ~uint32_t{3};
  const uint32_t data_size = row_bytes * h;
  std::vector<uint8_t> out;
  out.reserve(54 + data_size);
  PutText(out, "BM");
  PutU32(out, 54 + data_size);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU32(out, 54);
  PutU32(out, 40);
  PutU32(out, w);
  PutU32(out, h);
  PutU16(out, 1);
  PutU16(out, 24);
  PutU32(out, 0);
  PutU32(out, data_size);
  PutU32(out, 2835);
  PutU32(out, 2835);
  PutU32(out, 0);
  PutU32(out, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const size_t row_start = out.size();
    for (uint32_t x = 0; x < w; ++x) pixel(out, x, y);
    out.resize(row_start + row_bytes, 0);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> GoldenText(uint32_t seed, size_t size) {
  XorShift32 r{seed};
  std::vector<uint8_t> out;
  out.reserve(size + 16);
  uint64_t words = 0;
  while (out.size() < size) {
    PutText(out, kWords[r.Next() >> 26]);
    ++words;
    PutText(out, words % 12 == 0 ? ".\n" : " ");
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> GoldenRandom(uint32_t seed, size_t size) {
  XorShift32 r{seed};
  std::vector<uint8_t> out(size);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(r.Next() >> 24);
  return out;
}

std::vector<uint8_t> GoldenCode(uint32_t seed, size_t size) {
  XorShift32 r{seed};
  std::vector<uint8_t> out = {0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00};
  out.reserve(size + 8);
  while (out.size() < size) {
    const uint32_t v = r.Next();
    if ((v & 7) == 0) {
      out.push_back((v & 8) != 0 ? 0xE8 : 0xE9);
      const int32_t displacement = static_cast<int32_t>((v >> 8) & 0xFFF) - 0x800;
      PutU32(out, static_cast<uint32_t>(displacement));
    } else {
      out.push_back(kOpcodes[(v >> 4) & 15]);
    }
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> GoldenBmp(uint32_t seed, int32_t width, int32_t height) {
  XorShift32 r{seed};
  return MakeBmp(width, height,
                 [&r](std::vector<uint8_t>& out, uint32_t x, uint32_t y) {
                   PutPixel(out, x, y, r);
                 });
}

std::vector<uint8_t> GoldenGrayBmp(uint32_t seed, int32_t width,
                                   int32_t height) {
  XorShift32 r{seed};
  return MakeBmp(width, height,
                 [&r](std::vector<uint8_t>& out, uint32_t x, uint32_t y) {
                   const auto v = static_cast<uint8_t>(3 * x + y + (r.Next() >> 30));
                   out.insert(out.end(), {v, v, v});
                 });
}

std::vector<uint8_t> GoldenTga(uint32_t seed, uint16_t width, uint16_t height) {
  XorShift32 r{seed};
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0};
  out.reserve(18 + size_t{3} * width * height);
  PutU16(out, 0);  // x origin
  PutU16(out, 0);  // y origin
  PutU16(out, width);
  PutU16(out, height);
  out.push_back(24);
  out.push_back(0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) PutPixel(out, x, y, r);
  }
  return out;
}

std::vector<uint8_t> GoldenPpm(uint32_t seed, uint32_t width, uint32_t height) {
  XorShift32 r{seed};
  std::vector<uint8_t> out;
  PutText(out, "P6\n" + std::to_string(width) + " " + std::to_string(height) +
                   "\n255\n");
  out.reserve(out.size() + size_t{3} * width * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) PutPixel(out, x, y, r);
  }
  return out;
}

std::vector<uint8_t> GoldenWav(uint32_t seed, uint32_t frames) {
  XorShift32 r{seed};
  const uint32_t data_size = frames * 4;
  std::vector<uint8_t> out;
  out.reserve(44 + data_size);
  PutText(out, "RIFF");
  PutU32(out, 4 + 8 + 16 + 8 + data_size);
  PutText(out, "WAVE");
  PutText(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, 2);
  PutU32(out, 44100);
  PutU32(out, 176400);
  PutU16(out, 4);
  PutU16(out, 16);
  PutText(out, "data");
  PutU32(out, data_size);
  for (uint32_t i = 0; i < frames; ++i) {
    const int32_t t = static_cast<int32_t>(i % 200);
    const int32_t tri = (t < 100 ? t : 200 - t) * 300 - 15000;
    // Two separate statements keep the left sample's Next() first.
    const int32_t left = tri + (static_cast<int32_t>(r.Next() >> 24) - 128);
    const int32_t right = (tri >> 1) + (static_cast<int32_t>(r.Next() >> 25) - 64);
    PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(left)));
    PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(right)));
  }
  return out;
}

std::vector<uint8_t> GoldenFile(std::string_view name) {
  if (name == "notes.txt") return GoldenText(1, 200000);
  if (name == "prog.dll") return GoldenCode(2, 150000);
  if (name == "picture.bmp") return GoldenBmp(3, 333, 200);
  if (name == "image.ppm") return GoldenPpm(4, 250, 160);
  if (name == "gray.bmp") return GoldenGrayBmp(11, 300, 180);
  if (name == "picture.tga") return GoldenTga(10, 200, 150);
  if (name == "sound.wav") return GoldenWav(5, 40000);
  if (name == "noise.bin") return GoldenRandom(6, 65536);
  if (name == "zeros.dat") return std::vector<uint8_t>(100000, 0);
  if (name == "empty.e0") return {};
  if (name == "one.e1") return {0x41};
  if (name == "s64.e2") return GoldenRandom(7, 64);
  if (name == "s65.e3") return GoldenRandom(8, 65);
  if (name == "long.txt") {
    // 9 MB, asked for by several tests: build it once.
    static const std::vector<uint8_t> long_text = GoldenText(9, 9000000);
    return long_text;
  }
  throw std::invalid_argument("no golden file named " + std::string(name));
}

const std::vector<std::string>& GoldenFileNames() {
  static const std::vector<std::string> names = {
      "notes.txt", "prog.dll",  "picture.bmp", "image.ppm", "gray.bmp",
      "picture.tga", "sound.wav", "noise.bin", "zeros.dat", "empty.e0",
      "one.e1",    "s64.e2",    "s65.e3",      "long.txt"};
  return names;
}

}  // namespace tessarca::test

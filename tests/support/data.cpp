// The makers of test and benchmark data. Every width, signedness and the
// order of the draws from a random source is part of the data: change one
// and the digests of the golden tables, or the classification a test relies
// on, stop matching.

#include "support/data.h"

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>

namespace tessarca::test {
namespace {

// GoldenText picks a word with the top six bits of a draw, 0 to 63, so the table must keep exactly
// 64 entries, and their order is part of the data.
constexpr std::array<std::string_view, 64> kWords = {
    "the",   "of",    "and",  "to",    "in",   "is",    "was",   "that",
    "for",   "it",    "with", "as",    "his",  "on",    "be",    "at",
    "by",    "had",   "are",  "but",   "from", "or",    "have",  "an",
    "they",  "which", "one",  "you",   "were", "her",   "all",   "she",
    "there", "would", "their", "we",   "him",  "been",  "has",   "when",
    "who",   "will",  "more", "no",    "if",   "out",   "so",    "said",
    "what",  "up",    "its",  "about", "into", "than",  "them",  "can",
    "only",  "other", "new",  "some",  "could", "time", "these", "two"};

// Indexed by four bits of a draw in GoldenCode, hence 16 entries.
constexpr std::array<uint8_t, 16> kOpcodes = {0x55, 0x89, 0xE5, 0x8B,
                                              0x45, 0x08, 0x83, 0xEC,
                                              0x10, 0x5D, 0xC3, 0x90,
                                              0x31, 0xC0, 0x50, 0x6A};

// Low byte first, as the BMP, TGA and WAV headers need; the upper 16 bits of `value` are dropped.
void PutU16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// Byte by byte: g++ 12 at -O2 takes a range insert into a freshly reserved
// vector for an overflow (-Wstringop-overflow).
void PutText(Bytes& out, std::string_view text) {
  for (const char c : text) out.push_back(static_cast<uint8_t>(c));
}

bool IsGolden(Pixels pixels) { return pixels == Pixels::kGolden || pixels == Pixels::kGoldenGray; }

// Draws the pixels of one image in row order; each pattern takes its noise
// from its own source, one draw per pixel.
struct PixelSource {
  Pixels pixels;
  uint32_t width;
  uint32_t height;
  std::mt19937 random;
  XorShift32 golden;

  // Both generators take the seed, but a pattern draws from at most one of them.
  PixelSource(Pixels pixels_, uint32_t seed, uint32_t width_, uint32_t height_)
      : pixels(pixels_), width(width_), height(height_), random(seed), golden{seed} {}

  // Appends three bytes for one pixel. The noise depends on how many calls came before, not on x
  // and y, so callers must visit the pixels row by row from the left.
  void Put(Bytes& out, uint32_t x, uint32_t y) {
    switch (pixels) {
      case Pixels::kRamps:
        // The ramps wrap modulo 256 through the cast: x = 100, y = 60 gives 260, stored as 4.
        out.push_back(static_cast<uint8_t>(2 * x + y));
        out.push_back(static_cast<uint8_t>(x + 3 * y + (random() & 3)));
        out.push_back(static_cast<uint8_t>((x * y) >> 4));
        break;
      case Pixels::kGolden:
        out.push_back(static_cast<uint8_t>(3 * x + y));
        out.push_back(static_cast<uint8_t>(x + 2 * y));
        // The shift keeps the top three bits of the draw, so the noise is 0 to 7.
        out.push_back(static_cast<uint8_t>((x ^ y) + (golden.Next() >> 29)));
        break;
      case Pixels::kGoldenGray: {
        // One draw of 0 to 3 serves all three channels; a draw per channel would make the pixel
        // coloured and shift the noise of later pixels.
        const auto v = static_cast<uint8_t>(3 * x + y + (golden.Next() >> 30));
        out.insert(out.end(), {v, v, v});
        break;
      }
      case Pixels::kGradient: {
        // Unlike the ramps, the gradient must saturate: without the clamp, -4 would be stored as
        // 252, a bright speck in a dark area.
        auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
        // Scales the position to 0 to 255 whatever the image size, so the gradient spans the full
        // width and height.
        const int fx = static_cast<int>(x * 256 / width);
        const int fy = static_cast<int>(y * 256 / height);
        const int noise = static_cast<int>(random() % 9) - 4;
        out.push_back(clamp((fx + fy) / 2 + noise));                              // blue
        out.push_back(clamp(fy + (fx * fy >> 9) + noise));                        // green
        // The product is negative when just one of fx and fy is below 128, and the shift rounds it
        // down: fx = 0, fy = 255 gives -16256 >> 8 = -64, so red is 191 before noise.
        out.push_back(clamp(255 - fx + ((fx - 128) * (fy - 128) >> 8) + noise));  // red
        break;
      }
    }
  }
};

}  // namespace

// --- text ------------------------------------------------------------------

Bytes WordText(std::uint32_t seed, std::size_t size) {
  static const char* const kCodecWords[] = {"range", "coder", "window", "match", "token", "literal",
                                            "bucket", "slot", "length", "context", "block", "the",
                                            "of", "and", "a", "archive"};
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    const std::string word = kCodecWords[random() % 16];
    out.insert(out.end(), word.begin(), word.end());
    // The separator takes its own draw after the word's, so each word uses two draws in a fixed
    // order.
    out.push_back(random() % 11 == 0 ? '\n' : ' ');
  }
  // The last word or its separator can run past `size`; the cut may fall inside a word.
  out.resize(size);
  return out;
}

Bytes GoldenText(uint32_t seed, size_t size) {
  XorShift32 r{seed};
  Bytes out;
  // The longest word has five letters and the longest ending two, so the overshoot stays within
  // the 16 spare bytes and the buffer isn't reallocated.
  out.reserve(size + 16);
  uint64_t words = 0;
  while (out.size() < size) {
    PutText(out, kWords[r.Next() >> 26]);
    ++words;
    // The count runs over the whole text: words 12, 24 and so on end a sentence and a line
    // together.
    PutText(out, words % 12 == 0 ? ".\n" : " ");
  }
  out.resize(size);
  return out;
}

Bytes ProseText(std::uint32_t seed, std::size_t size) {
  static const char* const kProseWords[] = {
      "the",     "of",       "and",     "to",       "a",        "in",      "is",
      "that",    "for",      "it",      "as",       "with",     "be",      "on",
      "not",     "this",     "by",      "are",      "or",       "from",    "which",
      "license", "software", "program", "copyright", "work",    "source",  "code",
      "you",     "may",      "any",     "under",    "terms",    "version", "distribute",
      "modify",  "without",  "warranty", "general", "public",   "free",    "conditions",
      "archive", "window",   "context", "pattern",  "directory", "should", "following"};
  constexpr std::size_t kWordCount = sizeof kProseWords / sizeof kProseWords[0];
  std::mt19937 random(seed);
  Bytes out;
  out.reserve(size + 32);
  bool capital = true;
  std::size_t column = 0;
  while (out.size() < size) {
    // Squaring a uniform number favours the first words, as in real text.
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    // With 49 words, u = 0.5 gives 12.25, index 12, so half the values of u fall on the first 13
    // words. One item in 23 is a number from 0 to 1999 instead; u has been drawn by then and is
    // discarded, which keeps its place in the draw order.
    const std::string word = (random() % 23 == 0) ? std::to_string(random() % 2000)
                                                  : kProseWords[static_cast<std::size_t>(u * u * kWordCount)];
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      // A number has no capital form, and the flag is cleared after it all the same, so the word
      // following it stays in lower case.
      if (i == 0 && capital && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out.push_back(static_cast<std::uint8_t>(c));
    }
    capital = false;
    // Counts the word and the blank after it, but not a full stop or comma.
    column += word.size() + 1;
    // One draw decides both marks: 0 of 40 gives a full stop, 1 a comma, so a word can't get both.
    const std::uint32_t r = random() % 40;
    if (r == 0) {
      out.push_back('.');
      capital = true;
    } else if (r == 1) {
      out.push_back(',');
    }
    // Tested after the word is written, so the word that crosses column 72 stays on its line, and
    // the line break takes the place of the blank.
    if (column > 72) {
      out.push_back('\n');
      column = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// --- noise -----------------------------------------------------------------

Bytes RandomBytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  Bytes out(size);
  // Takes the low byte of a whole draw; GoldenRandom takes the top byte. Packing four bytes into a
  // draw would change the data.
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

Bytes GoldenRandom(uint32_t seed, size_t size) {
  XorShift32 r{seed};
  Bytes out(size);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(r.Next() >> 24);
  return out;
}

// --- machine code ----------------------------------------------------------

Bytes CodeLike(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  // These eight bytes are there before the loop runs, so a `size` below 8 yields just a piece of
  // them.
  Bytes out = {'M', 'Z', 0x90, 0x00, 0x03, 0, 0, 0};
  const std::uint8_t ops[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0xC3, 0x90};
  while (out.size() < size) {
    const std::uint32_t v = random();
    // A single draw settles the whole item: the low two bits choose between branch and opcode, bit
    // 4 picks E8 or E9, and the top 12 bits give the displacement.
    if (v % 4 == 0) {
      out.push_back(v & 16 ? 0xE8 : 0xE9);
      // The conversion to signed comes before the subtraction, so the range is -2048 to 2047. A
      // top field of 2047 gives -1, written as four FF bytes.
      const std::int32_t target = static_cast<std::int32_t>(v >> 20) - 2048;
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(target) >> (8 * k)));
    } else {
      out.push_back(ops[v % 8]);
    }
  }
  out.resize(size);
  return out;
}

Bytes GoldenCode(uint32_t seed, size_t size) {
  XorShift32 r{seed};
  Bytes out = {0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00};
  out.reserve(size + 8);
  while (out.size() < size) {
    const uint32_t v = r.Next();
    // Separate bit fields of one draw: bits 0 to 2 select a branch, bit 3 its opcode, bits 8 to 19
    // the displacement; otherwise bits 4 to 7 index kOpcodes. For example, v = 0x00080008 gives E8
    // with displacement 0.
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

// --- images ----------------------------------------------------------------

Bytes Bitmap24(std::uint32_t seed, std::uint32_t width, std::uint32_t height, Pixels pixels) {
  // Rounds the row up to a multiple of 4: width 333 needs 999 bytes and gets 1000, while width 300
  // needs 900 and gets no padding.
  const uint32_t row_bytes = (3 * width + 3) & ~uint32_t{3};
  // Computed in 32 bits, like the header fields that carry it, so the image plus its 54 header
  // bytes must stay below 4 GiB.
  const uint32_t data_size = row_bytes * height;
  // 72 dots per inch divided by 0.0254 metres per inch is about 2835.
  const uint32_t pixels_per_metre = IsGolden(pixels) ? 2835 : 0;
  Bytes out;
  out.reserve(54 + data_size);
  PutText(out, "BM");
  // The 54 bytes are a 14-byte file header and a 40-byte info header; the same number is written
  // again below as the offset of the pixels.
  PutU32(out, 54 + data_size);
  PutU32(out, 0);
  PutU32(out, 54);
  PutU32(out, 40);
  PutU32(out, width);
  PutU32(out, height);
  PutU16(out, 1);
  PutU16(out, 24);
  PutU32(out, 0);
  PutU32(out, data_size);
  PutU32(out, pixels_per_metre);
  PutU32(out, pixels_per_metre);
  PutU32(out, 0);
  PutU32(out, 0);
  // Built once per image, so the noise runs on from row to row instead of repeating.
  PixelSource source(pixels, seed, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const size_t row_start = out.size();
    for (uint32_t x = 0; x < width; ++x) source.Put(out, x, y);
    // Fills the padding with zeros without drawing noise, which keeps the pixels equal to those of
    // Pixels24.
    out.resize(row_start + row_bytes, 0);
  }
  return out;
}

Bytes Pixels24(std::uint32_t seed, std::uint32_t width, std::uint32_t height, Pixels pixels) {
  Bytes out;
  // Starting with size_t widens the whole product before it can overflow 32 bits on a 64-bit
  // platform.
  out.reserve(size_t{3} * width * height);
  PixelSource source(pixels, seed, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) source.Put(out, x, y);
  }
  return out;
}

Bytes GoldenTga(uint32_t seed, uint16_t width, uint16_t height) {
  // The 2 is the TGA type for uncompressed true colour. These 8 bytes, four 16-bit fields and the
  // two closing bytes make up the 18 reserved below.
  Bytes out = {0, 0, 2, 0, 0, 0, 0, 0};
  out.reserve(18 + size_t{3} * width * height);
  PutU16(out, 0);  // x origin
  PutU16(out, 0);  // y origin
  PutU16(out, width);
  PutU16(out, height);
  out.push_back(24);
  out.push_back(0);
  const Bytes pixels = Pixels24(seed, width, height, Pixels::kGolden);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes GoldenPpm(uint32_t seed, uint32_t width, uint32_t height) {
  Bytes out;
  PutText(out, "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
  // The same bytes as in the BMP and TGA, but PPM reads the first of each pixel as red where those
  // read blue, so red and blue change places.
  const Bytes pixels = Pixels24(seed, width, height, Pixels::kGolden);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// --- sound -----------------------------------------------------------------

Bytes Wave16Stereo(std::uint32_t seed, std::uint32_t frames, Tone tone) {
  // A frame is two channels of two bytes.
  const uint32_t data_size = frames * 4;
  Bytes out;
  out.reserve(44 + data_size);
  PutText(out, "RIFF");
  // RIFF counts what follows this field: "WAVE", the format chunk with its 8-byte head, and the
  // data chunk with its own. For 40000 frames that is 160036 in a file of 160044 bytes.
  PutU32(out, 4 + 8 + 16 + 8 + data_size);
  PutText(out, "WAVE");
  PutText(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, 2);
  PutU32(out, 44100);
  // Bytes per second: 44100 frames of 4 bytes. It must change along with the rate or the frame
  // size.
  PutU32(out, 176400);
  PutU16(out, 4);
  PutU16(out, 16);
  PutText(out, "data");
  PutU32(out, data_size);
  std::mt19937 random(seed);
  XorShift32 golden{seed};
  for (uint32_t i = 0; i < frames; ++i) {
    if (tone == Tone::kTriangle) {
      const int t = static_cast<int>(i % 300);
      // Rises from -15000 at t = 0 to 15000 at t = 150 and falls again. The noise adds at most 63,
      // so samples stay inside 16 bits.
      const int wave = (t < 150 ? t : 300 - t) * 200 - 15000;
      PutU16(out, static_cast<std::uint16_t>(wave + static_cast<int>(random() % 64)));
      PutU16(out, static_cast<std::uint16_t>(wave / 2 + static_cast<int>(random() % 32)));
    } else {
      const int32_t t = static_cast<int32_t>(i % 200);
      const int32_t tri = (t < 100 ? t : 200 - t) * 300 - 15000;
      // Two separate statements keep the left sample's Next() first.
      const int32_t left = tri + (static_cast<int32_t>(golden.Next() >> 24) - 128);
      const int32_t right = (tri >> 1) + (static_cast<int32_t>(golden.Next() >> 25) - 64);
      PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(left)));
      PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(right)));
    }
  }
  return out;
}

// --- the golden files ------------------------------------------------------

Bytes GoldenFile(std::string_view name) {
  // Seed and size are both part of a golden file's identity; changing either changes its digest.
  if (name == "notes.txt") return GoldenText(1, 200000);
  if (name == "prog.dll") return GoldenCode(2, 150000);
  if (name == "picture.bmp") return Bitmap24(3, 333, 200, Pixels::kGolden);
  if (name == "image.ppm") return GoldenPpm(4, 250, 160);
  if (name == "gray.bmp") return Bitmap24(11, 300, 180, Pixels::kGoldenGray);
  if (name == "picture.tga") return GoldenTga(10, 200, 150);
  if (name == "sound.wav") return Wave16Stereo(5, 40000, Tone::kGoldenTriangle);
  if (name == "noise.bin") return GoldenRandom(6, 65536);
  // Parentheses make this a count and a fill value; the braces used for one.e1 list the bytes
  // themselves.
  if (name == "zeros.dat") return Bytes(100000, 0);
  if (name == "empty.e0") return {};
  if (name == "one.e1") return {0x41};
  if (name == "s64.e2") return GoldenRandom(7, 64);
  if (name == "s65.e3") return GoldenRandom(8, 65);
  if (name == "long.txt") {
    // 9 MB, asked for by several tests: build it once.
    static const Bytes long_text = GoldenText(9, 9000000);
    return long_text;
  }
  throw std::invalid_argument("no golden file named " + std::string(name));
}

const std::vector<std::string>& GoldenFileNames() {
  // Kept by hand in step with the branches of GoldenFile: a name added here without a branch there
  // throws when it is asked for. Being static, the list stays valid for callers that hold the
  // reference.
  static const std::vector<std::string> names = {
      "notes.txt", "prog.dll",  "picture.bmp", "image.ppm", "gray.bmp",
      "picture.tga", "sound.wav", "noise.bin", "zeros.dat", "empty.e0",
      "one.e1",    "s64.e2",    "s65.e3",      "long.txt"};
  return names;
}

}  // namespace tessarca::test

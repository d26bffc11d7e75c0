#include "support/codec_run.h"

#include <random>

namespace tessarca::test {

std::vector<CodedFile> CompressRun(const CompressorSettings& settings, const std::vector<Bytes>& files) {
  auto state = std::make_unique<CompressorState>();
  state->settings = settings;
  std::vector<CodedFile> out;
  for (const Bytes& file : files) {
    MemoryInput input{file.data(), file.size()};
    const ByteSource source = MemorySource(input);
    CodedFile coded;
    if (!PrepareFile(*state, source, file.size())) return {};
    coded.header = HeaderFor(*state, "", "", file.size());
    state->encoder.coder.sink = MemorySink(coded.stream);
    ResetEncoderOutput(state->encoder.coder);
    CompressBlocks(*state, source);
    out.push_back(std::move(coded));
  }
  return out;
}

std::vector<DecodedFile> DecodeRun(DecoderRun& run, const std::vector<CodedFile>& coded) {
  std::vector<DecodedFile> out;
  for (const CodedFile& file : coded) {
    DecodedFile decoded;
    MemoryInput input{file.stream.data(), file.stream.size()};
    const ByteSink sink = MemorySink(decoded.bytes);
    decoded.status = DecodeEntry(run, file.header, MemorySource(input), file.stream.size(), &sink).status;
    out.push_back(std::move(decoded));
  }
  return out;
}

std::vector<DecodedFile> DecodeRun(const std::vector<CodedFile>& coded) {
  auto run = std::make_unique<DecoderRun>();
  run->smallest_buffer_size = 1;
  return DecodeRun(*run, coded);
}

Bytes RandomBytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

Bytes WordText(std::uint32_t seed, std::size_t size) {
  static const char* const kWords[] = {"range", "coder", "window", "match", "token", "literal",
                                       "bucket", "slot", "length", "context", "block", "the",
                                       "of", "and", "a", "archive"};
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    const std::string word = kWords[random() % 16];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(random() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

Bytes CodeLike(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  Bytes out = {'M', 'Z', 0x90, 0x00, 0x03, 0, 0, 0};
  const std::uint8_t ops[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0xC3, 0x90};
  while (out.size() < size) {
    const std::uint32_t v = random();
    if (v % 4 == 0) {
      out.push_back(v & 16 ? 0xE8 : 0xE9);
      const std::int32_t target = static_cast<std::int32_t>(v >> 20) - 2048;
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(target) >> (8 * k)));
    } else {
      out.push_back(ops[v % 8]);
    }
  }
  out.resize(size);
  return out;
}

namespace {
void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
}  // namespace

Bytes Bitmap24(std::uint32_t seed, std::uint32_t width, std::uint32_t height) {
  std::mt19937 random(seed);
  const std::uint32_t row = (width * 3 + 3) & ~3u;
  Bytes out = {'B', 'M'};
  Put32(out, 54 + row * height);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, row * height);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      out.push_back(static_cast<std::uint8_t>(2 * x + y));
      out.push_back(static_cast<std::uint8_t>(x + 3 * y + (random() & 3)));
      out.push_back(static_cast<std::uint8_t>((x * y) >> 4));
    }
    for (std::uint32_t pad = width * 3; pad < row; ++pad) out.push_back(0);
  }
  return out;
}

Bytes Wave16Stereo(std::uint32_t seed, std::uint32_t frames) {
  std::mt19937 random(seed);
  Bytes out = {'R', 'I', 'F', 'F'};
  Put32(out, 36 + frames * 4);
  for (char c : std::string("WAVEfmt ")) out.push_back(c);
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 2);
  Put32(out, 44100);
  Put32(out, 176400);
  Put16(out, 4);
  Put16(out, 16);
  for (char c : std::string("data")) out.push_back(c);
  Put32(out, frames * 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const int t = static_cast<int>(i % 300);
    const int wave = (t < 150 ? t : 300 - t) * 200 - 15000;
    Put16(out, static_cast<std::uint16_t>(wave + static_cast<int>(random() % 64)));
    Put16(out, static_cast<std::uint16_t>(wave / 2 + static_cast<int>(random() % 32)));
  }
  return out;
}

}  // namespace tessarca::test

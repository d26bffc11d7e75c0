// The codec: compression driver and entry decoder in round trips, and the
// cases a round trip cannot see (filters, classification, match finder rules).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <random>
#include <tuple>

#include "support/codec_run.h"
#include "support/row_name.h"
#include "archive/file_io.h"
#include "codec/block_filter.h"
#include "codec/call_jump.h"
#include "codec/classify.h"
#include "codec/delta_filter.h"
#include "codec/match_finder.h"

namespace tessarca::test {
namespace {

constexpr std::uint32_t kSmallBlock = 65536;

std::vector<Bytes> MixedFiles() {
  Bytes zeros(50000, 0);
  Bytes runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 1 + i * 97, static_cast<std::uint8_t>(i));
  return {WordText(1, 150000),
          CodeLike(2, 90000),
          RandomBytes(3, 20000),
          zeros,
          {},
          {0x41},
          RandomBytes(4, 64),
          RandomBytes(5, 65),
          Bitmap24(6, 61, 40),
          Wave16Stereo(7, 9000),
          runs,
          WordText(8, 2 * kSmallBlock + 1)};
}

void ExpectRoundTrip(const CompressorSettings& settings, const std::vector<Bytes>& files) {
  const std::vector<CodedFile> coded = CompressRun(settings, files);
  ASSERT_EQ(coded.size(), files.size());
  const std::vector<DecodedFile> decoded = DecodeRun(coded);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(decoded[i].status, DecodeStatus::kOk) << "file " << i;
    ASSERT_EQ(decoded[i].bytes, files[i]) << "file " << i;
  }
}

// method, deep parse, slots per bucket, solid
using RunShape = std::tuple<int, bool, int, bool>;

class RoundTripTest : public testing::TestWithParam<RunShape> {};

TEST_P(RoundTripTest, EveryFileComesBack) {
  const auto [method, deep, keys, solid] = GetParam();
  CompressorSettings settings;
  settings.buffer_size = kSmallBlock;
  settings.match_keys = keys;
  settings.method = method;
  settings.deep_parse = deep;
  settings.solid = solid;
  ExpectRoundTrip(settings, MixedFiles());
}

std::string RunShapeName(const testing::TestParamInfo<RunShape>& info) {
  const auto [method, deep, keys, solid] = info.param;
  return std::string("m") + std::to_string(method) + (deep ? "deep" : "") + "_n" + std::to_string(keys) +
         (solid ? "_solid" : "");
}

INSTANTIATE_TEST_SUITE_P(Methods, RoundTripTest,
                         testing::Combine(testing::Values(0, 1), testing::Values(false, true),
                                          testing::Values(4, 16, 256), testing::Bool()),
                         RunShapeName);

TEST(RoundTripTest, EverySlotCount) {
  for (std::uint32_t keys = 4; keys <= 256; keys *= 2) {
    CompressorSettings settings;
    settings.buffer_size = kSmallBlock;
    settings.match_keys = keys;
    settings.method = 1;
    ExpectRoundTrip(settings, {WordText(keys, 100000), CodeLike(keys, 70000)});
  }
}

// Two equal blocks of noise: the second can only match the first through
// candidates at or after the current position, read from the previous block.
TEST(RoundTripTest, SecondBlockMatchesThePreviousBlock) {
  Bytes block = RandomBytes(21, kSmallBlock);
  Bytes file = block;
  file.insert(file.end(), block.begin(), block.end());
  CompressorSettings settings;
  settings.buffer_size = kSmallBlock;
  settings.method = 1;
  const std::vector<CodedFile> coded = CompressRun(settings, {file});
  EXPECT_LT(coded[0].stream.size(), kSmallBlock + kSmallBlock / 4);
  ExpectRoundTrip(settings, {file});
}

// A second block that begins with what the first held one byte further on:
// its matches take their source from the previous block one position ahead
// of the destination, so the first bytes a match places overwrite source
// bytes that the length contexts of the same match still need.
TEST(RoundTripTest, SourceOneByteAheadInThePreviousBlock) {
  const Bytes pattern = RandomBytes(22, 4096);
  Bytes file;
  while (file.size() < kSmallBlock) file.insert(file.end(), pattern.begin(), pattern.end());
  file.resize(kSmallBlock);
  for (std::size_t i = 0; i < kSmallBlock; ++i) file.push_back(pattern[(i + 1) % pattern.size()]);
  CompressorSettings settings;
  settings.buffer_size = kSmallBlock;
  settings.method = 1;
  for (bool deep : {false, true}) {
    settings.deep_parse = deep;
    ExpectRoundTrip(settings, {file});
  }
}

// Runs of every period 1..20, each long enough for matches of the longest
// length, between pieces of noise: the decoder's copy takes a run from
// fewer than 16 bytes behind in exact steps and from further back in
// chunks. One block (the last match ends at the window's end) and blocks of
// 64 KiB (matches end at every block's end; later blocks of method 1 also
// match from the previous one), both methods, solid or not.
TEST(RoundTripTest, RunsOfEveryPeriod) {
  Bytes file;
  for (std::uint32_t period = 1; period <= 20; ++period) {
    const Bytes pattern = RandomBytes(40 + period, period);
    for (std::uint32_t i = 0; i < 9000; ++i) file.push_back(pattern[i % period]);
    const Bytes noise = RandomBytes(60 + period, 37);
    file.insert(file.end(), noise.begin(), noise.end());
  }
  struct Row { const char* name; std::uint32_t block; int method; bool solid; };
  for (const Row& row : {Row{"one block, m0", 1u << 20, 0, false}, Row{"one block, m1", 1u << 20, 1, false},
                         Row{"64 KiB blocks, m0", kSmallBlock, 0, false},
                         Row{"64 KiB blocks, m1", kSmallBlock, 1, false},
                         Row{"64 KiB blocks, m1 solid", kSmallBlock, 1, true}}) {
    SCOPED_TRACE(row.name);
    CompressorSettings settings;
    settings.buffer_size = row.block;
    settings.method = row.method;
    settings.solid = row.solid;
    ExpectRoundTrip(settings, {file});
  }
}

// The previous block as a match source, from ahead of the destination: a
// second block that is the first moved on by 0 to 20 bytes, with a byte
// changed every 997 (noise, so that its matches can only come from the
// first block, and end at lengths of every remainder). Its last match reads
// up to the window's end, and after every match lie bytes of the previous
// block that the next match reads there: the copy must stay inside the
// window and leave them as they were.
TEST(RoundTripTest, PreviousBlockReadToTheWindowsEnd) {
  const Bytes block = RandomBytes(23, kSmallBlock);
  CompressorSettings settings;
  settings.buffer_size = kSmallBlock;
  settings.method = 1;
  for (std::uint32_t shift : {0u, 1u, 5u, 11u, 15u, 16u, 17u, 20u}) {
    SCOPED_TRACE(shift);
    Bytes file = block;
    for (std::uint32_t p = 0; p < kSmallBlock; ++p) {
      const std::uint8_t changed = p % 997 == 500 ? 0xA5 : 0;
      file.push_back(static_cast<std::uint8_t>(block[(p + shift) % kSmallBlock] ^ changed));
    }
    const std::vector<CodedFile> coded = CompressRun(settings, {file});
    ASSERT_EQ(coded.size(), 1u);
    EXPECT_LT(coded[0].stream.size(), kSmallBlock + kSmallBlock / 4);  // the second block matched the first
    ExpectRoundTrip(settings, {file});
  }
}

// Solid runs restart the window when a file does not fit behind what it
// holds; the third file can still match the second.
TEST(RoundTripTest, SolidWindowRestart) {
  const Bytes a = WordText(31, 40000), b = WordText(32, 40000);
  Bytes c(a.begin(), a.begin() + 10000);
  CompressorSettings settings;
  settings.buffer_size = kSmallBlock;
  settings.solid = true;
  for (int method : {0, 1}) {
    settings.method = method;
    ExpectRoundTrip(settings, {a, b, c, a});
  }
}

// Entries decoded one after another by one run, as an archive appended to
// by runs of both methods is: each entry must find the buckets as its
// encoder did, empty, although the entry before it filled the same buckets
// with the same text. The clears cover only what the entry before touched,
// which here is nearly the same every time.
TEST(RoundTripTest, EntriesAfterEntriesThatFilledTheSameBuckets) {
  const Bytes text = WordText(41, 600);
  std::vector<Bytes> files;
  for (std::size_t size : {300, 300, 64, 65, 299, 600, 300}) files.emplace_back(text.begin(), text.begin() + size);
  for (std::uint32_t keys : {4u, 256u}) {
    std::vector<CodedFile> coded;
    for (int method : {1, 0, 1, 1}) {
      CompressorSettings settings;
      settings.buffer_size = kSmallBlock;
      settings.match_keys = keys;
      settings.method = method;
      std::vector<Bytes> run_files = files;
      run_files.push_back(WordText(42, 3 * kSmallBlock / 2));
      for (CodedFile& c : CompressRun(settings, run_files)) coded.push_back(std::move(c));
    }
    const std::vector<DecodedFile> decoded = DecodeRun(coded);
    ASSERT_EQ(decoded.size(), 4 * (files.size() + 1));
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      const std::size_t f = i % (files.size() + 1);
      ASSERT_EQ(decoded[i].status, DecodeStatus::kOk) << "N " << keys << ", entry " << i;
      ASSERT_EQ(decoded[i].bytes, f < files.size() ? files[f] : WordText(42, 3 * kSmallBlock / 2))
          << "N " << keys << ", entry " << i;
    }
  }
}

// A file large enough to skip the position table's touch log leaves the
// whole table to the next clear: a file after it is coded exactly as it is
// first in a run, and decodes after it.
TEST(RoundTripTest, FileAfterALargeFileCodesAsItDoesFirst) {
  CompressorSettings settings;
  settings.match_keys = 4;  // a log of 16,384 entries: files of 1 MiB skip it
  settings.method = 0;
  const Bytes large = WordText(43, 1u << 20);
  const Bytes small = WordText(44, 20000);
  const std::vector<CodedFile> first = CompressRun(settings, {small});
  const std::vector<CodedFile> after = CompressRun(settings, {large, small, small});
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1].stream, first[0].stream);
  EXPECT_EQ(after[2].stream, first[0].stream);
  const std::vector<DecodedFile> decoded = DecodeRun(after);
  ASSERT_EQ(decoded.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(decoded[i].status, DecodeStatus::kOk) << "entry " << i;
    ASSERT_EQ(decoded[i].bytes, i == 0 ? large : small) << "entry " << i;
  }
}

// Only a stored 1 names the delta filter: every other value, the 2 of an
// executable included, is read as the call/jump transform.
TEST(RoundTripTest, EveryFilterValueButOneIsTheCallJumpTransform) {
  CompressorSettings settings;
  settings.buffer_size = kSmallBlock;
  const Bytes file = CodeLike(51, 20000);
  const std::vector<CodedFile> coded = CompressRun(settings, {file});
  ASSERT_EQ(coded.size(), 1u);
  ASSERT_EQ(coded[0].header.params.filter, BlockFilter::kExecutable);
  for (int stored : {0, 2, 3, 7, 255}) {
    std::vector<CodedFile> read = coded;
    read[0].header.params.filter = static_cast<BlockFilter>(stored);
    const std::vector<DecodedFile> decoded = DecodeRun(read);
    EXPECT_EQ(decoded[0].status, DecodeStatus::kOk) << stored;
    EXPECT_EQ(decoded[0].bytes, file) << stored;
  }
  // Undoing the delta filter instead gives other bytes: the field is read.
  std::vector<CodedFile> delta = coded;
  delta[0].header.params.filter = BlockFilter::kDelta;
  delta[0].header.params.channels = 1;
  delta[0].header.params.element_size = 1;
  EXPECT_NE(DecodeRun(delta)[0].bytes, file);
}

TEST(RoundTripTest, FileThatShrankIsCodedWithZeros) {
  const Bytes file = WordText(41, 1000);
  auto state = std::make_unique<CompressorState>();
  MemoryInput input{file.data(), 600};  // yields 600 of the 1000 bytes
  const ByteSource source = MemorySource(input);
  ASSERT_TRUE(PrepareFile(*state, source, file.size()));
  Bytes stream;
  state->encoder.coder.sink = MemorySink(stream);
  ResetEncoderOutput(state->encoder.coder);
  CompressBlocks(*state, source);
  EXPECT_TRUE(state->input_short);
  CodedFile coded;
  coded.header.uncompressed_size = file.size();
  coded.header.params.filter = state->params.filter;
  coded.header.params.hash_order = state->params.hash_order;
  coded.stream = stream;
  const std::vector<DecodedFile> decoded = DecodeRun({coded});
  ASSERT_EQ(decoded[0].status, DecodeStatus::kOk);
  Bytes expected(file.begin(), file.begin() + 600);
  expected.resize(1000, 0);
  EXPECT_EQ(decoded[0].bytes, expected);
}

// The files as a run codes them when the source of the last one yields
// only `last_yields` bytes: that file cut there and filled with zeros.
std::vector<Bytes> AsCoded(std::vector<Bytes> files, std::size_t last_yields) {
  const std::size_t size = files.back().size();
  files.back().resize(last_yields);
  files.back().resize(size, 0);
  return files;
}

void ExpectDecodesTo(const std::vector<CodedFile>& coded, const std::vector<Bytes>& expected, const char* name) {
  const std::vector<DecodedFile> decoded = DecodeRun(coded);
  ASSERT_EQ(decoded.size(), expected.size()) << name;
  for (std::size_t f = 0; f < decoded.size(); ++f) {
    ASSERT_EQ(decoded[f].status, DecodeStatus::kOk) << name << ", file " << f;
    EXPECT_TRUE(decoded[f].bytes == expected[f]) << name << ", file " << f;
  }
}

// Sampled data under context distances that no classification picks but a
// header may hold: the secondary byte at the primary one's distance, or as
// far as allowed. Each literal of the decoder reads ahead for the next one,
// which must not happen where the next one's context is the byte still
// being decoded. (A secondary byte nearer than the primary one lies in a
// channel that the decoder has not reached yet: such a stream cannot be
// decoded as it was coded, and is reported damaged.)
TEST(RoundTripTest, PlanarDistancesAHeaderMayHold) {
  struct Case { std::uint8_t a, b; };
  const Bytes file = Wave16Stereo(5, 30000);
  for (const Case c : {Case{2, 2}, Case{1, 1}, Case{5, 5}, Case{3, 64}, Case{64, 64}}) {
    auto state = std::make_unique<CompressorState>();
    state->settings.buffer_size = kSmallBlock;
    MemoryInput input{file.data(), file.size()};
    const ByteSource source = MemorySource(input);
    ASSERT_TRUE(PrepareFile(*state, source, file.size()));
    ASSERT_EQ(state->params.lz_enabled, 0);
    state->params.context_distance_a = c.a;
    state->params.context_distance_b = c.b;
    CodedFile coded;
    coded.header = HeaderFor(*state, "", "", file.size());
    state->encoder.coder.sink = MemorySink(coded.stream);
    ResetEncoderOutput(state->encoder.coder);
    CompressBlocks(*state, source);
    const std::string name = std::to_string(c.a) + "/" + std::to_string(c.b);
    ExpectDecodesTo({coded}, {file}, name.c_str());
  }
}

// With helper threads for the filter trial, the rest of an image's or a
// recording's first block is read while the trial runs. The streams must be
// those of one thread, which reads every block after the trial, for one
// block and several, for solid runs with the block behind an earlier file
// and after the window starts again, and for a file that ends early.
TEST(RoundTripTest, FirstBlockReadBesideTheTrialCodesAsOneThreadDoes) {
  const Bytes bitmap = Bitmap24(61, 800, 700, Pixels::kGradient);  // 1.7 MB: past the 1 MiB head
  const Bytes large_bitmap = Bitmap24(62, 1000, 800, Pixels::kGradient);
  const Bytes wave = Wave16Stereo(63, 400000);
  struct Case {
    const char* name;
    std::uint32_t buffer_size;
    bool solid;
    std::vector<Bytes> files;
    std::size_t last_yields;  // bytes the last file's source gives
  };
  const std::vector<Case> cases = {
      {"bitmap", 4u << 20, false, {bitmap}, bitmap.size()},
      {"wave", 4u << 20, false, {wave}, wave.size()},
      {"two blocks", 2u << 20, false, {large_bitmap}, large_bitmap.size()},
      {"solid", 4u << 20, true, {WordText(64, 300000), bitmap, large_bitmap}, large_bitmap.size()},
      {"ends early", 4u << 20, false, {bitmap}, (1u << 20) + 1000},
  };
  for (const Case& c : cases) {
    const std::vector<Bytes> seen = AsCoded(c.files, c.last_yields);
    std::vector<CodedFile> coded[2];
    for (int threaded = 0; threaded < 2; ++threaded) {
      auto state = std::make_unique<CompressorState>();
      state->settings.buffer_size = c.buffer_size;
      state->settings.solid = c.solid;
      state->settings.trial_threads = threaded ? 4 : 1;
      for (std::size_t f = 0; f < c.files.size(); ++f) {
        const Bytes& file = c.files[f];
        MemoryInput input{file.data(), f + 1 == c.files.size() ? c.last_yields : file.size()};
        // With threads the source can fetch the rest of the first block
        // beside the trial.
        ReadAhead ahead;
        ahead.inner = MemorySource(input);
        const ByteSource source = threaded ? ReadAheadSource(ahead) : ahead.inner;
        CodedFile one;
        ASSERT_TRUE(CompressFrom(*state, source, file.size(), one)) << c.name;
        const Bytes& coded_bytes = seen[f];  // what the coder saw: zeros after an early end
        StreamChecksum sum;
        StartChecksum(sum);
        AddToChecksum(sum, coded_bytes.data(), coded_bytes.size());
        EXPECT_EQ(state->content_checksum, ChecksumValue(sum)) << c.name << ", file " << f;
        coded[threaded].push_back(std::move(one));
      }
      EXPECT_EQ(state->read_ahead, threaded == 1) << c.name;
      EXPECT_EQ(state->input_short, c.last_yields < c.files.back().size()) << c.name;
    }
    ASSERT_EQ(coded[0].size(), coded[1].size());
    for (std::size_t f = 0; f < coded[0].size(); ++f) {
      EXPECT_EQ(coded[1][f].stream, coded[0][f].stream) << c.name << ", file " << f;
      EXPECT_EQ(coded[1][f].header.params.filter, coded[0][f].header.params.filter) << c.name;
    }
    ExpectDecodesTo(coded[1], AsCoded(c.files, c.last_yields), c.name);
  }
}

// A header whose planar secondary context lies in a channel decoded later
// (no writer stores one) decodes to bytes that depend on the stream alone,
// never on what the window held before: the same whether the window is
// fresh or full of an earlier file's bytes.
TEST(DamageTest, DecodingDependsOnTheStreamAlone) {
  CompressorSettings settings;
  settings.buffer_size = 256;
  std::vector<CodedFile> coded = CompressRun(settings, {Wave16Stereo(9, 300)});
  ASSERT_EQ(coded.size(), 1u);
  ASSERT_EQ(coded[0].header.params.lz_enabled, 0);
  ASSERT_GE(coded[0].header.params.context_distance_a, 2);
  coded[0].header.params.context_distance_b = 1;
  std::vector<DecodedFile> decoded[2];
  for (int used = 0; used < 2; ++used) {
    auto run = std::make_unique<EntryDecoder>();
    run->smallest_buffer_size = 1;
    if (used == 1) {
      CodingParameters large;
      large.buffer_size = 1u << 16;
      ASSERT_EQ(PrepareDecoding(run->decompressor, large, false, large.buffer_size), DecodeStatus::kOk);
      std::memset(run->decompressor.window.get(), 0xAB, large.buffer_size);
    }
    decoded[used] = DecodeRun(*run, coded);
  }
  EXPECT_EQ(decoded[1][0].status, decoded[0][0].status);
  EXPECT_EQ(decoded[1][0].bytes, decoded[0][0].bytes);
}

// Damaged streams and headers: decoding ends with an error or wrong bytes,
// never reads or writes outside a buffer (the sanitizers watch) and never hangs.
TEST(DamageTest, CorruptedStreamsAreRejected) {
  CompressorSettings settings;
  settings.buffer_size = kSmallBlock;
  std::mt19937 random(5);
  for (int method : {0, 1}) {
    settings.method = method;
    const std::vector<Bytes> files = {WordText(9, 30000), Bitmap24(9, 40, 30)};
    const std::vector<CodedFile> coded = CompressRun(settings, files);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<CodedFile> damaged = coded;
      CodedFile& target = damaged[trial % 2];
      if (trial % 3 == 0) {
        target.stream.resize(target.stream.size() / 2);
      } else {
        for (int flips = 0; flips < 3; ++flips) {
          target.stream[5 + random() % (target.stream.size() - 5)] ^= 1 << (random() % 8);
        }
      }
      const std::vector<DecodedFile> decoded = DecodeRun(damaged);
      const std::size_t index = trial % 2;
      EXPECT_TRUE(decoded[index].status != DecodeStatus::kOk || decoded[index].bytes != files[index])
          << "trial " << trial;
    }
  }
}

TEST(DamageTest, ImpossibleHeadersAreRejected) {
  CompressorSettings settings;
  settings.buffer_size = 4u << 20;
  const std::vector<CodedFile> coded = CompressRun(settings, {WordText(3, 5000)});
  struct Case { const char* what; void (*mend)(EntryHeader&); };
  const Case cases[] = {
      {"buffer size not a power of two", [](EntryHeader& h) { h.params.buffer_size = (4u << 20) + 1; }},
      {"buffer size above 512 MiB", [](EntryHeader& h) { h.params.buffer_size = 1u << 30; }},
      {"buffer size below 4 MiB", [](EntryHeader& h) { h.params.buffer_size = 1u << 20; }},
      {"match keys 3", [](EntryHeader& h) { h.params.match_keys = 3; }},
      {"match keys 512", [](EntryHeader& h) { h.params.match_keys = 512; }},
      {"distance a 0", [](EntryHeader& h) { h.params.context_distance_a = 0; }},
      {"distance b 65", [](EntryHeader& h) { h.params.context_distance_b = 65; }},
      {"delta without channels", [](EntryHeader& h) { h.params.filter = BlockFilter::kDelta; h.params.channels = 0; }},
      {"delta with 33 channels", [](EntryHeader& h) { h.params.filter = BlockFilter::kDelta; h.params.channels = 33; }},
      {"size with bit 63", [](EntryHeader& h) { h.uncompressed_size |= 1ull << 63; }},
      {"size far beyond the stream", [](EntryHeader& h) { h.uncompressed_size = 1ull << 40; }},
  };
  for (const Case& c : cases) {
    std::vector<CodedFile> damaged = coded;
    c.mend(damaged[0].header);
    auto run = std::make_unique<EntryDecoder>();
    EXPECT_EQ(DecodeRun(*run, damaged)[0].status, DecodeStatus::kDamaged) << c.what;
  }
}

TEST(CallJumpTest, TellingBlocks) {
  struct Case { std::int32_t before, encoded; };
  for (Case c : {Case{0, 1}, Case{9, -1}, Case{-5, -5}, Case{10, 10}}) {
    Bytes block(10, 0);
    block[0] = 0xE8;
    std::memcpy(&block[1], &c.before, 4);
    CallJumpTransform(block.data(), 10, TransformDirection::kEncode);
    std::int32_t v;
    std::memcpy(&v, &block[1], 4);
    EXPECT_EQ(v, c.encoded) << c.before;
    CallJumpTransform(block.data(), 10, TransformDirection::kDecode);
    std::memcpy(&v, &block[1], 4);
    EXPECT_EQ(v, c.before);
  }
  Bytes tail = {0, 0, 0, 0, 0, 0xE8, 1, 2, 3};  // opcode among the last four bytes
  Bytes copy = tail;
  CallJumpTransform(tail.data(), 9, TransformDirection::kEncode);
  EXPECT_EQ(tail, copy);
  Bytes small = {0xE8, 0, 0, 0};
  CallJumpTransform(small.data(), 4, TransformDirection::kEncode);
  EXPECT_EQ(small, (Bytes{0xE8, 0, 0, 0}));
  // The second E8 is operand, not opcode: as an opcode its zero operand at
  // offset 2 would have become 2.
  Bytes nested = {0xE8, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0};
  CallJumpTransform(nested.data(), 10, TransformDirection::kEncode);
  EXPECT_EQ(nested, (Bytes{0xE8, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CallJumpTest, BothDirectionsAreInverse) {
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    Bytes block = seed % 2 ? CodeLike(seed, 3000 + seed) : RandomBytes(seed, 3000 + seed);
    for (std::size_t i = 0; i < block.size(); i += 7) block[i] = 0xE8 + (i & 1);
    const Bytes original = block;
    CallJumpTransform(block.data(), block.size(), TransformDirection::kEncode);
    CallJumpTransform(block.data(), block.size(), TransformDirection::kDecode);
    EXPECT_EQ(block, original);
    CallJumpTransform(block.data(), block.size(), TransformDirection::kDecode);
    CallJumpTransform(block.data(), block.size(), TransformDirection::kEncode);
    EXPECT_EQ(block, original);
  }
}

TEST(DeltaFilterTest, InverseForEveryShapeIncludingPartialElements) {
  for (std::uint32_t element = 0; element <= 5; ++element) {
    for (std::uint32_t channels = 1; channels <= 3; ++channels) {
      for (std::size_t length : {0, 1, 7, 1001}) {
        Bytes data = RandomBytes(element * 10 + channels, length + 4);
        const Bytes original = data;
        DeltaEncode(data.data(), 2, length, channels, element);
        EXPECT_EQ(data[0], original[0]);
        EXPECT_EQ(data[length + 2], original[length + 2]);  // nothing past the range
        DeltaDecode(data.data(), 2, length, channels, element);
        EXPECT_EQ(data, original) << element << " " << channels << " " << length;
      }
    }
  }
}

// The filter as the format tells it: elements in order, each less the last
// value of its channel's slot; a cut-off last element in its low bytes.
void PlainDeltaEncode(Bytes& data, std::size_t start, std::size_t length, std::uint32_t channels,
                      std::uint32_t element) {
  if (channels == 0 || channels > 32 || element == 0 || element > 4) return;
  const std::uint32_t width = element == 3 ? 1 : element;
  std::uint32_t slot[32] = {};
  std::uint32_t c = 0;
  for (std::size_t pos = start; pos < start + length; pos += element) {
    const std::size_t bytes = std::min<std::size_t>(width, start + length - pos);
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < bytes; ++k) value |= std::uint32_t{data[pos + k]} << (8 * k);
    const std::uint32_t result = value - slot[c];
    slot[c] = value;
    for (std::size_t k = 0; k < bytes; ++k) data[pos + k] = static_cast<std::uint8_t>(result >> (8 * k));
    if (++c == channels) c = 0;
  }
}

TEST(DeltaFilterTest, EncodingFromTheEndGivesTheWalkInOrder) {
  for (std::uint32_t element = 0; element <= 5; ++element) {
    for (const std::uint32_t channels : {0u, 1u, 2u, 3u, 7u, 32u, 33u}) {
      for (const std::size_t length : {0, 1, 2, 3, 5, 7, 63, 64, 1001, 4099}) {
        Bytes data = RandomBytes(element * 100 + channels + length, length + 5);
        Bytes expected = data;
        DeltaEncode(data.data(), 3, length, channels, element);
        PlainDeltaEncode(expected, 3, length, channels, element);
        EXPECT_EQ(data, expected) << element << " " << channels << " " << length;
      }
    }
  }
}

TEST(DeltaFilterTest, WhatEachElementSizeChanges) {
  Bytes stereo16 = {0x10, 0x00, 0x20, 0x00, 0x15, 0x00, 0x1F, 0x00};
  DeltaEncode(stereo16.data(), 0, 8, 2, 2);
  EXPECT_EQ(stereo16, (Bytes{0x10, 0x00, 0x20, 0x00, 0x05, 0x00, 0xFF, 0xFF}));
  Bytes triple = {5, 6, 7, 9, 9, 9, 12};
  DeltaEncode(triple.data(), 0, 7, 1, 3);
  EXPECT_EQ(triple, (Bytes{5, 6, 7, 4, 9, 9, 3}));
}

// The decoder hands a block on while it decodes: whatever the steps in
// which its bytes become final and the room each call gets, the pieces
// together must be the block with its filter undone in place, and the block
// itself must keep its coded form.
TEST(UnfilterTest, PiecesMakeTheBlockDecodedInPlace) {
  struct Filter { BlockFilter filter; std::uint32_t channels, element_size; };
  const Filter filters[] = {{BlockFilter{0}, 0, 0}, {BlockFilter::kDelta, 1, 1}, {BlockFilter::kDelta, 2, 2},
                            {BlockFilter::kDelta, 3, 3}, {BlockFilter::kDelta, 2, 4}, {BlockFilter::kDelta, 3, 5},
                            {BlockFilter::kDelta, 3, 1}, {BlockFilter::kDelta, 5, 2}, {BlockFilter::kDelta, 1, 4},
                            {BlockFilter::kDelta, 32, 4}};
  std::mt19937 random(7);
  for (const Filter& f : filters) {
    CodingParameters params;
    params.filter = f.filter;
    params.channels = f.channels;
    params.element_size = f.element_size;
    for (std::uint32_t n : {0u, 3u, 4u, 5u, 9u, 1000u, 70001u}) {
      Bytes block = CodeLike(n, n);
      // Opcodes closer than their operands' length, and at the very end.
      for (std::uint32_t i = 0; i < n; i += 1 + random() % 6) block[i] = 0xE8 + (random() & 1);
      Bytes expected = block;
      FilterBlock(params, expected.data(), 0, n, TransformDirection::kDecode);
      for (std::uint32_t step : {1u, 2u, 5u, 13u, 4096u, 0u}) {
        for (std::uint32_t capacity : {5u, 8u, 65535u}) {
          const Bytes coded = block;
          Bytes handed;
          Bytes out(capacity);
          UnfilterCursor cursor;
          std::uint32_t ready = 0;
          for (std::uint32_t rounds = 0; cursor.done < n; ++rounds) {
            ASSERT_LE(rounds, n) << "no progress once every byte is final";
            ready = std::min(n, ready + (step != 0 ? step : 1 + static_cast<std::uint32_t>(random() % 300)));
            while (const std::uint32_t k = UnfilterInto(params, block.data(), n, ready, cursor, out.data(), capacity)) {
              ASSERT_LE(k, capacity);
              handed.insert(handed.end(), out.begin(), out.begin() + k);
            }
            ASSERT_EQ(cursor.done, handed.size());
            ASSERT_LE(cursor.done, ready);
          }
          EXPECT_EQ(handed, expected) << int(f.filter) << " " << f.element_size << " n " << n << " step " << step
                                      << " capacity " << capacity;
          EXPECT_EQ(block, coded);
        }
      }
    }
  }
}

// The encoding direction over a block that arrives in pieces: the pieces
// in turn must give the transform of the whole block, and the bytes the
// scan calls final must not change afterwards.
TEST(CallJumpTest, PiecesGiveTheWholeTransform) {
  std::mt19937 random(8);
  for (std::uint32_t n : {0u, 3u, 4u, 5u, 9u, 1000u, 70001u}) {
    Bytes block = CodeLike(n + 1, n);
    for (std::uint32_t i = 0; i < n; i += 1 + random() % 6) block[i] = 0xE8 + (random() & 1);
    Bytes expected = block;
    CallJumpTransform(expected.data(), n, TransformDirection::kEncode);
    for (std::uint32_t step : {1u, 2u, 5u, 13u, 4096u, 0u}) {
      Bytes part = block;
      std::uint32_t cursor = 0;
      std::uint32_t ready = 0;
      for (std::uint32_t rounds = 0; cursor < n || ready < n; ++rounds) {
        ASSERT_LE(rounds, n + 1) << "no progress once the block is in";
        ready = std::min(n, ready + (step != 0 ? step : 1 + static_cast<std::uint32_t>(random() % 300)));
        const std::uint32_t final_bytes = CallJumpEncodePart(part.data(), n, cursor, ready);
        ASSERT_GE(final_bytes, cursor);
        ASSERT_LE(final_bytes, ready);
        ASSERT_TRUE(std::equal(part.begin(), part.begin() + final_bytes, expected.begin()))
            << "n " << n << " step " << step << " final " << final_bytes;
        cursor = final_bytes;
      }
      EXPECT_EQ(part, expected) << "n " << n << " step " << step;
    }
  }
}

// A source that yields at most 4 KiB a read and waits a millisecond before
// each, so that a coder reading beside it catches up with it and codes
// pieces as they arrive.
struct SlowInput {
  MemoryInput memory;
};
ByteSource SlowSource(SlowInput& input) {
  ByteSource source;
  source.context = &input;
  source.read = [](void* context, std::uint8_t* data, std::size_t size) -> std::size_t {
    auto& in = *static_cast<SlowInput*>(context);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const ByteSource memory = MemorySource(in.memory);
    return memory.read(memory.context, data, std::min<std::size_t>(size, 4096));
  };
  source.rewind = [](void* context) {
    auto& in = *static_cast<SlowInput*>(context);
    const ByteSource memory = MemorySource(in.memory);
    return memory.rewind(memory.context);
  };
  return source;
}

// The inputs of the rows below, made per row.
enum class Sample {
  kCode,        // 3 MiB of code
  kExecutable,  // 2.5 MiB of code behind an "MZ" stub: the executable filter
  kText,        // 5 MiB of text: more than one block
  kShortText,   // 300,000 bytes of text
};

Bytes SampleBytes(Sample sample) {
  switch (sample) {
    case Sample::kCode:
      return CodeLike(71, 3u << 20);
    case Sample::kExecutable: {
      Bytes exe = CodeLike(72, (5u << 20) / 2);
      const char stub[] = "MZ\x90\x00\x03";
      std::copy(stub, stub + 5, exe.begin());
      return exe;
    }
    case Sample::kText:
      return WordText(73, 5u << 20);
    case Sample::kShortText:
      return WordText(74, 300000);
  }
  return {};
}

constexpr std::size_t kWholeFile = ~std::size_t{0};

struct ArrivalCase {
  const char* name;
  std::uint32_t buffer_size;
  std::uint32_t method;
  bool solid;
  std::vector<Sample> files;
  std::size_t last_yields;  // what the last file's source yields; kWholeFile: all of it
  bool slow;                // the last file's source
};

void PrintTo(const ArrivalCase& c, std::ostream* out) { *out << c.name; }

class BlocksCodedAsTheyArrive : public testing::TestWithParam<ArrivalCase> {};

// From a source that can fetch, a large block of tokens is read by a
// helper thread in pieces and coded as they arrive. The streams must be those of the block
// read whole, for both methods, over several blocks, in solid runs, for a
// block under the executable filter and for a file that ends early, and
// from a slow source, which the coder waits for piece by piece.
TEST_P(BlocksCodedAsTheyArrive, CodeAsBlocksReadWhole) {
  const ArrivalCase& c = GetParam();
  std::vector<Bytes> files;
  for (const Sample sample : c.files) files.push_back(SampleBytes(sample));
  const std::size_t last_yields = c.last_yields == kWholeFile ? files.back().size() : c.last_yields;
  std::vector<CodedFile> coded[2];
  std::uint64_t checksums[2] = {};
  for (int beside = 0; beside < 2; ++beside) {
    auto state = std::make_unique<CompressorState>();
    state->settings.buffer_size = c.buffer_size;
    state->settings.method = c.method;
    state->settings.solid = c.solid;
    for (std::size_t f = 0; f < files.size(); ++f) {
      const Bytes& file = files[f];
      const bool last = f + 1 == files.size();
      SlowInput input{{file.data(), last ? last_yields : file.size()}};
      ReadAhead ahead;
      ahead.inner = last && c.slow ? SlowSource(input) : MemorySource(input.memory);
      const ByteSource source = beside == 1 ? ReadAheadSource(ahead) : ahead.inner;
      CodedFile one;
      ASSERT_TRUE(CompressFrom(*state, source, file.size(), one)) << c.name;
      checksums[beside] ^= state->content_checksum + f;
      coded[beside].push_back(std::move(one));
    }
    EXPECT_EQ(state->input_short, last_yields < files.back().size()) << c.name;
  }
  EXPECT_EQ(checksums[1], checksums[0]) << c.name;
  ASSERT_EQ(coded[1].size(), coded[0].size());
  for (std::size_t f = 0; f < coded[0].size(); ++f) {
    EXPECT_EQ(coded[1][f].stream, coded[0][f].stream) << c.name << ", file " << f;
  }
  ExpectDecodesTo(coded[1], AsCoded(files, last_yields), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    RoundTrip, BlocksCodedAsTheyArrive,
    testing::ValuesIn(std::vector<ArrivalCase>{
        {"code", 4u << 20, 0, false, {Sample::kCode}, kWholeFile, false},
        {"method 1", 4u << 20, 1, false, {Sample::kCode}, kWholeFile, false},
        {"executable", 4u << 20, 0, false, {Sample::kExecutable}, kWholeFile, false},
        {"blocks", 2u << 20, 0, false, {Sample::kText}, kWholeFile, false},
        {"solid", 8u << 20, 1, true, {Sample::kShortText, Sample::kCode, Sample::kExecutable}, kWholeFile, false},
        {"ends early", 4u << 20, 0, false, {Sample::kCode}, (2u << 20) + 333, false},
        {"slow", 4u << 20, 0, false, {Sample::kCode}, kWholeFile, true},
        {"slow, method 1, ends early", 4u << 20, 1, false, {Sample::kCode}, (2u << 20) + 4097, true},
    }),
    [](const testing::TestParamInfo<ArrivalCase>& row) { return TestNameOf(row.param.name); });

CodingParameters Classify(Bytes head, std::uint64_t size = 0) {
  if (size == 0) size = head.size();
  Bytes buffer(kHeadSize + 1, 0);
  std::copy(head.begin(), head.end(), buffer.begin());
  MemoryInput input{head.data(), head.size()};
  auto estimator = std::make_unique<EstimatorState>();
  CodingParameters params;
  ClassifyFile(params, buffer.data(), static_cast<std::uint32_t>(head.size()), size, *estimator,
               MemorySource(input));
  return params;
}

Bytes WithPrefix(const Bytes& prefix, std::size_t size = 64) {
  Bytes out = prefix;
  out.resize(std::max(size, prefix.size()), 0x20);
  return out;
}

TEST(ClassifyTest, Signatures) {
  struct Case { const char* what; Bytes head; int lz, hash_order, filter, a, b; };
  const Case cases[] = {
      {"help file", WithPrefix({0x3F, 0x5F, 0x03, 0x00}), 1, 2, 0, 1, 2},
      {"pdf", WithPrefix({'%', 'P', 'D', 'F'}), 1, 2, 0, 1, 2},
      {"jpeg", WithPrefix({0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0x4A}), 0, 0, 0, 1, 2},
      {"mpeg audio", WithPrefix({0xFF, 0xFB, 0xA0, 0x00}), 0, 0, 0, 1, 2},
      {"gif", WithPrefix({'G', 'I', 'F', '8'}), 0, 0, 0, 1, 2},
      {"asf", WithPrefix({0x30, 0x26, 0xB2, 0x75}), 0, 0, 0, 1, 2},
      {"mpeg stream", WithPrefix({0, 0, 1, 0xBA, 0x44}), 1, 2, 0, 1, 2},
      {"executable", WithPrefix({'M', 'Z', 0x90, 0, 3}), 1, 2, 2, 1, 2},
      {"riff video", WithPrefix({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}), 0, 2, 1, 1, 2},
      {"png", WithPrefix({0x89, 'P', 'N', 'G', 0x0D}), 0, 0, 0, 1, 2},
      {"compound document", WithPrefix({0xD0, 0xCF, 0x11, 0xE0}), 1, 2, 0, 1, 2},
      {"grey pixmap", WithPrefix({'P', '5', '\n', '9', ' ', '9', '\n'}), 1, 2, 0, 1, 2},
      // A first byte that names a chain signature whose rest differs ends the chain.
      {"ff without signature", WithPrefix({0xFF, 0x00}), 1, 3, 0, 1, 2},
  };
  for (const Case& c : cases) {
    const CodingParameters p = Classify(c.head);
    EXPECT_EQ(p.lz_enabled, c.lz) << c.what;
    EXPECT_EQ(p.hash_order, c.hash_order) << c.what;
    EXPECT_EQ(static_cast<int>(p.filter), c.filter) << c.what;
    EXPECT_EQ(p.context_distance_a, c.a) << c.what;
    EXPECT_EQ(p.context_distance_b, c.b) << c.what;
  }
  // TIFF keeps the sampled hash order; a text with few jumps takes order 3.
  Bytes tiff = WithPrefix({'I', 'I', '*', 0});
  EXPECT_EQ(Classify(tiff).lz_enabled, 0);
  EXPECT_EQ(Classify(tiff).hash_order, 3);
  EXPECT_EQ(Classify(WordText(1, 5000)).hash_order, 3);
  EXPECT_EQ(Classify(RandomBytes(1, 5000)).hash_order, 2);
  EXPECT_EQ(Classify({}).hash_order, 2);
  EXPECT_EQ(Classify({7}).hash_order, 2);
}

TEST(ClassifyTest, ImagesAndAudio) {
  CodingParameters bmp = Classify(Bitmap24(1, 50, 20));
  EXPECT_EQ(bmp.lz_enabled, 0);
  EXPECT_EQ(bmp.context_distance_a, 3);
  EXPECT_EQ(bmp.context_distance_b, 6);
  EXPECT_EQ(bmp.row_width, 50u);
  EXPECT_EQ(bmp.channels, 1);
  EXPECT_EQ(bmp.element_size, 1);
  EXPECT_EQ(bmp.hash_order, 2);

  CodingParameters wave = Classify(Wave16Stereo(1, 4000));
  EXPECT_EQ(wave.lz_enabled, 0);
  EXPECT_EQ(wave.channels, 2);
  EXPECT_EQ(wave.element_size, 2);
  EXPECT_EQ(wave.context_distance_a, 2);
  EXPECT_EQ(wave.context_distance_b, 4);
  EXPECT_EQ(wave.filter, BlockFilter::kDelta);  // the smooth wave is cheaper as differences

  Bytes ppm = {'P', '6', '\n', '2', '5', '0', ' ', '1', '6', '0', '\n', '2', '5', '5', '\n'};
  ppm.resize(1000, 9);
  CodingParameters pixmap = Classify(ppm);
  EXPECT_EQ(pixmap.filter, BlockFilter::kCallJump);
  EXPECT_EQ(pixmap.row_width, 250u);
  EXPECT_EQ(pixmap.context_distance_a, 3);
  EXPECT_EQ(pixmap.lz_enabled, 0);
}

// Audio headers that would give contexts outside the window or channels
// beyond the filter's slots are coded as if the header were not there.
TEST(ClassifyTest, UnusableAudioHeadersFallBack) {
  for (std::uint8_t channels : {0, 33, 128}) {
    Bytes wave = Wave16Stereo(2, 2000);
    wave[22] = channels;
    CodingParameters p = Classify(wave);
    EXPECT_EQ(p.lz_enabled, 0) << int{channels};  // still a RIFF file
    EXPECT_EQ(p.filter, BlockFilter::kDelta);
    EXPECT_EQ(p.context_distance_a, 1);
    EXPECT_EQ(p.context_distance_b, 2);
    EXPECT_EQ(p.channels, 1);
  }
  Bytes aiff = WithPrefix({'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F'}, 4000);
  aiff[21] = 2;
  aiff[27] = 4;  // fewer than 8 bits per sample: distance 0
  EXPECT_EQ(Classify(aiff).lz_enabled, 1);
  aiff[27] = 16;
  CodingParameters usable = Classify(aiff);
  EXPECT_EQ(usable.lz_enabled, 0);
  EXPECT_EQ(usable.context_distance_a, 4);
  EXPECT_EQ(usable.context_distance_b, 8);
}

TEST(ClassifyTest, ImageWidthText) {
  struct Case { std::string text; std::uint32_t width; };
  const Case cases[] = {{"P6\n640 480\n255\n", 640},
                        {"P6\n# a comment\n640 480\n", 77},  // no number there: unchanged
                        {"P6\n##\n  300 200", 300},
                        {std::string("P6\n\0\0 -2 1", 10), 0xFFFFFFFEu},
                        {"P6\n+", 77},
                        {"P6\n99999999999", static_cast<std::uint32_t>(99999999999ull)}};
  for (const Case& c : cases) {
    Bytes head(kHeadSize + 1, 0);
    std::copy(c.text.begin(), c.text.end(), head.begin());
    CodingParameters p;
    p.row_width = 77;
    ParseImageWidth(p, head.data(), kHeadSize + 1);
    EXPECT_EQ(p.row_width, c.width) << c.text;
  }
}

// Odd widths in image headers change contexts but never safety.
TEST(ClassifyTest, ExtremeImageWidthsRoundTrip) {
  for (std::uint32_t width : {0u, 1u, 0xFFFFFFFFu}) {
    Bytes bmp = Bitmap24(3, 30, 30);
    std::memcpy(&bmp[18], &width, 4);
    CompressorSettings settings;
    settings.buffer_size = kSmallBlock;
    ExpectRoundTrip(settings, {bmp});
  }
}

struct FinderFixture {
  std::unique_ptr<MatchFinder> finder = std::make_unique<MatchFinder>();
  Bytes window = Bytes(4096 + 2, 0);
  explicit FinderFixture(std::uint32_t keys) { AllocateMatchFinder(*finder, keys); }
};

TEST(MatchFinderTest, EqualCandidatesPreferTheMostRecent) {
  FinderFixture f(4);
  const Bytes pattern = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  for (std::uint32_t at : {100u, 200u, 300u}) std::copy(pattern.begin(), pattern.end(), f.window.begin() + at);
  f.window[305] = 'x';  // the most recent copy is shorter
  const std::uint16_t key = ContextHash(f.window.data(), 100, 3);
  for (std::uint32_t at : {100u, 200u, 300u}) InsertPosition(*f.finder, key, at, CheckByte(f.window.data(), at));
  std::copy(pattern.begin(), pattern.end(), f.window.begin() + 400);
  SearchWindow view{f.window.data(), nullptr, 4096, 4096};
  const MatchResult m = FindMatch(*f.finder, view, 400, 4096, key, CheckByte(f.window.data(), 400));
  EXPECT_EQ(m.slot, 1u);  // 200 is more recent than 100 and as long
  EXPECT_GE(m.length, 8u);
  EXPECT_EQ(f.finder->slot_by_length[3], 0u);  // 300 reaches 5 bytes
  EXPECT_EQ(f.finder->slot_by_length[5], 0u);
  EXPECT_EQ(f.finder->slot_by_length[6], 1u);
  // A full bucket drops its oldest position.
  for (std::uint32_t at : {500u, 600u}) InsertPosition(*f.finder, key, at, 0);
  EXPECT_EQ(f.finder->bucket_count[key], 4);
  EXPECT_EQ(f.finder->position_table[4u * key + 3], 200u);
}

TEST(MatchFinderTest, DirectMatchStopsOneByteShortOfTheLimit) {
  FinderFixture f(16);
  for (std::uint32_t i = 0; i < 200; ++i) f.window[i] = 'z';
  const std::uint32_t p = 150, q = 100;
  const std::uint16_t key = ContextHash(f.window.data(), p, 2);
  InsertPosition(*f.finder, key, q, CheckByte(f.window.data(), p), 'z');
  EXPECT_EQ(FindDirectMatch(*f.finder, f.window.data(), p, 200, key, CheckByte(f.window.data(), p)), 49u);
  EXPECT_EQ(FindDirectMatch(*f.finder, f.window.data(), p, p + 1, key, CheckByte(f.window.data(), p)), 0u);
  // A stored position at or after p is never a method-0 candidate.
  InsertPosition(*f.finder, key, p, CheckByte(f.window.data(), p), 'z');
  EXPECT_EQ(FindDirectMatch(*f.finder, f.window.data(), p, 200, key, CheckByte(f.window.data(), p)), 0u);
}

// The hash in two parts, as the decoder forms the next key after a
// literal, is the hash for every three bytes and both orders.
TEST(MatchFinderTest, HashFromItsHeadAndLastByteIsTheHash) {
  std::uint8_t window[4];
  for (std::uint32_t order : {2u, 3u}) {
    for (std::uint32_t a = 0; a < 256; ++a) {
      for (std::uint32_t b = 0; b < 256; ++b) {
        for (std::uint32_t c = 0; c < 256; ++c) {
          window[0] = static_cast<std::uint8_t>(c);
          window[1] = static_cast<std::uint8_t>(b);
          window[2] = static_cast<std::uint8_t>(a);
          const std::uint16_t split = ContextHashWith(ContextHashHead(window, 3, order), window[2], order);
          if (split != ContextHash(window, 3, order)) {
            FAIL() << "order " << order << ", bytes " << c << " " << b << " " << a;
          }
        }
      }
    }
  }
}

TEST(MatchFinderTest, CandidateAheadIsReadFromThePreviousBlockAndCapped) {
  FinderFixture f(4);
  Bytes previous(4096, 'q');
  for (std::uint32_t i = 0; i < 64; ++i) f.window[1000 + i] = 'q';
  const std::uint32_t p = 1010;
  const std::uint16_t key = ContextHash(f.window.data(), p, 2);
  const std::uint8_t check = CheckByte(f.window.data(), p);
  SearchWindow view{f.window.data(), previous.data(), 4096, 4096};
  // The window holds zeros at 4090, so a match proves the previous block was
  // read; only 6 of its bytes remain there.
  InsertPosition(*f.finder, key, 4090, check);
  MatchResult m = FindMatch(*f.finder, view, p, 4096, key, check);
  EXPECT_EQ(m.length, 6u);
  EXPECT_EQ(m.slot, 0u);
  // Too close to the previous block's end to beat two bytes: skipped.
  InsertPosition(*f.finder, key, 4094, check);
  m = FindMatch(*f.finder, view, p, 4096, key, check);
  EXPECT_EQ(m.slot, 1u);
  // Without a previous block (solid mode) such a candidate never counts.
  view.previous_block = nullptr;
  EXPECT_EQ(FindMatch(*f.finder, view, p, 4096, key, check).length, 0u);
}

}  // namespace
}  // namespace tessarca::test

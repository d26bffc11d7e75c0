// Golden vectors at the codec level: each golden run, compressed file by file
// in one run, must give exactly the header fields and coded streams that the
// format yields, and decode back. Round trips cannot see a misreading that
// encoder and decoder share; these can.
#include <gtest/gtest.h>

#include "support/codec_run.h"
#include "support/golden_tables.h"
#include "support/data.h"
#include "support/sha256.h"

namespace tessarca::test {
namespace {

// Turns a case's switches into compressor settings. A switch that fits none of the forms below
// leaves the defaults alone, and a later switch overrides an earlier one of its kind.
CompressorSettings SettingsFor(const std::vector<std::string>& switches) {
  CompressorSettings settings;
  for (const std::string& s : switches) {
    if (s == "-s") settings.solid = true;
    // The length test comes first so that s[1] and s[2] exist. -m0 gives method 0, -m1 method 1,
    // and -m2 method 1 with deep parse.
    if (s.size() == 3 && s[1] == 'm') {
      settings.method = s[2] == '0' ? 0 : 1;
      settings.deep_parse = s[2] == '2';
    }
    // The digit is an exponent less one: -c1 gives 1 << 2 = 4 slots, -c7 gives 1 << 8 = 256.
    if (s.size() == 3 && s[1] == 'c') settings.match_keys = 1u << (s[2] - '0' + 1);
    // Each step doubles the block: -b1 gives 4 MiB, -b3 gives 16 MiB.
    if (s.size() == 3 && s[1] == 'b') settings.buffer_size = (4u << 20) << (s[2] - '1');
  }
  return settings;
}

class GoldenCodecTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenCodecTest, StreamsAndFieldsMatch) {
  const GoldenCase& golden = GetParam();
  std::vector<Bytes> files;
  for (const std::string& name : golden.files) files.push_back(GoldenFile(name));
  const std::vector<CodedFile> coded = CompressRun(SettingsFor(golden.switches), files);
  ASSERT_EQ(coded.size(), files.size());
  std::size_t checked = 0;
  // The table holds the rows of all cases together, so rows of other cases are skipped;
  // entry.index then picks the file within this run.
  for (const GoldenEntry& entry : kGoldenEntries) {
    if (entry.case_name != golden.name) continue;
    ++checked;
    const CodedFile& c = coded.at(entry.index);
    const EntryHeader& h = c.header;
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_EQ(h.uncompressed_size, entry.uncompressed);
    EXPECT_EQ(static_cast<int>(h.params.filter), entry.filter);
    EXPECT_EQ(h.params.channels, entry.channels);
    EXPECT_EQ(h.params.element_size, entry.element_size);
    EXPECT_EQ(h.params.lz_enabled, entry.lz_enabled);
    EXPECT_EQ(h.params.hash_order, entry.hash_order);
    EXPECT_EQ(h.params.match_keys, entry.match_keys);
    EXPECT_EQ(h.params.buffer_size, entry.buffer_size);
    EXPECT_EQ(h.params.context_distance_a, entry.a);
    EXPECT_EQ(h.params.context_distance_b, entry.b);
    EXPECT_EQ(h.params.row_width, entry.row_width);
    EXPECT_EQ(h.params.method, entry.method);
    EXPECT_EQ(c.stream.size(), entry.stream_bytes);
    EXPECT_EQ(Sha256Hex(c.stream), entry.stream_sha256);
  }
  // Without this count, a case whose rows are missing from the table would pass with nothing
  // compared.
  EXPECT_EQ(checked, files.size());
  const std::vector<DecodedFile> decoded = DecodeRun(coded);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Stops at the first file that fails to decode, before its bytes are compared.
    ASSERT_EQ(decoded[i].status, DecodeStatus::kOk) << golden.files[i];
    EXPECT_TRUE(decoded[i].bytes == files[i]) << golden.files[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, GoldenCodecTest, testing::ValuesIn(kGoldenCases),
                         [](const testing::TestParamInfo<GoldenCase>& row) {
                           std::string name;
                           // gtest accepts only letters, digits and underscores here, and names
                           // must stay unique: "a-b" and "a_b" would collide. The cast keeps
                           // isalnum defined for negative chars.
                           for (char c : row.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace tessarca::test

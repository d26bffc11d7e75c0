// The golden inputs regenerate to the bytes of their table, and the golden
// tables agree with one another.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>

#include "support/golden_tables.h"
#include "support/data.h"
#include "support/sha256.h"

namespace tessarca::test {
namespace {

class GoldenInputTest : public testing::TestWithParam<GoldenInput> {};

TEST_P(GoldenInputTest, RegeneratesExactBytes) {
  const GoldenInput& input = GetParam();
  const std::vector<uint8_t> bytes = GoldenFile(input.name);
  EXPECT_EQ(bytes.size(), input.bytes);
  EXPECT_EQ(Sha256Hex(bytes), input.sha256);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, GoldenInputTest, testing::ValuesIn(kGoldenInputs),
    [](const testing::TestParamInfo<GoldenInput>& info) {
      std::string name(info.param.name);
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(GoldenFiles, NamesFollowTheTable) {
  const std::vector<std::string>& names = GoldenFileNames();
  ASSERT_EQ(names.size(), kGoldenInputs.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], kGoldenInputs[i].name);
  EXPECT_THROW(GoldenFile("missing.txt"), std::invalid_argument);
}

// The tables are transcribed facts; check that they
// agree with one another, so that a copying slip is not mistaken for a fault
// of the archiver.
TEST(GoldenTables, AreConsistent) {
  std::map<std::string_view, uint64_t> input_bytes;
  for (const GoldenInput& input : kGoldenInputs) input_bytes[input.name] = input.bytes;

  size_t entries_seen = 0;
  for (const GoldenCase& golden_case : kGoldenCases) {
    SCOPED_TRACE(golden_case.name);
    uint64_t archive_bytes = 0;
    int index = 0;
    for (const GoldenEntry& entry : kGoldenEntries) {
      if (entry.case_name != golden_case.name) continue;
      ASSERT_LT(static_cast<size_t>(index), golden_case.files.size());
      EXPECT_EQ(entry.index, index);
      EXPECT_EQ(entry.name, golden_case.files[index]);
      EXPECT_EQ(entry.uncompressed, input_bytes.at(entry.name));
      EXPECT_EQ(entry.stream_sha256.size(), 64u);
      // Fixed fields, the name and its NUL, then a lone NUL for the empty dir.
      archive_bytes += 40 + (entry.name.size() + 1) + 1 + entry.stream_bytes;
      ++index;
    }
    EXPECT_EQ(static_cast<size_t>(index), golden_case.files.size());
    EXPECT_EQ(archive_bytes, golden_case.archive_bytes);
    EXPECT_EQ(golden_case.archive_sha256.size(), 64u);
    entries_seen += static_cast<size_t>(index);
  }
  EXPECT_EQ(entries_seen, kGoldenEntries.size());
}

}  // namespace
}  // namespace tessarca::test

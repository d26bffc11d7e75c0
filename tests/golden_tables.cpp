// The ground of the golden checks: the digest and the golden random source
// against known values, the golden inputs against their table, and the
// tables against one another.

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

// FIPS 180-2 examples.
TEST(Sha256, KnownVectors) {
  struct Vector {
    std::string_view message;
    std::string_view digest;
  };
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.message);
    EXPECT_EQ(Sha256Hex(v.message), v.digest);
    const std::vector<uint8_t> bytes(v.message.begin(), v.message.end());
    EXPECT_EQ(Sha256Hex(bytes), v.digest);
    EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), v.digest);
  }
}

TEST(Sha256, OneMillionA) {
  const std::string_view digest =
      "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  const std::string message(1000000, 'a');
  EXPECT_EQ(Sha256Hex(message), digest);
  // Odd piece sizes make the pieces straddle block boundaries.
  Sha256 sha;
  size_t done = 0;
  for (size_t piece = 1; done < message.size(); piece = piece % 150 + 7) {
    const size_t take = std::min(piece, message.size() - done);
    sha.Update(std::string_view(message).substr(done, take));
    done += take;
  }
  EXPECT_EQ(sha.FinishHex(), digest);
}

TEST(Sha256, AnySplitGivesTheOneShotDigest) {
  // 0..200 bytes covers every padding case: room for the length in the last
  // block, no room (56..63 bytes pending), and exact multiples of 64.
  std::vector<uint8_t> message(200);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 31 + 7);
  for (size_t length = 0; length <= message.size(); ++length) {
    const std::string whole = Sha256Hex(message.data(), length);
    for (size_t split = 0; split <= length; split += 13) {
      Sha256 sha;
      sha.Update(message.data(), split);
      sha.Update(message.data() + split, length - split);
      ASSERT_EQ(sha.FinishHex(), whole) << "length " << length << " split " << split;
    }
  }
  // FinishHex leaves the struct ready for a new message.
  Sha256 sha;
  sha.Update("junk");
  (void)sha.FinishHex();
  sha.Update("abc");
  EXPECT_EQ(sha.FinishHex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(XorShift32, FirstValues) {
  // Worked by hand from seed 1: 1 ^ 1<<13 = 0x2001; ^ >>17 leaves it;
  // ^ <<5 gives 0x2001 ^ 0x40020 = 0x42021.
  XorShift32 r{1};
  EXPECT_EQ(r.Next(), 0x42021u);
  EXPECT_EQ(r.x, 0x42021u);
}

class GoldenInputTest : public testing::TestWithParam<GoldenInput> {};

TEST_P(GoldenInputTest, RegeneratesExactBytes) {
  const GoldenInput& input = GetParam();
  const std::vector<uint8_t> bytes = GoldenFile(input.name);
  EXPECT_EQ(bytes.size(), input.bytes);
  EXPECT_EQ(Sha256Hex(bytes), input.sha256);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, GoldenInputTest, testing::ValuesIn(kGoldenInputs),
    [](const testing::TestParamInfo<GoldenInput>& row) {
      std::string name(row.param.name);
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

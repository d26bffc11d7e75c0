// The golden runs through the command line: in a folder holding the golden
// files, `tessarca a -p <switches> archive <files...>` must write exactly the
// archive the format yields (size and SHA-256), and extracting it must give
// every file back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/golden_tables.h"
#include "support/data.h"
#include "support/sha256.h"

namespace tessarca::test {
namespace {

// Runs each golden case through the program itself, as two separate processes that share only the
// scratch folder. The inputs are regenerated and checked against their table before anything is
// packed, so a wrong generator stops the test there instead of showing up as a wrong archive. Then
// the archive's size and digest are compared, and a second run unpacks it for comparison with the
// files written at the start.
class E2eGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(E2eGolden, ArchiveBytesAndRoundTrip) {
  const GoldenCase& golden = GetParam();
  const test::ScratchDir scratch;
  const std::string files = scratch / "files";
  for (const std::string& name : golden.files) {
    const std::vector<std::uint8_t> bytes = GoldenFile(name);
    const auto input = std::find_if(kGoldenInputs.begin(), kGoldenInputs.end(),
                                    [&](const GoldenInput& i) { return i.name == name; });
    ASSERT_NE(input, kGoldenInputs.end()) << name;
    ASSERT_EQ(Sha256Hex(bytes), input->sha256) << name;
    test::WriteFile(files + "/" + name, test::AsText(bytes));
  }

  // Plain entries: the bytes the format yields without the extension record.
  std::vector<std::string> arguments = {"a", "-p"};
  arguments.insert(arguments.end(), golden.switches.begin(), golden.switches.end());
  arguments.push_back("../archive");
  arguments.insert(arguments.end(), golden.files.begin(), golden.files.end());
  const test::RunResult run = test::RunTessarca(files, arguments);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string archive = test::ReadWholeFile(scratch / "archive");
  EXPECT_EQ(archive.size(), golden.archive_bytes);
  EXPECT_EQ(Sha256Hex(archive), golden.archive_sha256);

  ASSERT_EQ(test::RunTessarca(scratch.str(), {"x", "archive", "out"}).exit_code, 0);
  for (const std::string& name : golden.files) {
    EXPECT_TRUE(test::ReadWholeFile(scratch / ("out/" + name)) == test::ReadWholeFile(files + "/" + name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eGolden, ::testing::ValuesIn(kGoldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& row) {
                           std::string name;
                           for (char c : row.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace tessarca::test

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace tessarca::test {
namespace {

struct SwitchCase {
  std::vector<std::string> arguments;
  bool known;
  std::size_t operands_begin;
  Options expected;
};

Options With(void (*change)(Options&)) {
  Options options;
  change(options);
  return options;
}

void ExpectSameOptions(const Options& got, const Options& want, const std::string& label) {
  EXPECT_EQ(got.buffer_size, want.buffer_size) << label;
  EXPECT_EQ(got.match_key_bits, want.match_key_bits) << label;
  EXPECT_EQ(got.method, want.method) << label;
  EXPECT_EQ(got.deep_parse, want.deep_parse) << label;
  EXPECT_EQ(got.recurse, want.recurse) << label;
  EXPECT_EQ(got.solid, want.solid) << label;
  EXPECT_EQ(got.verbose, want.verbose) << label;
}

std::string Label(const std::vector<std::string>& arguments) {
  std::string label;
  for (const std::string& argument : arguments) label += "[" + argument + "]";
  return label;
}

TEST(Options, Defaults) {
  const Options options;
  EXPECT_EQ(options.buffer_size, 16777216u);
  EXPECT_EQ(options.match_key_bits, 4);
  EXPECT_EQ(options.method, 0);
  EXPECT_FALSE(options.deep_parse);
}

TEST(Options, AddSwitches) {
  const SwitchCase cases[] = {
      {{"-rs", "arc", "f"}, true, 1, With([](Options& o) { o.recurse = o.solid = true; })},
      {{"-R", "arc"}, true, 1, With([](Options& o) { o.recurse = true; })},
      {{"-M2", "arc"}, true, 1, With([](Options& o) { o.method = 1; o.deep_parse = true; })},
      {{"-m1x", "arc"}, true, 1, With([](Options& o) { o.method = 1; })},  // the x is ignored
      {{"-m2", "-m0", "arc"}, true, 2, With([](Options& o) { o.method = 0; })},
      {{"-mr", "arc"}, true, 1, With([](Options& o) { o.recurse = true; })},  // r read as a letter
      {{"-mm1", "arc"}, true, 1, With([](Options& o) { o.method = 1; })},
      {{"-rm1s", "arc"}, true, 1, With([](Options& o) { o.recurse = true; o.method = 1; })},  // s ignored
      {{"-v", "-c1", "arc"}, true, 2, With([](Options& o) { o.verbose = true; o.match_key_bits = 2; })},
      {{"-c7", "arc"}, true, 1, With([](Options& o) { o.match_key_bits = 8; })},
      {{"-b1", "arc"}, true, 1, With([](Options& o) { o.buffer_size = 4194304; })},
      {{"-b8", "arc"}, true, 1, With([](Options& o) { o.buffer_size = 536870912; })},
      {{"-B5", "arc"}, true, 1, With([](Options& o) { o.buffer_size = 67108864; })},
      {{"arc", "-r"}, true, 0, Options{}},  // after the archive name: a file pattern
      {{}, true, 0, Options{}},
      {{"-r"}, true, 1, With([](Options& o) { o.recurse = true; })},
      {{"-c8", "arc"}, false, 0, Options{}},
      {{"-b0", "arc"}, false, 0, Options{}},
      {{"-b9", "arc"}, false, 0, Options{}},
      {{"-m3", "arc"}, false, 0, Options{}},
      {{"-x", "arc"}, false, 0, Options{}},
      {{"-", "arc"}, true, 0, Options{}},  // standard output, an operand
      {{"-r", "-", "arc"}, true, 1, With([](Options& o) { o.recurse = true; })},
      {{"-m", "arc"}, false, 0, Options{}},
      {{"-rc", "arc"}, false, 0, With([](Options& o) { o.recurse = true; })},
      {{"-b", "arc"}, false, 0, Options{}},
  };
  for (const SwitchCase& c : cases) {
    Options options;
    const SwitchScan scan = ParseAddSwitches(c.arguments, options);
    const std::string label = Label(c.arguments);
    EXPECT_EQ(scan.known, c.known) << label;
    if (!c.known) continue;
    EXPECT_EQ(scan.operands_begin, c.operands_begin) << label;
    ExpectSameOptions(options, c.expected, label);
  }
}

TEST(Options, ExtractSwitchesAcceptOnlyV) {
  const SwitchCase cases[] = {
      {{"-v", "arc", "out"}, true, 1, With([](Options& o) { o.verbose = true; })},
      {{"-V", "-vv", "arc"}, true, 2, With([](Options& o) { o.verbose = true; })},
      {{"arc", "-v"}, true, 0, Options{}},
      {{"-r", "arc"}, false, 0, Options{}},
      {{"-m1", "arc"}, false, 0, Options{}},
      {{"-", "arc"}, true, 0, Options{}},  // standard input, an operand
  };
  for (const SwitchCase& c : cases) {
    Options options;
    const SwitchScan scan = ParseExtractSwitches(c.arguments, options);
    const std::string label = Label(c.arguments);
    EXPECT_EQ(scan.known, c.known) << label;
    if (!c.known) continue;
    EXPECT_EQ(scan.operands_begin, c.operands_begin) << label;
    ExpectSameOptions(options, c.expected, label);
  }
}

struct JobsCase {
  std::vector<std::string> arguments;
  bool known;
  unsigned jobs;
  bool verbose;
};

TEST(Options, JobsSwitch) {
  const JobsCase cases[] = {
      {{"-j1", "arc"}, true, 1, false},
      {{"-j8", "arc"}, true, 8, false},
      {{"-J64", "arc"}, true, 64, false},
      {{"-j08", "arc"}, true, 8, false},
      {{"-j12x", "arc"}, true, 12, false},  // the rest of the argument is ignored
      {{"-vj3", "arc"}, true, 3, true},
      {{"-j2", "-j5", "arc"}, true, 5, false},
      {{"-jv", "arc"}, true, 0, true},  // no digit: the next character is a letter
      {{"arc", "-j4"}, true, 0, false},
      {{"-j0", "arc"}, false, 0, false},
      {{"-j65", "arc"}, false, 0, false},
      {{"-j100000000000000000000", "arc"}, false, 0, false},
      {{"-j", "arc"}, false, 0, false},
      {{"-jq", "arc"}, false, 0, false},
  };
  for (const JobsCase& c : cases) {
    std::string label;
    for (const std::string& argument : c.arguments) label += "[" + argument + "]";
    for (const bool add : {true, false}) {
      Options options;
      const SwitchScan scan =
          add ? ParseAddSwitches(c.arguments, options) : ParseExtractSwitches(c.arguments, options);
      EXPECT_EQ(scan.known, c.known) << label << (add ? " a" : " x");
      if (!c.known) continue;
      EXPECT_EQ(options.jobs, c.jobs) << label;
      EXPECT_EQ(options.verbose, c.verbose) << label;
    }
  }
}

}  // namespace
}  // namespace tessarca::test

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace tessarca::test {
namespace {

struct SwitchCase {
  std::vector<std::string> arguments;
  bool known;
  std::size_t operands_begin;  // when not known: the index of the argument named as unknown
  Options expected;
  std::vector<std::string> ignored = {};  // the pieces not taken, each followed by its argument
};

// The ignored pieces of a scan, each followed by its argument.
std::vector<std::string> IgnoredOf(const SwitchScan& scan) {
  std::vector<std::string> pieces;
  for (const IgnoredText& ignored : scan.ignored) {
    pieces.push_back(ignored.text);
    pieces.push_back(ignored.argument);
  }
  return pieces;
}

// Starts from the defaults, so a row states just what its switches change and the untouched fields
// are compared with their defaults. It takes a plain function pointer, which means the lambdas
// passed in cannot capture anything.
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
  EXPECT_EQ(got.include_patterns, want.include_patterns) << label;
  EXPECT_EQ(got.exclude_patterns, want.exclude_patterns) << label;
  EXPECT_EQ(got.null_separated, want.null_separated) << label;
  EXPECT_EQ(got.json, want.json) << label;
}

// The brackets keep argument boundaries visible in a failure: {"-r", "arc"} becomes "[-r][arc]".
std::string Label(const std::vector<std::string>& arguments) {
  std::string label;
  for (const std::string& argument : arguments) label += "[" + argument + "]";
  return label;
}

void ExpectScan(const SwitchScan& scan, const Options& options, const SwitchCase& c) {
  const std::string label = Label(c.arguments);
  EXPECT_EQ(scan.known, c.known) << label;
  if (!c.known) {
    EXPECT_EQ(scan.unknown, c.arguments[c.operands_begin]) << label;
    return;
  }
  EXPECT_EQ(scan.operands_begin, c.operands_begin) << label;
  EXPECT_EQ(IgnoredOf(scan), c.ignored) << label;
  ExpectSameOptions(options, c.expected, label);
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
      {{"-m1x", "arc"}, true, 1, With([](Options& o) { o.method = 1; }), {"x", "-m1x"}},  // the value ends it
      {{"-m2", "-m0", "arc"}, true, 2, With([](Options& o) { o.method = 0; })},
      {{"-mr", "arc"}, true, 1, With([](Options& o) { o.recurse = true; }), {"m", "-mr"}},  // r read as a letter
      {{"-M1R", "arc"}, true, 1, With([](Options& o) { o.method = 1; }), {"R", "-M1R"}},  // named as typed
      {{"-mcr", "arc"}, true, 1, With([](Options& o) { o.recurse = true; }), {"mc", "-mcr"}},  // one piece
      {{"-b4rs", "-c2", "arc"}, true, 2,
       With([](Options& o) { o.buffer_size = 33554432; o.match_key_bits = 3; }), {"rs", "-b4rs"}},
      {{"-m1r", "-c22", "arc"}, true, 2, With([](Options& o) { o.method = 1; o.match_key_bits = 3; }),
       {"r", "-m1r", "2", "-c22"}},
      {{"-mvb1x", "arc"}, true, 1, With([](Options& o) { o.verbose = true; o.buffer_size = 4194304; }),
       {"m", "-mvb1x", "x", "-mvb1x"}},
      {{"-mm1", "arc"}, true, 1, With([](Options& o) { o.method = 1; }), {"m", "-mm1"}},
      {{"-rm1s", "arc"}, true, 1, With([](Options& o) { o.recurse = true; o.method = 1; }), {"s", "-rm1s"}},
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
      {{"-r", "-m9", "arc"}, false, 1, Options{}},  // m takes nothing, and 9 is no letter
      {{"-v", "-Q", "arc"}, false, 1, Options{}},
      {{"-i", "arc"}, false, 0, Options{}},
      {{"-isrc/*", "arc"}, false, 0, Options{}},  // a takes lists of paths only: its patterns are operands
      // Lists and exclusions take the rest of their argument, case kept.
      {{"-i@list.txt", "arc"}, true, 1, With([](Options& o) { o.include_patterns = {"@list.txt"}; })},
      {{"-rI@-", "arc"}, true, 1, With([](Options& o) { o.recurse = true; o.include_patterns = {"@-"}; })},
      {{"-x*.O", "-X.git/", "arc"}, true, 2, With([](Options& o) { o.exclude_patterns = {"*.O", ".git/"}; })},
      {{"-vx@Skip", "-x-r", "arc"}, true, 2,
       With([](Options& o) { o.verbose = true; o.exclude_patterns = {"@Skip", "-r"}; })},
      {{"-x@", "arc"}, false, 0, Options{}},
      {{"-i@", "arc"}, false, 0, Options{}},
      {{"-ri", "arc"}, false, 0, Options{}},
      // -0 is a letter, never the value of m, c or b.
      {{"-0", "arc"}, true, 1, With([](Options& o) { o.null_separated = true; })},
      {{"-r0v", "arc"}, true, 1, With([](Options& o) { o.recurse = o.null_separated = o.verbose = true; })},
      {{"-m0", "arc"}, true, 1, Options{}},
      {{"-c0", "arc"}, false, 0, Options{}},
      {{"-mv0", "arc"}, true, 1, With([](Options& o) { o.verbose = o.null_separated = true; }), {"m", "-mv0"}},
      {{"--json", "arc"}, false, 0, Options{}},  // l's alone
  };
  for (const SwitchCase& c : cases) {
    Options options;
    const SwitchScan scan = ParseAddSwitches(c.arguments, options);
    ExpectScan(scan, options, c);
  }
}

TEST(Options, ExtractSwitchesAcceptOnlyV) {
  const SwitchCase cases[] = {
      {{"-v", "arc", "out"}, true, 1, With([](Options& o) { o.verbose = true; })},
      {{"-V", "-vv", "arc"}, true, 2, With([](Options& o) { o.verbose = true; })},
      {{"arc", "-v"}, true, 0, Options{}},
      {{"-vi*.C", "arc"}, true, 1, With([](Options& o) { o.verbose = true; o.include_patterns = {"*.C"}; })},  // the pattern takes the rest
      {{"-r", "arc"}, false, 0, Options{}},
      {{"-m1", "arc"}, false, 0, Options{}},
      {{"-", "arc"}, true, 0, Options{}},  // standard input, an operand
      {{"-v", "-vr", "arc"}, false, 1, Options{}},
      {{"-i@pats", "-isrc/*", "-0", "arc"}, true, 3,
       With([](Options& o) { o.include_patterns = {"@pats", "src/*"}; o.null_separated = true; })},
      {{"-x@-", "-XTMP/", "arc"}, true, 2, With([](Options& o) { o.exclude_patterns = {"@-", "TMP/"}; })},
      {{"-x", "arc"}, false, 0, Options{}},
      {{"--json", "arc"}, false, 0, Options{}},
  };
  for (const SwitchCase& c : cases) {
    Options options;
    const SwitchScan scan = ParseExtractSwitches(c.arguments, options);
    ExpectScan(scan, options, c);
  }
}

// l has the letters of x and t but i, which selects by path there, and
// --json.
TEST(Options, ListSwitchesHaveNoI) {
  const SwitchCase cases[] = {
      {{"-v", "arc", "*.c"}, true, 1, With([](Options& o) { o.verbose = true; })},
      {{"-j2", "-V", "arc"}, true, 2, With([](Options& o) { o.verbose = true; })},
      {{"-isrc/*", "arc"}, false, 0, Options{}},
      {{"-v", "-vi*.C", "arc"}, false, 1, Options{}},
      {{"-r", "arc"}, false, 0, Options{}},
      {{"--json", "-v", "arc"}, true, 2, With([](Options& o) { o.json = o.verbose = true; })},
      {{"-0x@skip", "-x*.o", "arc"}, true, 2,
       With([](Options& o) { o.null_separated = true; o.exclude_patterns = {"@skip", "*.o"}; })},
      {{"--JSON", "arc"}, false, 0, Options{}},
      {{"--json=1", "arc"}, false, 0, Options{}},
      {{"-i@list", "arc"}, false, 0, Options{}},
      {{"arc", "--json"}, true, 0, Options{}},  // after the archive name: a pattern
  };
  for (const SwitchCase& c : cases) {
    Options options;
    const SwitchScan scan = ParseListSwitches(c.arguments, options);
    ExpectScan(scan, options, c);
  }
}

struct JobsCase {
  std::vector<std::string> arguments;
  bool known;
  unsigned jobs;
  bool verbose;
  std::vector<std::string> ignored = {};
};

TEST(Options, JobsSwitch) {
  const JobsCase cases[] = {
      {{"-j1", "arc"}, true, 1, false},
      {{"-j8", "arc"}, true, 8, false},
      {{"-J64", "arc"}, true, 64, false},
      {{"-j08", "arc"}, true, 8, false},
      {{"-j12x", "arc"}, true, 12, false, {"x", "-j12x"}},  // the rest of the argument is ignored, in words
      {{"-vj3", "arc"}, true, 3, true},
      {{"-j2", "-j5", "arc"}, true, 5, false},
      {{"-jv", "arc"}, true, 0, true, {"j", "-jv"}},  // no digit: the next character is a letter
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
      EXPECT_EQ(IgnoredOf(scan), c.ignored) << label;
      EXPECT_EQ(options.verbose, c.verbose) << label;
    }
  }
}

}  // namespace
}  // namespace tessarca::test

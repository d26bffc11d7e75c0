// The switch scans of a, of x and t, and of l over arguments made of the
// fuzzer's bytes (split at each NUL). Whatever they hold, a scan ends: it
// stops at the first argument that is no switch or holds an unknown
// letter, which it names; every piece it calls ignored is non-empty and
// lies in its argument; the values it sets stay in their ranges; every
// pattern or list of -i and -x names something (and a takes lists only,
// l no -i, and only l --json); and an
// argument reads as a switch after the archive name exactly when a scan of
// it alone takes it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"
#include "codec/coding_parameters.h"
#include "common/ordered_work.h"

using namespace tessarca;

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "switches: %s\n", what);
  std::abort();
}

void Check(const std::vector<std::string>& arguments, SwitchScan (*scan_of)(const std::vector<std::string>&, Options&),
           bool (*reads_as_switch)(const std::string&)) {
  Options options;
  const SwitchScan scan = scan_of(arguments, options);
  if (scan.operands_begin > arguments.size()) Fail("the scan ran past the arguments");
  for (std::size_t i = 0; i < scan.operands_begin; ++i) {
    if (arguments[i].empty() || arguments[i][0] != '-') Fail("a switch that does not begin with -");
  }
  if (scan.known) {
    if (!scan.unknown.empty()) Fail("an unknown switch named in a known scan");
    // "-" alone is standard input or output, an operand.
    if (scan.operands_begin < arguments.size() && arguments[scan.operands_begin].starts_with('-') &&
        arguments[scan.operands_begin] != "-") {
      Fail("the scan stopped at a switch");
    }
  } else if (scan.operands_begin >= arguments.size() || scan.unknown != arguments[scan.operands_begin]) {
    Fail("the unknown switch is not the argument the scan stopped at");
  }
  for (const IgnoredText& ignored : scan.ignored) {
    if (ignored.text.empty() || ignored.argument.find(ignored.text) == std::string::npos) {
      Fail("an ignored piece that is not in its argument");
    }
  }
  if (options.method > 1 || (options.deep_parse && options.method != 1)) Fail("a method out of range");
  if (options.match_key_bits < 2 || options.match_key_bits > 8) Fail("match keys out of range");
  if (options.buffer_size < kSmallestBufferSize || options.buffer_size > (kSmallestBufferSize << 7)) {
    Fail("a block size out of range");
  }
  if (options.jobs > kMostJobs) Fail("threads out of range");
  for (const auto* texts : {&options.include_patterns, &options.exclude_patterns}) {
    for (const std::string& text : *texts) {
      if (text.empty() || text == "@") Fail("a pattern or list that names nothing");
    }
  }
  if (scan_of == ParseAddSwitches) {
    for (const std::string& text : options.include_patterns) {
      if (text.front() != '@') Fail("a pattern of -i for a, which takes lists only");
    }
  }
  if (scan_of == ParseListSwitches && !options.include_patterns.empty()) Fail("-i taken by l");
  if (scan_of != ParseListSwitches && options.json) Fail("--json taken by a command other than l");
  for (const std::string& argument : arguments) {
    Options alone_options;
    const SwitchScan alone = scan_of({argument}, alone_options);
    const bool taken = alone.known && alone.operands_begin == 1;
    if (reads_as_switch(argument) != taken) Fail("a late switch judged otherwise than a scan of it");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size && arguments.size() < 16; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  Check(arguments, ParseAddSwitches, ReadsAsAddSwitch);
  Check(arguments, ParseExtractSwitches, ReadsAsExtractSwitch);
  Check(arguments, ParseListSwitches, ReadsAsListSwitch);
  Check(arguments, ParseDeleteSwitches, ReadsAsDeleteSwitch);
  return 0;
}

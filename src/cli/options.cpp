#include "cli/options.h"

#include <string_view>

#include "common/ordered_work.h"
#include "common/paths.h"

namespace tessarca {
namespace {

// Applies the digit after m, c or b. False when it is no digit in range.
bool ApplyValueSwitch(char letter, char digit, Options& options) {
  if (digit < '0' || digit > '9') return false;
  const int value = digit - '0';
  switch (letter) {
    case 'm':
      if (value > 2) return false;
      options.method = value == 0 ? 0 : 1;
      options.deep_parse = value == 2;
      return true;
    case 'c':
      if (value < 1 || value > 7) return false;
      options.match_key_bits = static_cast<std::uint8_t>(value + 1);
      return true;
    case 'b':
      if (value < 1 || value > 8) return false;
      options.buffer_size = kSmallestBufferSize << (value - 1);
      return true;
  }
  return false;
}

// Applies the digits that start `digits` to -j. False when there is no digit
// or the number is outside 1..64.
bool ApplyJobs(std::string_view digits, Options& options) {
  unsigned value = 0;
  std::size_t i = 0;
  while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9') {
    value = value * 10 + static_cast<unsigned>(digits[i] - '0');
    if (value > kMostJobs) return false;
    ++i;
  }
  if (i == 0 || value == 0) return false;
  options.jobs = value;
  return true;
}

// Reads one switch argument (the text after its "-"). False on an unknown
// letter.
bool ParseSwitchArgument(const std::string& typed, bool add_switches, Options& options) {
  if (typed.size() < 2) return false;  // "-" alone names no switch
  // Letters count in either case; lowering leaves the digits as they are.
  std::string argument = typed;
  LowercaseAscii(argument);
  std::size_t i = 1;
  while (i < argument.size()) {
    const char letter = argument[i];
    if (letter == 'v') {
      options.verbose = true;
    } else if (add_switches && letter == 'r') {
      options.recurse = true;
    } else if (add_switches && letter == 's') {
      options.solid = true;
    } else if (add_switches && letter == 'p') {
      options.plain = true;
    } else if (add_switches && letter == 'l') {
      options.keep_links = true;
    } else if (add_switches && (letter == 'm' || letter == 'c' || letter == 'b')) {
      if (i + 1 == argument.size()) return false;  // the value is missing
      if (ApplyValueSwitch(letter, argument[i + 1], options)) return true;  // rest ignored
      // Not a value: the character after the letter is read as a letter itself.
    } else if (!add_switches && letter == 'i') {
      if (i + 1 == argument.size()) return false;  // an empty pattern names nothing
      options.include_patterns.push_back(typed.substr(i + 1));  // not lowered
      return true;
    } else if (letter == 'j') {
      if (i + 1 == argument.size()) return false;
      const char first = argument[i + 1];
      if (first >= '0' && first <= '9') return ApplyJobs(std::string_view(argument).substr(i + 1), options);
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

SwitchScan ScanSwitches(const std::vector<std::string>& arguments, bool add_switches, Options& options) {
  SwitchScan scan;
  while (scan.operands_begin < arguments.size()) {
    const std::string& argument = arguments[scan.operands_begin];
    // "-" alone is standard input or output, never a switch.
    if (argument.empty() || argument.front() != '-' || argument == "-") break;
    if (!ParseSwitchArgument(argument, add_switches, options)) {
      scan.known = false;
      return scan;
    }
    ++scan.operands_begin;
  }
  return scan;
}

bool ReadsAsSwitch(const std::string& argument, bool add_switches) {
  Options ignored;
  return !argument.empty() && argument.front() == '-' && ParseSwitchArgument(argument, add_switches, ignored);
}

}  // namespace

SwitchScan ParseAddSwitches(const std::vector<std::string>& arguments, Options& options) {
  return ScanSwitches(arguments, true, options);
}

SwitchScan ParseExtractSwitches(const std::vector<std::string>& arguments, Options& options) {
  return ScanSwitches(arguments, false, options);
}

bool ReadsAsAddSwitch(const std::string& argument) { return ReadsAsSwitch(argument, true); }

bool ReadsAsExtractSwitch(const std::string& argument) { return ReadsAsSwitch(argument, false); }

}  // namespace tessarca

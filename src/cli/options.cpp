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

// Applies `digits`, a run of digits, to -j. False when the number is outside
// 1..64.
bool ApplyJobs(std::string_view digits, Options& options) {
  unsigned value = 0;
  for (const char digit : digits) {
    value = value * 10 + static_cast<unsigned>(digit - '0');
    if (value > kMostJobs) return false;  // before a long run can overflow
  }
  if (value == 0) return false;
  options.jobs = value;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

enum class SwitchSet { kAdd, kExtract, kList, kDelete };

// Reads one switch argument (the text after its "-"). False on an unknown
// letter. Every piece of it that no switch takes is added to `ignored`;
// pieces next to each other are one ("-mcr" ignores "mc").
bool ParseSwitchArgument(const std::string& typed, SwitchSet set, Options& options,
                         std::vector<IgnoredText>& ignored) {
  if (typed.size() < 2) return false;  // "-" alone names no switch
  if (typed == "--json") {
    if (set != SwitchSet::kList) return false;
    options.json = true;
    return true;
  }
  // Letters count in either case; lowering leaves the digits as they are.
  std::string argument = typed;
  LowercaseAscii(argument);
  const bool add_switches = set == SwitchSet::kAdd;
  std::size_t ignored_end = 0;  // where the last piece ignored here ends; 0: none yet
  const auto ignore = [&](std::size_t from, std::size_t count) {
    if (ignored_end != 0 && ignored_end == from) {
      ignored.back().text += typed.substr(from, count);
    } else {
      ignored.push_back(IgnoredText{typed.substr(from, count), typed});
    }
    ignored_end = from + count;
  };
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
    } else if (add_switches && letter == 'u') {
      options.update = true;
    } else if (set != SwitchSet::kDelete && letter == '0') {
      options.null_separated = true;
    } else if ((add_switches && (letter == 'm' || letter == 'c' || letter == 'b')) ||
               (set == SwitchSet::kDelete && letter == 'm')) {
      if (i + 1 == argument.size()) return false;  // the value is missing
      if (ApplyValueSwitch(letter, argument[i + 1], options)) {
        // The value ends the argument.
        if (i + 2 < argument.size()) ignore(i + 2, argument.size() - (i + 2));
        return true;
      }
      // A digit out of range is a wrong value, never the letter 0.
      if (IsDigit(argument[i + 1])) return false;
      // Not a value: the letter takes nothing, and the character after it
      // is read as a letter itself.
      ignore(i, 1);
    } else if (set != SwitchSet::kDelete && (letter == 'x' || (letter == 'i' && set != SwitchSet::kList))) {
      // The rest of the argument, not lowered: a pattern, or "@" and a list.
      const std::string rest = typed.substr(i + 1);
      if (rest.empty() || rest == "@") return false;  // names nothing
      // a adds the paths of lists; its patterns are its operands.
      if (letter == 'i' && add_switches && rest.front() != '@') return false;
      (letter == 'x' ? options.exclude_patterns : options.include_patterns).push_back(rest);
      return true;
    } else if (letter == 'j') {
      if (i + 1 == argument.size()) return false;
      if (IsDigit(argument[i + 1])) {
        std::size_t end = i + 1;
        while (end < argument.size() && IsDigit(argument[end])) ++end;
        if (!ApplyJobs(std::string_view(argument).substr(i + 1, end - (i + 1)), options)) return false;
        if (end < argument.size()) ignore(end, argument.size() - end);
        return true;
      }
      ignore(i, 1);
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

SwitchScan ScanSwitches(const std::vector<std::string>& arguments, SwitchSet set, Options& options) {
  SwitchScan scan;
  while (scan.operands_begin < arguments.size()) {
    const std::string& argument = arguments[scan.operands_begin];
    // "-" alone is standard input or output, never a switch.
    if (argument.empty() || argument.front() != '-' || argument == "-") break;
    if (!ParseSwitchArgument(argument, set, options, scan.ignored)) {
      scan.known = false;
      scan.unknown = argument;
      return scan;
    }
    ++scan.operands_begin;
  }
  return scan;
}

bool ReadsAsSwitch(const std::string& argument, SwitchSet set) {
  Options options;
  std::vector<IgnoredText> ignored;
  return !argument.empty() && argument.front() == '-' && ParseSwitchArgument(argument, set, options, ignored);
}

}  // namespace

SwitchScan ParseAddSwitches(const std::vector<std::string>& arguments, Options& options) {
  return ScanSwitches(arguments, SwitchSet::kAdd, options);
}

SwitchScan ParseExtractSwitches(const std::vector<std::string>& arguments, Options& options) {
  return ScanSwitches(arguments, SwitchSet::kExtract, options);
}

SwitchScan ParseDeleteSwitches(const std::vector<std::string>& arguments, Options& options) {
  return ScanSwitches(arguments, SwitchSet::kDelete, options);
}

SwitchScan ParseListSwitches(const std::vector<std::string>& arguments, Options& options) {
  return ScanSwitches(arguments, SwitchSet::kList, options);
}

bool ReadsAsAddSwitch(const std::string& argument) { return ReadsAsSwitch(argument, SwitchSet::kAdd); }

bool ReadsAsExtractSwitch(const std::string& argument) { return ReadsAsSwitch(argument, SwitchSet::kExtract); }

bool ReadsAsListSwitch(const std::string& argument) { return ReadsAsSwitch(argument, SwitchSet::kList); }

bool ReadsAsDeleteSwitch(const std::string& argument) { return ReadsAsSwitch(argument, SwitchSet::kDelete); }

}  // namespace tessarca

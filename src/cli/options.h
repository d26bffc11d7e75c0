#pragma once

// The settings of one run, filled from the command line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/coding_parameters.h"

namespace tessarca {

struct Options {
  std::uint32_t buffer_size = kDefaultBufferSize;  // block and window bytes: 4 MiB << (b - 1), -b1..-b8
  std::uint8_t match_key_bits = 4;       // -c1..-c7 store 2..8; match_keys = 1 << this
  std::uint16_t method = 0;              // -m0 stores 0, -m1 and -m2 store 1
  bool deep_parse = false;               // set by -m2, cleared by -m0 and -m1
  bool recurse = false;                  // -r: descend into sub-directories
  bool solid = false;                    // -s: one solid archive, written whole by this run
  bool verbose = false;                  // -v: one line per file (a and x)
  unsigned jobs = 0;                     // -j1..-j64: threads for a, x and t; 0: the CPUs the process may use
  bool plain = false;                    // -p: entries without checksums, time and permissions
  bool keep_links = false;               // -l: links, hard links and directories stored as they are
  bool update = false;                   // -u: files unchanged since their entries are not added again,
                                         // and the entries of changed ones are replaced
  // -i<text> and -x<text>, in order, as typed. A text that begins with "@"
  // names a list, read by the command (a pattern that begins with "@" can
  // only come from one): "@-" is standard input. For a, -i takes lists
  // alone, of paths; for x and t, of -i patterns.
  std::vector<std::string> include_patterns;
  std::vector<std::string> exclude_patterns;  // -x of a, x, t and l
  bool null_separated = false;           // -0: the lists' items end with NUL, not a line break
  bool json = false;                     // --json of l: one JSON object per entry
};

// Characters of a switch argument that no switch took.
struct IgnoredText {
  std::string text;      // as typed
  std::string argument;  // the whole switch argument, as typed
};

// How a switch scan ended.
struct SwitchScan {
  bool known = true;               // false: a switch letter outside the table
  std::string unknown;             // when not known: the argument that holds it, as typed
  std::size_t operands_begin = 0;  // index of the first argument that is not a switch
  std::vector<IgnoredText> ignored;  // every piece not taken, in the order met
};

// Scans the switches of `a` from the start of `arguments` (the arguments after
// the command): every leading argument that begins with "-" is a switch
// argument; the first one that does not, and "-" alone (standard input or
// output), ends the scan. Letters are folded to
// lower case. 0, l, p, r, s and v set their flag and the next letter of the
// same argument is read; m, c and b take the digit right after them (m 0..2,
// c 1..7, b 1..8) and end that argument, so that what follows the digit is
// ignored; a digit out of range is an unknown option, and when that
// character is no digit at all, the letter itself is ignored and the
// character is read as the next letter. j takes the run of digits right
// after it the same way (1..64; -j0 and -j65 are unknown options). An
// argument that ends in m, c, b or j is an unknown option. x takes the rest
// of its argument, exactly as typed (case kept), into `exclude_patterns`,
// and i the same into `include_patterns`, where for `a` it must be a list
// ("@" and a name); an x or i with nothing after it is an unknown option.
// Each piece ignored is one IgnoredText.
SwitchScan ParseAddSwitches(const std::vector<std::string>& arguments, Options& options);

// The same scan for `x` and `t`, where 0, v, j, i and x are the only
// letters: i takes the rest of its argument, a pattern or a list, into
// `include_patterns`.
SwitchScan ParseExtractSwitches(const std::vector<std::string>& arguments, Options& options);

// The scan for `d`: v, j, and m with its digit (m2 parses deeper where a
// solid archive is coded again).
SwitchScan ParseDeleteSwitches(const std::vector<std::string>& arguments, Options& options);

// The same scan for `l`, where 0, v, j and x are the only letters, and the
// whole argument "--json" sets `json`.
SwitchScan ParseListSwitches(const std::vector<std::string>& arguments, Options& options);

// True when `argument` would be read as a switch of `a` (or of `x` and `t`,
// or of `l`) had it come before the archive name: it begins with "-" and
// every letter in it is known.
bool ReadsAsAddSwitch(const std::string& argument);
bool ReadsAsExtractSwitch(const std::string& argument);
bool ReadsAsListSwitch(const std::string& argument);
bool ReadsAsDeleteSwitch(const std::string& argument);

}  // namespace tessarca

#pragma once

// Turning the operands of a command (the arguments after its switches) into
// what the add, extract and list stages work on. These builders print
// nothing; the command flows print the lines that go with them.

#include <string>
#include <string_view>
#include <vector>

namespace tessarca {

// What the add stage of `a` is given.
// The name of standard input or output where an archive or a destination
// goes (a file named "-" is reached as "./-").
inline constexpr std::string_view kStandardStream = "-";

struct AddRequest {
  std::string archive_path;           // resolved, doubled separators collapsed
  std::vector<std::string> patterns;  // file patterns in command-line order; the
                                      // pattern beginning with "-m" is still there
  bool store_paths = true;            // false: files are stored without their own
                                      // directory text
  std::string entry_dir;              // the directory text every file is stored
                                      // with when store_paths is false (empty, or
                                      // what the single-argument form left)
  bool single_argument = false;       // the single-argument form was used (its
                                      // notice line is printed)
  bool to_stream = false;             // the archive "-": a new one to standard output
};

// `operands` holds at least one argument: the archive and its file patterns,
// or, when it holds exactly one and the files come from no list
// (`from_lists` false), the single-argument form, which derives the
// archive and the one pattern from that argument: a folder gives an archive
// named after it in the current directory holding its contents; a text whose
// last component holds "." or "*" (a wildcard; "." and ".." themselves name
// folders) and whose directory exists gives an archive named after that
// directory; anything else names the archive itself and stores the whole
// current directory into it without directory texts. Only the argument as
// typed decides what it is, never the current directory's path. Asks the
// file system whether the derived directory exists.
AddRequest BuildAddRequest(const std::vector<std::string>& operands, const std::string& current_dir,
                           bool from_lists = false);

// The archive of `x` (separators collapsed) or `l` (used as resolved).
std::string BuildArchivePath(std::string_view argument, std::string_view current_dir, bool collapse);

// What one destination argument of `x` extracts, and where.
struct ExtractTarget {
  std::string dest_path;  // the destination directory; ends with a separator
  std::string wildcard;   // lower-cased, never empty
  bool typed_wildcard = false;  // the wildcard is the argument's last component
                                // ("*" of a folder destination otherwise)
};

// A destination whose last component (the text after its last separator, as
// typed) holds no "." or "*", or is exactly "." or "..", is a folder, and
// everything goes into it; otherwise that component is a wildcard over the
// directory before it.
ExtractTarget BuildExtractTarget(std::string_view argument, std::string_view current_dir);

// The destinations of `x` (or the single "*": everything into the current
// directory) and the patterns of `l` (or the single "*").
std::vector<std::string> ArgumentsOrStar(const std::vector<std::string>& operands, std::size_t first);

}  // namespace tessarca

#pragma once
// Lists of paths or patterns, as -i@<list> and -x@<list> name them: a file,
// or standard input for "-", read whole before the command starts.
//
// An item is a line, taken verbatim but for its line break (LF, or CR LF),
// so that a name from `find` may hold blanks, "*" or a CR of its own; with
// -0 an item ends with NUL instead (`find -print0`), and then it may hold
// line breaks too. Empty items name nothing and are passed over, so a last
// line may end with a break or not. A UTF-8 byte order mark before the first
// line (as Windows editors write one) is no part of it.

#include <string>
#include <string_view>
#include <vector>

namespace tessarca {

enum class ListProblem {
  kNone,
  kUnreadable,  // the list cannot be opened or read
  kNulInLines,  // a list of lines holds a NUL, which no name has: it is likely NUL-separated
  kUtf16,       // a list of lines begins with a UTF-16 byte order mark
};

struct ListItems {
  std::vector<std::string> items;  // in the order they stand; none when there is a problem
  ListProblem problem = ListProblem::kNone;
};

// The items of a list whose bytes are `bytes`.
ListItems SplitList(std::string_view bytes, bool null_separated);

// Reads the list `name` (a path as typed, or "-" for standard input) and
// splits it.
ListItems ReadList(const std::string& name, bool null_separated);

// The name of the list that an -i or -x text names ("@" and the name), or
// nothing when the text is a pattern.
std::string_view ListNameOf(std::string_view text);

}  // namespace tessarca

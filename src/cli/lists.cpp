/*
 * Turns the raw bytes of a list into its items. ReadList gathers a whole file or standard input in
 * memory and hands it to SplitList, which does the checking and splitting, so a list comes back
 * either split to its end or with a problem and no items.
 */
#include "cli/lists.h"

#include "cli/arguments.h"
#include "platform/platform.h"

namespace tessarca {

ListItems SplitList(std::string_view bytes, bool null_separated) {
  ListItems list;
  const char separator = null_separated ? '\0' : '\n';
  if (!null_separated) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
      list.problem = ListProblem::kUtf16;
      return list;
    }
    if (bytes.find('\0') != std::string_view::npos) {
      list.problem = ListProblem::kNulInLines;
      return list;
    }
    // Dropped for lines only: in a NUL-separated list these three bytes stay part of the first
    // item.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find(separator, start);
    // An item without a separator after it runs to the end, and a CR there is kept; start then
    // passes the size and ends the loop.
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view item = bytes.substr(start, end - start);
    // CR LF is one line break; a CR anywhere else belongs to the name.
    if (!null_separated && end < bytes.size() && item.ends_with('\r')) item.remove_suffix(1);
    if (!item.empty()) list.items.emplace_back(item);
    start = end + 1;
  }
  return list;
}

ListItems ReadList(const std::string& name, bool null_separated) {
  const bool standard_input = name == kStandardStream;
  FileHandle file = standard_input ? StandardInput() : OpenForReading(name);
  ListItems unreadable;
  unreadable.problem = ListProblem::kUnreadable;
  if (!IsOpen(file)) return unreadable;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::int64_t got = ReadBytes(file, buffer, sizeof buffer);
    // A failed read drops what was gathered, so half a list is never used.
    if (got < 0) {
      CloseFile(file);
      return unreadable;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  CloseFile(file);
  return SplitList(bytes, null_separated);
}

std::string_view ListNameOf(std::string_view text) {
  return text.starts_with('@') ? text.substr(1) : std::string_view();
}

}  // namespace tessarca

// How the bytes of a list become its items, over the fuzzer's bytes (the
// first one picks lines or NUL-separated items). The items are held against
// a reference that splits with std::getline: each item is one piece between
// separators, less the CR of a CR LF break in a list of lines, and no piece
// is lost but the empty ones. A list of lines with a NUL, or that begins as
// UTF-16, has no items but its problem.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/lists.h"

using namespace tessarca;

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "lists: %s\n", what);
  std::abort();
}

std::vector<std::string> ReferenceItems(std::string bytes, bool null_separated) {
  if (!null_separated && bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  // getline drops a separator at the very end, which tells nothing apart
  // from the text before it; one more marks where the last item ends.
  const bool ends_unbroken = bytes.empty() || bytes.back() != (null_separated ? '\0' : '\n');
  std::istringstream in(bytes);
  std::vector<std::string> items;
  std::string piece;
  std::vector<std::string> pieces;
  while (std::getline(in, piece, null_separated ? '\0' : '\n')) pieces.push_back(piece);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string item = pieces[i];
    const bool broken = i + 1 < pieces.size() || !ends_unbroken;
    if (!null_separated && broken && !item.empty() && item.back() == '\r') item.pop_back();
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool null_separated = (data[0] & 1) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ListItems list = SplitList(bytes, null_separated);
  if (!null_separated && (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)) {
    if (list.problem != ListProblem::kUtf16 || !list.items.empty()) Fail("UTF-16 not named");
    return 0;
  }
  if (!null_separated && bytes.find('\0') != std::string::npos) {
    if (list.problem != ListProblem::kNulInLines || !list.items.empty()) Fail("a NUL in lines not named");
    return 0;
  }
  if (list.problem != ListProblem::kNone) Fail("a problem where there is none");
  for (const std::string& item : list.items) {
    if (item.empty()) Fail("an empty item");
    if (item.find(null_separated ? '\0' : '\n') != std::string::npos) Fail("a separator inside an item");
  }
  if (list.items != ReferenceItems(bytes, null_separated)) Fail("items other than the reference's");
  return 0;
}

// Exclusions over the fuzzer's bytes: an exclusion pattern (as a list may
// hold one) and a stored path, split at the first NUL, the first byte
// picking case folding and whether the path is a directory's. Excludes is
// held against a reference that asks PatternMatches of the path and of
// each directory above it, cut from the path at its separators, one by
// one; a pattern of directories must never see a file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/selection.h"

using namespace tessarca;

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "exclusions: %s\n", what);
  std::abort();
}

bool Separator(char c) { return c == '/' || c == '\\'; }

bool ReferenceExcludes(const std::string& typed, const std::string& path, bool fold_case, bool directory) {
  std::string text = typed;
  const bool directories_only = !text.empty() && Separator(text.back());
  while (!text.empty() && Separator(text.back())) text.pop_back();
  const EntryPattern pattern = MakeEntryPattern(text, fold_case);
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && !Separator(path[at])) continue;
    const std::string prefix = path.substr(0, at);
    const bool below = at < path.size();
    // A prefix that ends in a separator (a run of them) or is empty names
    // no directory of its own.
    if (!prefix.empty() && !Separator(prefix.back()) && (!directories_only || below || directory) &&
        PatternMatches(pattern, prefix)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool fold_case = (data[0] & 1) != 0;
  const bool directory = (data[0] & 2) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = bytes.find('\0');
  if (split == std::string::npos) return 0;
  const std::string typed = bytes.substr(0, split);
  const std::string path = bytes.substr(split + 1);
  const std::vector<EntryPattern> exclusions = {MakeExclusion(typed, fold_case)};
  const bool excludes = Excludes(exclusions, path, directory);
  if (excludes != ReferenceExcludes(typed, path, fold_case, directory)) Fail("other than the reference");
  if (!directory && exclusions[0].directories_only && !path.empty() && !Separator(path.back()) &&
      path.find_first_of("/\\") == std::string::npos && excludes) {
    Fail("a pattern of directories took a file");
  }
  return 0;
}

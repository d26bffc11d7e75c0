/*
 * Turns typed arguments into patterns and decides by them which stored paths a command takes.
 * Making a pattern does the work that depends on its text alone, so a match has only the stored
 * path to prepare in the same form. An entry must pass the names, then the paths, then the
 * exclusions. Selects only answers, while TakeEntry also sets the matched flags in the caller's
 * Selection, which UnmatchedPatterns reads, so that one is of use only after the walk.
 */
#include "archive/selection.h"

#include "archive/archive_walk.h"
#include "common/paths.h"
#include "common/wildcard.h"
#include "platform/platform.h"

namespace tessarca {
namespace {

// Every separator as "/", and each run of them as one.
std::string NormalisedPath(std::string_view path, bool fold_case) {
  std::string text;
  text.reserve(path.size());
  for (const char c : path) {
    if (IsSeparator(c)) {
      // Looking at the output rather than the input makes a run one separator: "a//b/" becomes
      // "a/b/". A leading or final separator stays, as one.
      if (text.empty() || text.back() != '/') text += '/';
    } else {
      text += c;
    }
  }
  if (fold_case) LowercaseAscii(text);
  return text;
}

bool AnyMatches(const std::vector<EntryPattern>& patterns, std::string_view stored_path) {
  for (const EntryPattern& pattern : patterns) {
    if (PatternMatches(pattern, stored_path)) return true;
  }
  return false;
}

// Goes on after a match, since several patterns may match one path and each needs its own flag.
void MarkMatches(std::vector<EntryPattern>& patterns, std::string_view stored_path) {
  for (EntryPattern& pattern : patterns) {
    if (!pattern.matched && PatternMatches(pattern, stored_path)) pattern.matched = true;
  }
}

// True when `pattern` matches `path` (normalised as its own text is) or a
// directory above it: each prefix that ends before a separator is one.
bool ExcludedBy(const EntryPattern& pattern, std::string_view path, bool directory) {
  std::size_t start = 0;  // of the component that ends at `at`
  // Runs one past the last character so that the final component is tried too. For
  // "src/build/x.o", a name pattern "build" fails on "src" at 3 and matches at 9, where `start` is
  // 4; a whole-path pattern is tried on "src", "src/build" and the full path.
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const bool below = at < path.size();  // a separator follows: a directory above the path
    // An empty component, as before a leading "/", is passed over. A prefix with a separator after
    // it is a directory whatever the entry's own kind.
    if (at > start && (!pattern.directories_only || below || directory)) {
      const std::string_view matched = pattern.whole_path ? path.substr(0, at) : path.substr(start, at - start);
      if (MatchWildcard(pattern.text, matched)) return true;
    }
    start = at + 1;
  }
  return false;
}

bool SelectedByPatterns(const Selection& selection, std::string_view stored_path) {
  if (!selection.names.empty() && !AnyMatches(selection.names, stored_path)) return false;
  return selection.paths.empty() || AnyMatches(selection.paths, stored_path);
}

EntryPattern MakePattern(std::string_view typed, bool whole_path, bool fold_case, bool required) {
  EntryPattern pattern;
  pattern.typed = std::string(typed);
  pattern.whole_path = whole_path;
  // Case is left alone here because the next step folds both kinds of text.
  pattern.text = pattern.whole_path ? NormalisedPath(typed, false) : std::string(typed);
  if (fold_case) LowercaseAscii(pattern.text);
  pattern.fold_case = fold_case;
  pattern.required = required;
  return pattern;
}

}  // namespace

EntryPattern MakeEntryPattern(std::string_view typed, bool fold_case, bool required) {
  return MakePattern(typed, typed.find_first_of("\\/") != std::string_view::npos, fold_case, required);
}

EntryPattern MakePathPattern(std::string_view typed, bool fold_case) { return MakePattern(typed, true, fold_case, true); }

bool PatternMatches(const EntryPattern& pattern, std::string_view stored_path) {
  if (pattern.whole_path) return MatchWildcard(pattern.text, NormalisedPath(stored_path, pattern.fold_case));
  std::string name = NamePart(stored_path);
  if (pattern.fold_case) LowercaseAscii(name);
  return MatchWildcard(pattern.text, name);
}

EntryPattern MakeExclusion(std::string_view typed, bool fold_case) {
  std::string_view text = typed;
  while (!text.empty() && IsSeparator(text.back())) text.remove_suffix(1);
  // The final separators must be gone by now: ".git/" would otherwise count as a whole-path
  // pattern and miss "a/.git".
  EntryPattern pattern = MakeEntryPattern(text, fold_case, false);
  pattern.typed = std::string(typed);
  pattern.directories_only = text.size() != typed.size();
  return pattern;
}

bool Excludes(const std::vector<EntryPattern>& exclusions, std::string_view path, bool directory) {
  if (exclusions.empty()) return false;
  // The path as each kind of pattern compares it, made once.
  std::string normalised[2];
  // One slot for exact case and one for folded, each filled when a pattern first needs it.
  bool made[2] = {false, false};
  for (const EntryPattern& pattern : exclusions) {
    const int fold = pattern.fold_case ? 1 : 0;
    if (!made[fold]) {
      normalised[fold] = NormalisedPath(path, pattern.fold_case);
      made[fold] = true;
    }
    if (ExcludedBy(pattern, normalised[fold], directory)) return true;
  }
  return false;
}

bool Selects(const Selection& selection, std::string_view stored_path, EntryKind kind) {
  return SelectedByPatterns(selection, stored_path) &&
         !Excludes(selection.excluded, stored_path, kind == EntryKind::kDirectory);
}

bool TakeEntry(Selection& selection, std::string_view stored_path, EntryKind kind) {
  if (!SelectedByPatterns(selection, stored_path)) return false;
  // Marked only once names and paths both accept the entry, and before the exclusions are asked,
  // so an excluded entry still counts as a match.
  MarkMatches(selection.names, stored_path);
  MarkMatches(selection.paths, stored_path);
  return !Excludes(selection.excluded, stored_path, kind == EntryKind::kDirectory);
}

bool Selects(const Selection& selection, const EntryHeader& header) {
  return Selects(selection, SelectedPath(header), KindOf(header));
}

bool TakeEntry(Selection& selection, const EntryHeader& header) {
  return TakeEntry(selection, SelectedPath(header), KindOf(header));
}

std::vector<std::string> UnmatchedPatterns(const std::vector<EntryPattern>& patterns) {
  std::vector<std::string> unmatched;
  for (const EntryPattern& pattern : patterns) {
    if (pattern.required && !pattern.matched) unmatched.push_back(pattern.typed);
  }
  return unmatched;
}

}  // namespace tessarca

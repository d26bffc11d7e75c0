/*
 * Decides by wildcard which stored paths a selection takes. A pattern's text is prepared once,
 * when it is built, while PatternMatches prepares the stored path on each call, so both sides must
 * go through the same steps. Selects only asks; TakeEntry also records the hit, so
 * UnmatchedPatterns is meaningful only after the walk has gone through TakeEntry.
 */
#include "archive/selection.h"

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
      // A leading run is kept as one separator: "\\//a\b" gives "/a/b", not "a/b".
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

// Does not stop at the first hit as AnyMatches does: "a.txt" marks both "*.txt" and "a*", so
// neither is reported later.
void MarkMatches(std::vector<EntryPattern>& patterns, std::string_view stored_path) {
  for (EntryPattern& pattern : patterns) {
    if (!pattern.matched && PatternMatches(pattern, stored_path)) pattern.matched = true;
  }
}

EntryPattern MakePattern(std::string_view typed, bool whole_path, bool fold_case, bool required) {
  EntryPattern pattern;
  pattern.typed = std::string(typed);
  pattern.whole_path = whole_path;
  // MakeEntryPattern gets here with whole_path false only when there is no separator to normalise.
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

bool Selects(const Selection& selection, std::string_view stored_path) {
  if (!selection.names.empty() && !AnyMatches(selection.names, stored_path)) return false;
  return selection.paths.empty() || AnyMatches(selection.paths, stored_path);
}

bool TakeEntry(Selection& selection, std::string_view stored_path) {
  // Both lists must agree before anything is marked: a path that fits `names` but is refused by
  // `paths` leaves its name pattern unmatched.
  if (!Selects(selection, stored_path)) return false;
  MarkMatches(selection.names, stored_path);
  MarkMatches(selection.paths, stored_path);
  return true;
}

std::vector<std::string> UnmatchedPatterns(const std::vector<EntryPattern>& patterns) {
  std::vector<std::string> unmatched;
  for (const EntryPattern& pattern : patterns) {
    // A pattern given twice is listed twice.
    if (pattern.required && !pattern.matched) unmatched.push_back(pattern.typed);
  }
  return unmatched;
}

}  // namespace tessarca

#pragma once
// Which entries a command takes, and which of the patterns it was given took
// any, so that a pattern that selects nothing can be reported by its caller.
//
// A pattern without a separator is matched against an entry's file name
// (the text after the last separator of its stored path); a pattern with one
// is matched against the whole stored path (`dir` followed by `name`), where
// "*" runs across separators too. In both texts "\" and "/" count alike and
// a run of separators counts as one. Case counts unless the selection folds
// it, and then both sides are lower-cased ("A".."Z" only).

#include <string>
#include <string_view>
#include <vector>

namespace tessarca {

struct EntryPattern {
  std::string typed;        // the argument as the user typed it, for messages
  std::string text;         // what is matched: normalised, lower-cased when folding
  bool whole_path = false;  // matched against the stored path, not the file name
  bool fold_case = false;   // both sides lower-cased
  bool required = true;     // the user asked for it, so matching nothing is a failure
                            // (false for the "*" a command uses when given none)
  bool matched = false;     // some entry was taken through it
};

// `typed` as a pattern, matched by the whole path when it has a separator;
// `fold_case` lower-cases it.
EntryPattern MakeEntryPattern(std::string_view typed, bool fold_case, bool required = true);

// `typed` as a pattern over the whole stored path, separator or not.
EntryPattern MakePathPattern(std::string_view typed, bool fold_case);

// What a walk selects: an entry whose path matches one of `names` (every
// entry when there is none) and, when there are any, one of `paths` too.
struct Selection {
  std::vector<EntryPattern> names;
  std::vector<EntryPattern> paths;
};

// True when the pattern matches the stored path.
bool PatternMatches(const EntryPattern& pattern, std::string_view stored_path);

// True when the selection takes the entry stored as `stored_path`.
bool Selects(const Selection& selection, std::string_view stored_path);

// As Selects, and when the entry is taken, marks every pattern that matches
// it as matched.
bool TakeEntry(Selection& selection, std::string_view stored_path);

// The typed texts of the required patterns that took nothing, in order.
std::vector<std::string> UnmatchedPatterns(const std::vector<EntryPattern>& patterns);

}  // namespace tessarca

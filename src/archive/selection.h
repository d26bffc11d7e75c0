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
//
// Exclusions (-x) win over every selection. One excludes a path when it
// matches the path itself or one of the directories above it in the path,
// by the same rules, so that excluding a directory excludes all that is
// stored below it, as the walk of an add never enters it; one typed with a
// final separator ("-x.git/") matches directories alone. An exclusion never
// makes a pattern fail: a pattern that matched an entry has matched, also
// when an exclusion then took the entry out, as the user asked.

#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_header.h"

namespace tessarca {

struct EntryPattern {
  std::string typed;        // the argument as the user typed it, for messages
  std::string text;         // what is matched: normalised, lower-cased when folding
  bool whole_path = false;  // matched against the stored path, not the file name
  bool fold_case = false;   // both sides lower-cased
  bool required = true;     // the user asked for it, so matching nothing is a failure
                            // (false for the "*" a command uses when given none)
  bool matched = false;     // some entry was taken through it
  bool directories_only = false;  // an exclusion typed with a final separator
};

// `typed` as a pattern, matched by the whole path when it has a separator;
// `fold_case` lower-cases it.
EntryPattern MakeEntryPattern(std::string_view typed, bool fold_case, bool required = true);

// `typed` as a pattern over the whole stored path, separator or not.
EntryPattern MakePathPattern(std::string_view typed, bool fold_case);

// `typed` as an exclusion: as MakeEntryPattern, except that final
// separators are no part of what it matches and make it match directories
// alone.
EntryPattern MakeExclusion(std::string_view typed, bool fold_case);

// What a walk selects: an entry whose path matches one of `names` (every
// entry when there is none) and, when there are any, one of `paths` too,
// unless one of `excluded` excludes it.
struct Selection {
  std::vector<EntryPattern> names;
  std::vector<EntryPattern> paths;
  std::vector<EntryPattern> excluded;
};

// True when the pattern matches the stored path.
bool PatternMatches(const EntryPattern& pattern, std::string_view stored_path);

// True when one of `exclusions` excludes `path` (a directory's, without its
// final separator, when `directory`), as the comment above says.
bool Excludes(const std::vector<EntryPattern>& exclusions, std::string_view path, bool directory);

// True when the selection takes the entry of `kind` stored as `stored_path`
// (a directory's without its final separator).
bool Selects(const Selection& selection, std::string_view stored_path, EntryKind kind = EntryKind::kFile);

// As Selects, and when the names and paths take the entry, marks every one
// of them that matches it as matched, excluded or not.
bool TakeEntry(Selection& selection, std::string_view stored_path, EntryKind kind = EntryKind::kFile);

// The same for the entry that `header` heads, by its path as selection
// sees it (SelectedPath) and its kind.
bool Selects(const Selection& selection, const EntryHeader& header);
bool TakeEntry(Selection& selection, const EntryHeader& header);

// The typed texts of the required patterns that took nothing, in order.
std::vector<std::string> UnmatchedPatterns(const std::vector<EntryPattern>& patterns);

}  // namespace tessarca

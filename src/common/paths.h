#pragma once

// Shared helpers (src/common/): path texts, wildcards and the ordered work
// pool, used by every layer above; they use src/platform/ only.
//
// Path texts as the front end and the archive container handle them.
//
// Paths are plain byte strings; "\" and "/" are both separators wherever a
// path is taken apart, and the platform's separator (kPathSeparator) is the
// one written when two paths are joined. Nothing is normalised beyond what
// each operation says. Working paths are std::string and may be longer than
// the archive format's 259-byte texts; that limit is enforced where texts are
// stored.

#include <string>
#include <string_view>

namespace tessarca {

// The argument unchanged when it is absolute; otherwise `current_dir`, the
// platform separator and the argument.
std::string ResolveArgument(std::string_view argument, std::string_view current_dir);

// True when the text contains "." or "*" anywhere.
bool HasDotOrStar(std::string_view text);

// The text up to and including its last separator; empty when there is none.
std::string DirPart(std::string_view path);

// The text after the last separator; the whole text when there is none.
std::string NamePart(std::string_view path);

// As NamePart, but one platform separator at the very end is ignored first,
// so "/work/docs/" names the folder "docs".
std::string LastComponent(std::string_view path);

// Drops every separator that is directly followed by another one, so each run
// of separators keeps only its last character ("a\/b" becomes "a/b").
void CollapseSeparators(std::string& path);

// Turns "A".."Z" into "a".."z" in place; every other byte stays.
void LowercaseAscii(std::string& text);

// True when `relative` (a path below a destination, "\" and "/" both
// separators) stays inside it once "." and ".." are resolved.
bool StaysInside(std::string_view relative);

// True when the path names an existing directory; false for a missing path, a
// file, an empty path, and when the system query fails.
bool IsDirectory(const std::string& path);

// One file pattern taken apart for the collector: the directory to list and
// the wildcard its entry names must match.
struct PatternParts {
  std::string directory;     // "/" separators; empty for the current directory
  std::string name_pattern;  // never empty ("*" when the pattern names none)
};

// Splits a file pattern of `a`. The drive forms ("C:", "C:x", "C:/x") apply
// only where `drive_letters` is set; elsewhere ":" is part of a name.
PatternParts SplitPattern(std::string_view text, bool drive_letters);
PatternParts SplitPattern(std::string_view text);  // with the platform's rule

}  // namespace tessarca

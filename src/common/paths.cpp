/*
 * Joins path texts and takes them apart by scanning bytes, without shared state; of these
 * functions only IsDirectory queries what exists on disk. DirPart and NamePart cut at the same
 * separator, so their results put together give the path back. SplitPattern works on a copy with
 * forward slashes and sorts drive forms from plain ones before cutting.
 */
#include "common/paths.h"

#include <algorithm>

#include "platform/platform.h"

namespace tessarca {
namespace {

// Index of the last separator, or npos.
std::size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

}  // namespace

std::string ResolveArgument(std::string_view argument, std::string_view current_dir) {
  if (IsAbsolutePath(argument)) return std::string(argument);
  std::string result(current_dir);
  result += kPathSeparator;
  result += argument;
  return result;
}

bool HasDotOrStar(std::string_view text) { return text.find_first_of(".*") != std::string_view::npos; }

std::string DirPart(std::string_view path) {
  const std::size_t last = LastSeparator(path);
  if (last == std::string_view::npos) return std::string();
  return std::string(path.substr(0, last + 1));
}

std::string NamePart(std::string_view path) {
  const std::size_t last = LastSeparator(path);
  if (last == std::string_view::npos) return std::string(path);
  return std::string(path.substr(last + 1));
}

std::string LastComponent(std::string_view path) {
  // Only one separator goes: with "/" as the platform's, "docs/" gives "docs", but "docs//" still
  // ends in a separator and gives an empty name.
  if (!path.empty() && path.back() == kPathSeparator) path.remove_suffix(1);
  return NamePart(path);
}

void CollapseSeparators(std::string& path) {
  // `kept` never runs ahead of `i`, so writing in place cannot overwrite a byte that is still to
  // be read.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool doubled = i + 1 < path.size() && IsSeparator(path[i]) && IsSeparator(path[i + 1]);
    if (!doubled) path[kept++] = path[i];
  }
  path.resize(kept);
}

void LowercaseAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

bool IsDirectory(const std::string& path) { return !path.empty() && HasDirectoryAttribute(path); }

// Single "*" texts are written with assign(1, '*'): g++ 12 warns falsely
// (-Wrestrict) about assigning the literal "*" when optimising.
PatternParts SplitPattern(std::string_view text, bool drive_letters) {
  std::string work(text);
  std::replace(work.begin(), work.end(), '\\', '/');
  if (work == "." || work == "..") work += "/*";

  PatternParts parts;
  const std::size_t last = work.rfind('/');
  const bool drive = drive_letters && work.size() >= 2 && work[1] == ':';
  if (drive && last == 2) {
    // "C:/x": the root of that drive.
    parts.directory = work.substr(0, 2) + "/.";
    // For "C:/" this is empty, and the fallback at the end turns it into "*".
    parts.name_pattern = work.substr(3);
  } else if (drive && last == std::string::npos) {
    // "C:x" names x in that drive's current directory; "C:." and "C:.." are
    // directories themselves.
    const std::string tail = work.substr(2);
    if (tail == "." || tail == "..") {
      parts.directory = work;
      parts.name_pattern.assign(1, '*');
    } else {
      parts.directory = work.substr(0, 2) + ".";
      parts.name_pattern = tail;
    }
  } else {
    if (last == std::string::npos) {
      parts.name_pattern = work;
    } else {
      parts.name_pattern = work.substr(last + 1);
      // "/x" keeps "/" as its directory, since an empty one would mean the current directory.
      parts.directory = last == 0 ? std::string("/") : work.substr(0, last);
    }
    if (drive_letters && parts.directory.size() == 2 && parts.directory[1] == ':') {
      parts.directory += '.';
    }
  }
  if (parts.name_pattern.empty()) parts.name_pattern.assign(1, '*');
  return parts;
}

PatternParts SplitPattern(std::string_view text) { return SplitPattern(text, HasDriveLetters()); }

bool StaysInside(std::string_view relative) {
  int depth = 0;
  std::size_t i = 0;
  // Running up to and including size() lets an empty text or a trailing separator yield one last
  // empty part, which leaves the depth alone.
  while (i <= relative.size()) {
    std::size_t end = i;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const std::string_view part(relative.data() + i, end - i);
    if (part == "..") {
      // Tested at every ".." and not on the final depth: "../a/b" would end at 1, yet it has
      // already left the destination at its first part.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = end + 1;
  }
  return true;
}

}  // namespace tessarca

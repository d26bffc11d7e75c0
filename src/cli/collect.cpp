// The file collector: a depth-first walk over sorted directory listings.
//
// Listings come sorted by name, so the records of a tree, and with the stable
// ordering the archive written from them, never depend on the order a file
// system happens to return. The walk always ends: each directory it descends
// into is compared, by device and inode, with the directories on the way down
// to it, and one met again (through a symbolic link, or a bind mount) is
// skipped with a warning; every other directory is a deeper level of a
// finite tree.
//
// What is left out is decided here, before any file is opened or classified:
// classification carries header fields from one file to the next, so a file
// that is not added must never reach it. A regular file that the listing
// names as such costs no call here; the add opens it and asks its size from
// the open handle.

#include "cli/collect.h"

#include <algorithm>

#include "common/paths.h"
#include "common/wildcard.h"
#include "platform/platform.h"

namespace tessarca {
namespace {

bool IsOnWalkPath(const FileCollector& collector, const PathStatus& status) {
  return std::any_of(collector.walk_path.begin(), collector.walk_path.end(), [&](const DirectoryIdentity& id) {
    return id.device == status.device && id.inode == status.inode;
  });
}

// Where the part of a path that is stored begins: after a drive and its
// separator, or after leading separators.
std::size_t StoredStart(std::string_view path) {
  std::size_t start = 0;
  if (HasDriveLetters() && path.size() >= 2 && path[1] == ':') {
    start = path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  } else {
    while (start < path.size() && IsSeparator(path[start])) ++start;
  }
  return start;
}

bool AnyDirectoriesOnly(const std::vector<EntryPattern>& exclusions) {
  return std::any_of(exclusions.begin(), exclusions.end(),
                     [](const EntryPattern& pattern) { return pattern.directories_only; });
}

// True when an exclusion takes out `path` (a directory's when `directory`);
// counts it.
bool Excluded(FileCollector& collector, const std::string& path, bool directory) {
  if (!Excludes(collector.exclusions, StoredPathOf(path, collector.store_paths, collector.entry_dir), directory)) {
    return false;
  }
  collector.excluded += 1;
  return true;
}

// Takes the entry `entry` of a listing, or the one a list names, at `path`;
// `status` is its status when the caller has read it already.
void CollectEntry(FileCollector& collector, std::string path, const ListedEntry& entry,
                  std::optional<PathStatus> status) {
  const std::string& name = entry.name;
  if (!collector.exclusions.empty()) {
    // Only a pattern of directories needs to know one when the listing
    // does not say; a link is followed unless it is kept as one.
    bool directory = entry.type == ListedType::kDirectory;
    const bool untold =
        entry.type == ListedType::kUnknown || (entry.type == ListedType::kSymlink && !collector.keep_links);
    if (untold && AnyDirectoriesOnly(collector.exclusions)) {
      if (!status) status = QueryPathStatus(path);
      directory = status->ok && status->type == PathType::kDirectory && !(status->is_symlink && collector.keep_links);
    }
    if (Excluded(collector, path, directory)) return;
  }
  // A directory that the walk does not enter is named, unless the
  // listing's own "." and ".." match the pattern.
  const auto not_entered = [&collector](std::string named) {
    Note(collector.events, collector.literal ? EventKind::kDirectoryNamed : EventKind::kDirectoryNotEntered,
         std::move(named));
  };
  if (entry.type == ListedType::kDirectory && !collector.recurse) {
    not_entered(std::move(path));
    return;
  }
  // Every path text reads "\" as a separator, so the file could be
  // neither opened by this path nor restored under its name; nor can a
  // name the listing could not spell in UTF-8 (Windows).
  if (entry.unrepresentable || name.find('\\') != std::string::npos) {
    Note(collector.events, EventKind::kNameUnstorable, std::move(path));
    return;
  }
  if (entry.type == ListedType::kRegularFile && !collector.sizes) {
    collector.records.push_back({std::move(path), kSizeNotAsked});
    return;
  }
  if (entry.type == ListedType::kSymlink && collector.keep_links) {
    collector.records.push_back({std::move(path), kSizeNotAsked, EntryKind::kSymbolicLink});
    return;
  }
  if (entry.type == ListedType::kOther) {
    Note(collector.events, EventKind::kNotRegularFile, std::move(path));
    return;
  }
  if (!status) status = QueryPathStatus(path);
  // A reparse point that is no symbolic link (a junction, say) is
  // followed as before.
  if (status->is_symlink && collector.keep_links && ReadSymbolicLink(path)) {
    collector.records.push_back({std::move(path), kSizeNotAsked, EntryKind::kSymbolicLink});
  } else if (!status->ok) {
    Note(collector.events, EventKind::kInputUnopenable, std::move(path));
  } else if (status->type == PathType::kRegularFile) {
    collector.records.push_back({std::move(path), status->size});
  } else if (status->type == PathType::kOther) {
    Note(collector.events, EventKind::kNotRegularFile, std::move(path));
  } else if (!collector.recurse) {
    not_entered(std::move(path));
  } else if (IsOnWalkPath(collector, *status)) {
    Note(collector.events, EventKind::kLinkLoop, std::move(path));
  } else {
    const std::optional<std::size_t> held = Walk(collector, path, "*");
    if (collector.keep_links) {
      collector.records.push_back({std::move(path), kSizeNotAsked, EntryKind::kDirectory});
    } else if (held == std::size_t{0}) {
      collector.empty_directories += 1;
    }
  }
}

// Takes the path a list names, as it is: no wildcard, and the same rules as
// for a listing's entry, with "\" a separator as in every path text.
void CollectListedPath(FileCollector& collector, const std::string& listed) {
  // A NUL would end the text the system is given, which would then name
  // another file.
  if (listed.find('\0') != std::string::npos) {
    Note(collector.events, EventKind::kNoFilesMatch, listed);
    return;
  }
  std::string path = listed;
  std::replace(path.begin(), path.end(), '\\', '/');
  // A final separator names the directory itself; "/" and "C:/" stay.
  while (path.size() > StoredStart(path) && path.back() == '/') path.pop_back();
  const PathStatus status = QueryPathStatus(path);
  if (!status.ok && !status.is_symlink) {  // nothing there (a link that leads nowhere is something)
    Note(collector.events, EventKind::kNoFilesMatch, listed);
    return;
  }
  const std::string name = NamePart(path);
  if (path.size() <= StoredStart(path) || name == "." || name == "..") {
    // A root, "." or "..": the directory as a folder argument names it,
    // its contents alone, with no entry of its own.
    if (!collector.recurse) {
      Note(collector.events, EventKind::kDirectoryNamed, path);
    } else if (status.type == PathType::kDirectory) {
      // "C:" alone is the drive's current directory.
      Walk(collector, path.size() == 2 && path[1] == ':' ? path + '.' : path, "*");
    }
    return;
  }
  CollectEntry(collector, std::move(path), ListedEntry{name, ListedType::kUnknown}, status);
}

}  // namespace

std::string StoredDirectory(const std::string& path) {
  const std::size_t start = StoredStart(path);
  const std::size_t last = path.find_last_of("/\\");
  const std::size_t end = last == std::string::npos ? 0 : last + 1;
  return end > start ? path.substr(start, end - start) : std::string();
}

std::string StoredPathOf(const std::string& path, bool store_paths, const std::string& entry_dir) {
  return (store_paths ? StoredDirectory(path) : entry_dir) + NamePart(path);
}

EntryPattern MakeAddExclusion(std::string_view typed) {
  EntryPattern pattern = MakeExclusion(typed, false);
  if (pattern.whole_path) pattern.text.erase(0, StoredStart(pattern.text));
  return pattern;
}

void RemoveMethodPattern(std::vector<std::string>& patterns) {
  const auto method = std::find_if(patterns.begin(), patterns.end(),
                                   [](const std::string& pattern) { return pattern.starts_with("-m"); });
  if (method != patterns.end()) patterns.erase(method);
}

Collection CollectFiles(const std::vector<std::string>& patterns, const CollectSettings& settings,
                        const std::vector<std::string>& listed_paths) {
  FileCollector collector;
  collector.recurse = settings.recurse;
  collector.sizes = settings.sizes;
  collector.keep_links = settings.keep_links;
  collector.exclusions = settings.exclusions;
  collector.store_paths = settings.store_paths;
  collector.entry_dir = settings.entry_dir;
  // Runs `take` for one pattern or path, and names the text when it took
  // nothing at all.
  const auto named = [&collector](const std::string& text, auto take) {
    const std::size_t records = collector.records.size();
    const std::size_t events = collector.events.size();
    const std::uint64_t excluded = collector.excluded;
    take();
    if (collector.records.size() == records && collector.events.size() == events && collector.excluded == excluded) {
      Note(collector.events, EventKind::kNoFilesMatch, text);
    }
  };
  for (const std::string& pattern : patterns) {
    named(pattern, [&] {
      const PatternParts parts = SplitPattern(pattern);
      collector.literal = parts.name_pattern.find_first_of("*?") == std::string::npos;
      Walk(collector, parts.directory, parts.name_pattern);
    });
  }
  collector.literal = true;
  for (const std::string& path : listed_paths) named(path, [&] { CollectListedPath(collector, path); });
  return Collection{std::move(collector.records), std::move(collector.events), collector.empty_directories};
}

std::optional<std::size_t> Walk(FileCollector& collector, const std::string& directory,
                                const std::string& name_pattern) {
  const std::string listed = directory.empty() ? std::string(".") : directory;
  const PathStatus self = QueryPathStatus(listed);
  if (!self.ok || self.type != PathType::kDirectory) return std::nullopt;  // names nothing
  const auto entries = ListDirectoryEntries(listed);
  if (!entries) {
    Note(collector.events, EventKind::kDirectoryUnreadable, listed);
    return std::nullopt;
  }

  // Entry paths: the name alone in the current directory, "/name" at the
  // root, "directory/name" elsewhere.
  std::string prefix = directory;
  if (!prefix.empty() && prefix != "/") prefix += '/';

  collector.walk_path.push_back({self.device, self.inode});
  for (const ListedEntry& entry : *entries) {
    const std::string& name = entry.name;
    if (name == "." || name == ".." || !MatchWildcard(name_pattern, name)) continue;
    CollectEntry(collector, prefix + name, entry, std::nullopt);
  }
  collector.walk_path.pop_back();
  // The listing always holds "." and "..".
  return entries->size() - std::min<std::size_t>(entries->size(), 2);
}

std::string_view ExtensionKey(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

void OrderFiles(std::vector<FileRecord>& records) {
  const auto depth = [](const std::string& path) {
    return std::count_if(path.begin(), path.end(), [](char c) { return IsSeparator(c); });
  };
  // std::string_view compares through char_traits<char>, which orders bytes
  // as unsigned char.
  std::stable_sort(records.begin(), records.end(), [&depth](const FileRecord& a, const FileRecord& b) {
    const bool a_directory = a.kind == EntryKind::kDirectory;
    const bool b_directory = b.kind == EntryKind::kDirectory;
    if (a_directory != b_directory) return b_directory;
    if (a_directory) {
      const auto a_depth = depth(a.path);
      const auto b_depth = depth(b.path);
      return a_depth != b_depth ? a_depth > b_depth : a.path < b.path;
    }
    return ExtensionKey(a.path) < ExtensionKey(b.path);
  });
}

}  // namespace tessarca

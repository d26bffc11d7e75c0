// The file collector: a depth-first walk over sorted directory listings.
//
// Listings come sorted by name, so the records of a tree, and with the stable
// ordering the archive written from them, never depend on the order a file
// system happens to return. The walk always ends: each directory it descends
// into is compared, by device and inode, with the directories on the way down
// to it, and one met again (through a symbolic link, or a bind mount) is
// skipped; every other directory is a deeper level of a finite tree.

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

}  // namespace

void RemoveMethodPattern(std::vector<std::string>& patterns) {
  const auto method = std::find_if(patterns.begin(), patterns.end(),
                                   [](const std::string& pattern) { return pattern.starts_with("-m"); });
  if (method != patterns.end()) patterns.erase(method);
}

std::vector<FileRecord> CollectFiles(const std::vector<std::string>& patterns, bool recurse) {
  FileCollector collector;
  collector.recurse = recurse;
  for (const std::string& pattern : patterns) {
    const PatternParts parts = SplitPattern(pattern);
    Walk(collector, parts.directory, parts.name_pattern);
  }
  return std::move(collector.records);
}

void Walk(FileCollector& collector, const std::string& directory, const std::string& name_pattern) {
  const std::string listed = directory.empty() ? std::string(".") : directory;
  const auto names = ListDirectory(listed);
  const PathStatus self = QueryPathStatus(listed);
  if (!names || !self.ok) return;

  // Entry paths: the name alone in the current directory, "/name" at the
  // root, "directory/name" elsewhere.
  std::string prefix = directory;
  if (!prefix.empty() && prefix != "/") prefix += '/';

  collector.walk_path.push_back({self.device, self.inode});
  for (const std::string& name : *names) {
    if (!MatchWildcard(name_pattern, name)) continue;
    const std::string path = prefix + name;
    const PathStatus status = QueryPathStatus(path);
    if (!status.ok) continue;
    if (status.type == PathType::kRegularFile) {
      collector.records.push_back({path, status.size});
    } else if (status.type == PathType::kDirectory && collector.recurse && name != "." && name != ".." &&
               !IsOnWalkPath(collector, status)) {
      Walk(collector, path, "*");
    }
  }
  collector.walk_path.pop_back();
}

std::string_view ExtensionKey(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

void OrderFiles(std::vector<FileRecord>& records) {
  // std::string_view compares through char_traits<char>, which orders bytes
  // as unsigned char.
  std::stable_sort(records.begin(), records.end(), [](const FileRecord& a, const FileRecord& b) {
    return ExtensionKey(a.path) < ExtensionKey(b.path);
  });
}

}  // namespace tessarca

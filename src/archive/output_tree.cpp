/*
 * Turns the path an archive entry stores into an open directory handle and a new file in it. The
 * checks work on text alone and come first, because the resolving done later relies on a path that
 * stays inside. PlaceDirectories then walks from the destination or a cached directory down to the
 * innermost one, and CreateEntryFile takes that handle. The cache, the set of paths seen and the
 * use clock live in OutputTree, so calls on one tree depend on those before.
 */
#include "archive/output_tree.h"

#include "common/paths.h"

namespace tessarca {

namespace {

constexpr std::string_view kSeparators = "\\/";

// The components of `text`, empty ones and "." dropped, each ".." taking
// back the one before it (the caller has checked that none climbs above the
// start).
std::vector<std::string_view> Components(std::string_view text) {
  // "a/./b\../c" gives a and c: b is added, then taken back.
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  // At `begin == size` one last empty part is read and dropped, so empty text and a trailing
  // separator both end cleanly.
  while (begin <= text.size()) {
    std::size_t end = text.find_first_of(kSeparators, begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  return parts;
}

// Opens the destination on first use; null from then on if that failed.
const DirectoryHandle* Root(OutputTree& tree) {
  if (!tree.root_tried) {
    tree.root_tried = true;
    tree.root = OpenDestination(tree.dest_path);
  }
  return IsOpen(tree.root) ? &tree.root : nullptr;
}

// Closes the least recently used directories until one more fits; the
// pinned one stays.
void MakeRoom(OutputTree& tree) {
  // Runs before an insertion, hence `>=`: the newcomer brings the count to the limit at most,
  // unless only the pinned directory is left.
  while (tree.open.size() >= tree.open_limit) {
    auto oldest = tree.open.end();
    for (auto it = tree.open.begin(); it != tree.open.end(); ++it) {
      if (&it->second.handle == tree.pinned) continue;
      if (oldest == tree.open.end() || it->second.last_use < oldest->second.last_use) oldest = it;
    }
    // Only the pinned directory is left: going over the limit is preferred to closing it.
    if (oldest == tree.open.end()) return;
    CloseDirectory(oldest->second.handle);
    tree.open.erase(oldest);
  }
}

}  // namespace

OutputTree::~OutputTree() {
  for (auto& entry : open) CloseDirectory(entry.second.handle);
  CloseDirectory(root);
}

// Looks at the raw components, so a device name counts even where a later ".." would take it back.
bool NamesDevice(std::string_view stored) {
  std::size_t begin = 0;
  while (begin <= stored.size()) {
    std::size_t end = stored.find_first_of(kSeparators, begin);
    if (end == std::string_view::npos) end = stored.size();
    if (IsDeviceName(stored.substr(begin, end - begin))) return true;
    begin = end + 1;
  }
  return false;
}

StoredPathCheck CheckStoredPath(std::string_view stored) {
  // Must come first: Components drops a ".." that has nothing to take back, which would hide the
  // climb.
  if (!StaysInside(stored)) return StoredPathCheck::kClimbs;
  if (NamesDevice(stored)) return StoredPathCheck::kDevice;
  const std::size_t last = stored.find_last_of(kSeparators);
  const std::string_view name = last == std::string_view::npos ? stored : stored.substr(last + 1);
  // The name is tested as it stands, since Components would drop an empty one or "." and resolve
  // "..".
  if (!IsStorableComponent(name)) return StoredPathCheck::kUnstorable;
  if (last != std::string_view::npos) {
    for (const std::string_view part : Components(stored.substr(0, last))) {
      if (!IsStorableComponent(part)) return StoredPathCheck::kUnstorable;
    }
  }
  return StoredPathCheck::kWritable;
}

// For a directory the trailing separators go first, so that "a/b/" is checked as "a/b", with b as
// the name; otherwise the name would be empty and refused.
StoredPathCheck CheckEntryPath(const EntryHeader& header) {
  if (KindOf(header) != EntryKind::kDirectory) return CheckStoredPath(header.dir + header.name);
  std::string_view path = header.dir;
  if (!header.name.empty() || path.empty() || !IsSeparator(path.back())) return StoredPathCheck::kUnstorable;
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  if (path.empty()) return StoredPathCheck::kUnstorable;
  return CheckStoredPath(path);
}

PlaceStatus PlaceDirectories(OutputTree& tree, std::string_view stored, const DirectoryHandle*& directory,
                             std::string* link) {
  directory = nullptr;
  const DirectoryHandle* parent = Root(tree);
  if (parent == nullptr) return PlaceStatus::kFailed;
  const std::size_t last = stored.find_last_of(kSeparators);
  const std::vector<std::string_view> parts =
      last == std::string_view::npos ? std::vector<std::string_view>{} : Components(stored.substr(0, last));

  // Each directory's key is a prefix of the innermost one's.
  std::string key;
  // For a, b, c the key is "a/b/c" and the ends are 1, 3, 5, so each prefix is a view without a
  // copy.
  std::vector<std::size_t> ends;
  for (const std::string_view part : parts) {
    if (!key.empty()) key += '/';
    key.append(part);
    ends.push_back(key.size());
  }
  const std::string_view keys = key;

  // Start from the innermost directory that is open already.
  std::size_t open_depth = parts.size();
  // With "a/b" open, "a/b/c" stops at depth 2 and only c is opened below; at depth 0 the root
  // stays the parent.
  for (; open_depth > 0; --open_depth) {
    const auto found = tree.open.find(keys.substr(0, ends[open_depth - 1]));
    if (found != tree.open.end()) {
      found->second.last_use = ++tree.clock;
      parent = &found->second.handle;
      break;
    }
  }
  for (std::size_t k = open_depth; k < parts.size(); ++k) {
    const std::string_view sub = keys.substr(0, ends[k]);
    const bool seen = tree.seen.find(sub) != tree.seen.end();
    DirectoryHandle child;
    const ChildStatus status = MakeChildDirectory(*parent, std::string(parts[k]), seen, child);
    if (status == ChildStatus::kLink) {
      if (link != nullptr) *link = tree.dest_path + std::string(sub);
      return PlaceStatus::kLink;
    }
    if (status != ChildStatus::kOpened) return PlaceStatus::kFailed;
    if (!seen) tree.seen.emplace(sub);
    // The parent may be closed now: the child is open.
    MakeRoom(tree);
    // Inserted after making room, so the new directory cannot be the one evicted. Nothing deeper
    // than the start was cached, so the key is new and the handle gets stored.
    const auto placed = tree.open.emplace(std::string(sub), OpenDirectory{child, ++tree.clock});
    parent = &placed.first->second.handle;
  }
  // A path without directories leaves the root here.
  directory = parent;
  return PlaceStatus::kPlaced;
}

PlaceStatus CreateEntryFile(const DirectoryHandle& directory, std::string_view stored, FileHandle& file) {
  file = FileHandle{};
  const std::string name = NamePart(stored);
  // PlaceDirectories leaves the last component alone, so names that would mean a directory are
  // refused here.
  if (name.empty() || name == "." || name == "..") return PlaceStatus::kFailed;
  const ChildStatus status = CreateFileBelow(directory, name, file);
  if (status == ChildStatus::kLink) return PlaceStatus::kLink;
  return status == ChildStatus::kOpened ? PlaceStatus::kPlaced : PlaceStatus::kFailed;
}

}  // namespace tessarca

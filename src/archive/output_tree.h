#pragma once
// Where extraction puts an entry: below the destination, through directory
// handles, never through a path text the system would resolve again.
//
// The destination is the user's own path: links in it are followed, and it
// is created when missing. Below it every directory is made and opened
// relative to its parent without following a link, so an archive (or
// whoever changes the tree during the run) cannot have a name lead outside.
// Each directory is made once per pass and kept open for the entries that
// follow, up to a bounded number of open handles; one seen before is only
// opened again, never made twice.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/entry_header.h"
#include "platform/platform.h"

namespace tessarca {

// How placing an entry's directories or its file went.
enum class PlaceStatus {
  kPlaced,
  kLink,    // a directory of the path is a link (on Windows any reparse point, also at the file's name):
            // nothing is made through it
  kFailed,  // the destination or a directory cannot be made or opened
};

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct OpenDirectory {
  DirectoryHandle handle;
  std::uint64_t last_use = 0;
};

// The directories of one pass below its destination. Closes what it holds
// when it goes.
struct OutputTree {
  std::string dest_path;  // as the front end built it (ends with a separator)
  DirectoryHandle root;
  bool root_tried = false;  // opened (or failed to) once; a failure is not retried
  // Open directories by relative path (components joined by "/").
  std::unordered_map<std::string, OpenDirectory, TransparentHash, std::equal_to<>> open;
  std::unordered_set<std::string, TransparentHash, std::equal_to<>> seen;  // opened at least once
  std::uint64_t clock = 0;
  std::size_t open_limit = 256;  // handles kept open besides the root
  const DirectoryHandle* pinned = nullptr;  // kept open while set, however many others open

  explicit OutputTree(std::string dest) : dest_path(std::move(dest)) {}
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;
  ~OutputTree();
};

// True when some component of the stored path is a name that the system
// reads as a device (CON, NUL, COM1, ... on Windows; none elsewhere).
bool NamesDevice(std::string_view stored);

// What extraction can make of a file's stored path (dir followed by name):
// kClimbs when it would leave the destination, kDevice when a component
// names a device, kUnstorable when the file's name is no name of its own
// (empty, "." or "..") or a component cannot name anything on this system
// (IsStorableComponent); kWritable otherwise. Testing applies the same, so
// that an entry passes the test only when extraction can write it.
enum class StoredPathCheck { kWritable, kClimbs, kDevice, kUnstorable };
StoredPathCheck CheckStoredPath(std::string_view stored);

// CheckStoredPath for the entry of `header`: a directory entry (an empty
// name, and a `dir` ending with a separator) is checked as the path of its
// directory.
StoredPathCheck CheckEntryPath(const EntryHeader& header);

// Makes and opens the directories of `stored` (dir followed by name, "\" and
// "/" both separators), that is every component before its last separator,
// with "." and ".." resolved; the caller has checked that it stays inside.
// On success `directory` is the innermost one (the destination itself when
// there is none), valid until the tree is used again. On kLink, `link` (when
// given) is the local path of the link met: the destination followed by the
// resolved components up to it, joined by "/".
PlaceStatus PlaceDirectories(OutputTree& tree, std::string_view stored, const DirectoryHandle*& directory,
                             std::string* link = nullptr);

// Creates the file of `stored` (the text after its last separator) in
// `directory`, which PlaceDirectories gave for it, replacing whatever stands
// there (CreateFileBelow). kFailed also for a stored path that names no
// file: one that ends with a separator, "." or "..".
PlaceStatus CreateEntryFile(const DirectoryHandle& directory, std::string_view stored, FileHandle& file);

}  // namespace tessarca

#pragma once

// Collecting the files that the patterns of `a` name, and their order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarca {

// One file found for adding.
struct FileRecord {
  std::string path;       // the pattern's directory text with "/" separators, then
                          // the entry names joined by "/" (relative when the
                          // pattern was relative)
  std::int64_t size = 0;  // bytes, when it was collected
};

// Identifies a directory independently of the path it was reached by.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The state of one collection run.
struct FileCollector {
  std::vector<FileRecord> records;  // in the order found
  bool recurse = false;             // descend into matching sub-directories
  std::vector<DirectoryIdentity> walk_path;  // directories being walked now,
                                             // outermost first
};

// Takes out the first pattern that begins with "-m" (a method switch written
// after the archive name is ignored rather than read as a file name).
void RemoveMethodPattern(std::vector<std::string>& patterns);

// Runs Walk for every pattern, in order, into one list. A file named by two
// patterns is collected twice.
std::vector<FileRecord> CollectFiles(const std::vector<std::string>& patterns, bool recurse);

// Appends the entries of `directory` (empty: the current directory) whose
// names match `name_pattern`, case-sensitively, in byte order of their names:
// regular files (also through symbolic links) become records; with `recurse`,
// a matching sub-directory is walked whole, at once, so its files follow the
// point where it was met. A directory that is already being walked further
// out (a link back into its own tree) is not entered again. A directory that
// cannot be listed, and an entry whose status cannot be read, add nothing.
void Walk(FileCollector& collector, const std::string& directory, const std::string& name_pattern);

// The ordering key of a path: the text after its last "." (directories
// included), or the whole path when it has no ".".
std::string_view ExtensionKey(std::string_view path);

// Sorts the records by ExtensionKey, bytes compared as unsigned values, a key
// that is a prefix of another first. Stable: records with equal keys keep the
// order in which they were found, so the same tree always gives the same
// archive.
void OrderFiles(std::vector<FileRecord>& records);

}  // namespace tessarca

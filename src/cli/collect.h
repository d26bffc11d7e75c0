#pragma once

// Collecting the files that the patterns of `a` name, and their order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_header.h"
#include "archive/events.h"
#include "archive/selection.h"

namespace tessarca {

// One file found for adding.
struct FileRecord {
  std::string path;       // the pattern's directory text with "/" separators, then
                          // the entry names joined by "/" (relative when the
                          // pattern was relative)
  std::int64_t size = 0;  // bytes, when it was collected; kSizeNotAsked when
                          // the collection did not ask (the add finds it)
  EntryKind kind = EntryKind::kFile;  // with keep_links, also a symbolic link
                                      // or a directory the walk entered
};

inline constexpr std::int64_t kSizeNotAsked = -1;

// Identifies a directory independently of the path it was reached by.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The state of one collection run.
struct FileCollector {
  std::vector<FileRecord> records;  // in the order found
  EventList events;                 // what was named but left out, in the order met
  bool recurse = false;             // descend into matching sub-directories
  bool sizes = false;               // ask every file's size now (for the status line's
                                    // totals); otherwise a listing that tells a
                                    // regular file needs no status query for it
  bool keep_links = false;          // symbolic links become records of their own,
                                    // never followed, and so does every directory
                                    // the walk enters
  bool literal = false;             // the pattern being walked has no wildcard
  std::uint64_t empty_directories = 0;  // entered and found empty, without keep_links
  std::vector<DirectoryIdentity> walk_path;  // directories being walked now,
                                             // outermost first
  // What the exclusions see: each path as the add would store it
  // (StoredPathOf), a directory too, which is then not entered.
  std::vector<EntryPattern> exclusions;
  bool store_paths = true;
  std::string entry_dir{};
  std::uint64_t excluded = 0;  // names an exclusion took out
};

// What a collection found: the files to add, and one event for each thing a
// pattern named that is left out, and for each pattern that named nothing.
struct Collection {
  std::vector<FileRecord> records;
  EventList events;
  std::uint64_t empty_directories = 0;  // that no record keeps (without keep_links)
};

struct CollectSettings {
  bool recurse = false;
  bool sizes = true;         // see FileCollector
  bool keep_links = false;   // see FileCollector
  std::vector<EntryPattern> exclusions{};  // see FileCollector (MakeAddExclusion)
  bool store_paths = true;   // as the AddRequest says
  std::string entry_dir{};
};

// The directory text a file at `path` is stored with: its path up to the
// last separator, without what makes it absolute (a drive and its
// separator, or leading separators), so that an archive never names a place
// outside the directory it is extracted into.
std::string StoredDirectory(const std::string& path);

// The path of a file or directory at `path` as the add stores it: the
// stored directory and the name, or, where paths are not stored, the
// request's one directory text and the name.
std::string StoredPathOf(const std::string& path, bool store_paths, const std::string& entry_dir);

// `typed` as an exclusion of `a` (archive/selection.h), case-sensitive as
// its patterns are; a pattern over the whole path loses what would make a
// stored path absolute, as the path does ("-x/home/me/tmp" excludes what is
// stored as home/me/tmp).
EntryPattern MakeAddExclusion(std::string_view typed);

// Takes out the first pattern that begins with "-m" (a method switch written
// after the archive name is ignored rather than read as a file name).
void RemoveMethodPattern(std::vector<std::string>& patterns);

// Runs Walk for every pattern, in order, into one list, and then takes each
// of `listed_paths` (the paths of -i lists) as a literal path: no wildcard,
// only the file, link or directory it names, as a pattern without wildcards
// would (so a directory is named without `recurse`, and walked whole with
// it). A file named twice is collected twice. A pattern or path that names
// nothing at all (no file, and nothing that was left out with a line of its
// own or by an exclusion) gets kNoFilesMatch with the text as given.
Collection CollectFiles(const std::vector<std::string>& patterns, const CollectSettings& settings,
                        const std::vector<std::string>& listed_paths = {});

// Appends the entries of `directory` (empty: the current directory) whose
// names match `name_pattern`, case-sensitively, in byte order of their names:
// regular files (also through symbolic links) become records; with `recurse`,
// a matching sub-directory is walked whole, at once, so its files follow the
// point where it was met. Nothing named is left out in silence; each of
// these adds an event instead of a record: a directory that cannot be listed
// (kDirectoryUnreadable), a name whose status cannot be read, such as a link
// that leads nowhere (kInputUnopenable), a FIFO, socket or device
// (kNotRegularFile, found without opening it), a name with a "\", which every
// reader of the archive takes for a separator (kNameUnstorable), and a
// directory that is already being walked further out, a link back into its
// own tree, which is not entered again (kLinkLoop, a warning: its files are
// reached by the other path), and a directory matched without `recurse`
// (kDirectoryNamed when the pattern has no wildcard, else
// kDirectoryNotEntered, a warning). With `keep_links`, a symbolic link is a
// record of its own, whatever it points to, and each directory entered is
// one too, after its contents. A name that an exclusion takes out is
// passed over before anything else is asked of it, a directory without
// being entered. Returns how many entries the listing held, nothing when
// there was no directory to list or it could not be listed.
std::optional<std::size_t> Walk(FileCollector& collector, const std::string& directory,
                                const std::string& name_pattern);

// The ordering key of a path: the text after its last "." (directories
// included), or the whole path when it has no ".".
std::string_view ExtensionKey(std::string_view path);

// Sorts the records by ExtensionKey, bytes compared as unsigned values, a key
// that is a prefix of another first. Stable: records with equal keys keep the
// order in which they were found, so the same tree always gives the same
// archive. Directories come after every other record, deepest first (their
// times are set once nothing more is written into them), and in byte order
// of their paths within one depth.
void OrderFiles(std::vector<FileRecord>& records);

}  // namespace tessarca

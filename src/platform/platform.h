#pragma once

// The platform layer (src/platform/), below every other.
//
// The only door to the operating system.
//
// Everything the archiver needs from the system (files, directories, the
// console, signals, a clock and the machine's size) is declared here and
// implemented once per system: src/platform/posix/ for Linux and other POSIX
// systems, src/platform/win32/ for Windows. No other source includes an OS
// header.
//
// Paths are 8-bit byte strings. Both "\" and "/" separate components in the
// texts the program builds and in directory texts read back from archives;
// every path handed to the system has each separator turned into the
// system's own first, so callers never map separators themselves.
//
// On POSIX systems a name is whatever bytes the system has. On Windows every
// text that names something (paths, listings, the current directory, the
// command line) is UTF-8, converted to and from the system's UTF-16 here; a
// text that is not UTF-8 names nothing there, and the calls fail on it as
// on a missing file, except those that create names from an archive, which
// say so apart (ChildStatus::kUnrepresentable).
//
// Failures travel as values: an invalid handle, a negative count, false, or a
// result struct whose `found`/`ok` field is clear. Nothing here prints.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarca {

// The separator the program writes when it joins two paths, so that printed
// paths look native.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for "\" and "/", the two separators recognised in every path text.
constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when an argument names a location by itself and is used unchanged;
// every other argument is taken relative to the current directory. On POSIX
// systems that is a path starting with a separator ("\" or "/"); on Windows a
// drive-qualified one (second character ":"), so that "\data" is still taken
// relative to the current directory there.
bool IsAbsolutePath(std::string_view path);

// True when the system has drive-qualified paths ("C:..."); where it has not,
// a second character ":" is an ordinary part of a name.
bool HasDriveLetters();

// ---------------------------------------------------------------------------
// Files

// An open file, or none. Plain value; copies name the same open file.
struct FileHandle {
  std::intptr_t native = -1;  // system descriptor; -1 when no file is open
};

// True when the handle names an open file (every open call below returns an
// invalid handle on failure, which callers test with this).
bool IsOpen(const FileHandle& file);

// Opens an existing file for reading (input files, archives being read).
FileHandle OpenForReading(const std::string& path);

// Opens an existing file for writing, keeping its contents (appending to an
// archive). Fails when the file does not exist, and when the path names
// anything but a regular file (a directory, FIFO, socket or device), without
// waiting for a peer of a FIFO.
FileHandle OpenForWriting(const std::string& path);

// Creates a file, or truncates an existing one, for reading and writing (a new
// archive). Fails, as OpenForWriting, when the path names anything but a
// regular file.
FileHandle CreateForReadWrite(const std::string& path);

// Opens the archive that an add appends to for reading and writing, never
// truncating it: creates it when nothing stands at the path (then `created`
// is set), else opens what is there. Fails, as OpenForWriting, when the
// path names anything but a regular file.
FileHandle OpenOrCreateArchive(const std::string& path, bool& created);

// Opens an existing regular file for reading and writing; invalid when it
// is missing or anything else.
FileHandle OpenForReadWrite(const std::string& path);

// One writer at a time: an exclusive advisory lock on the open file
// (flock on POSIX systems; on Windows LockFileEx on one byte at offset
// 2^62, far beyond any data, since a range lock over the data would block
// every read). Readers take none.
enum class LockStatus {
  kLocked,
  kBusy,         // another process holds it (only when not waiting)
  kUnsupported,  // the file system keeps no such locks
};
LockStatus LockForWriting(const FileHandle& file, bool wait);

// True when another process holds the writer's lock on the file; takes and
// keeps nothing.
bool WriterLockHeld(const FileHandle& file);

// Has the file's bytes reach the disk (fsync, FlushFileBuffers). False when
// the system reports that they may not have.
bool SyncFile(const FileHandle& file);

// Has the directory entry of `path` (a file just created there) reach the
// disk: the directory that holds it is synced. True where the system keeps
// directory entries with the file's own data (Windows).
bool SyncParentDirectory(const std::string& path);

// True when the open file is a regular file on a disk: not a directory,
// FIFO, pipe, socket, terminal or other device.
bool IsRegularFile(const FileHandle& file);

// The process's standard input and output as handles of their own (the
// streams stay open when they are closed); invalid when there is none.
FileHandle StandardInput();
FileHandle StandardOutput();

// A new file that is to take the place of an existing one as a whole (an
// archive rewritten without some of its entries).
struct Replacement {
  FileHandle file;        // the new file, open for reading and writing
  std::string temporary;  // its path
  std::string target;     // the path it replaces, links resolved
};

// Creates, in the directory of the file at `path` (of its target when
// `path` is a symbolic link), a new file under a name nothing else uses
// (".tessarca-<process id>-<n>.tmp"), with the file's permission bits,
// owner and group. False, with nothing made, when the file has several
// names (a rewrite would part them), this process cannot write it, or the
// new one cannot be given its owner and group.
bool CreateReplacement(const std::string& path, Replacement& replacement);

// Syncs the new file, renames it over the one it replaces (on Windows with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH; where the old one is
// open, which blocks that, it is renamed aside first and deleted after) and
// syncs their directory. False when a step failed; then the old file is as
// it was and the new one is removed.
bool CommitReplacement(Replacement& replacement);

// Closes and removes the new file.
void DiscardReplacement(Replacement& replacement);

// Removes the file at `path` from a signal handler: safe in signal context.
void RemovePathFromSignal(const char* path);

// True when `file` is a terminal (on Windows a console).
bool IsTerminal(const FileHandle& file);

// A new file for the process's own bytes that no name leads to and that
// goes when it is closed (O_TMPFILE, or a name removed at once, in TMPDIR
// or /tmp; on Windows a temporary file deleted on close); invalid when
// none can be made.
FileHandle CreateUnnamedTemporaryFile();

// Reads up to `count` bytes at the current position. Returns the number read,
// which is below `count` only at the end of the file; 0 at the end; negative
// on an error (or an invalid handle).
std::int64_t ReadBytes(const FileHandle& file, void* buffer, std::size_t count);

// Writes `count` bytes at the current position. Returns true only when every
// byte was written (disk full, quota and file-size limits give false).
bool WriteBytes(const FileHandle& file, const void* buffer, std::size_t count);

// Writes `count` bytes at `offset` from the start of the file and leaves the
// position where it was. True only when every byte was written.
bool WriteBytesAt(const FileHandle& file, const void* buffer, std::size_t count, std::uint64_t offset);

// Moves the position to `offset` bytes from the start of the file. False on
// failure (invalid handle, offset beyond what the system can address).
bool SeekTo(const FileHandle& file, std::uint64_t offset);

// Cuts the file back (or extends it with zeros) to `size` bytes; the position
// is not moved. Used to remove a half-written entry from an archive. Safe to
// call from a signal handler.
bool TruncateFile(const FileHandle& file, std::uint64_t size);

// Closes the file if it is open and leaves the handle invalid.
void CloseFile(FileHandle& file);

// What an archive keeps of a file besides its bytes.
struct FileMetadata {
  bool has_time = false;
  std::int64_t modification_time = 0;  // nanoseconds since 1970-01-01 UTC
  bool has_permissions = false;
  std::uint32_t permissions = 0;  // POSIX permission bits, at most 07777
};

// The modification time and permission bits of an open file, as far as the
// system tells them. On Windows the bits stand for the read-only attribute:
// 0444 when it is set, 0644 otherwise.
FileMetadata ReadFileMetadata(const FileHandle& file);

// Gives the open file (written through `file`) the fields of `metadata`
// that are set: its modification time, and its permission bits less
// `creation_mask` and less the set-user-ID, set-group-ID and sticky bits.
// On Windows the time is the last-write time, and bits without any write
// bit set the read-only attribute; the mask is not used. False when the
// system refused.
bool RestoreFileMetadata(const FileHandle& file, const FileMetadata& metadata, std::uint32_t creation_mask);

// The bits that the process's file creation mask (umask) removes; 0 on
// Windows. Read without changing the mask when the system offers a way.
std::uint32_t FileCreationMask();

// A moment as the local clock reads it.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// `seconds` since 1970-01-01 UTC in local time. False when the system cannot
// express it.
bool ToLocalTime(std::int64_t seconds, LocalTime& local);

// ---------------------------------------------------------------------------
// Paths and directories

// What a directory search on one path finds (the size-and-directory query).
struct PathEntry {
  bool found = false;         // something exists at the path
  bool is_directory = false;  // it is a directory
  std::uint64_t size = 0;     // size in bytes; 0 when not found or a directory
};

// Looks up one path (symbolic links followed). An empty path is not found.
PathEntry LookUpPath(const std::string& path);

// True when the path names an existing directory (symbolic links followed);
// false when it is missing, not a directory, empty, or the query fails.
bool HasDirectoryAttribute(const std::string& path);

// Creates one directory. False when it could not be created, which includes
// "it exists already" and, on Windows, a component as refused by
// CreateFileBelow; most callers ignore the result.
bool MakeDirectory(const std::string& path);

// ---------------------------------------------------------------------------
// Creating below a destination
//
// Extraction writes names read from an archive, so below the destination it
// never goes through a path text that the system resolves again: each
// directory is opened relative to its parent, links are refused there, and
// the open handles are what the next names are made in. A link that someone
// swaps in during the run cannot redirect a write. On Windows, which has no
// calls relative to a directory, every directory is held open without
// delete sharing, so that it cannot be renamed or replaced while the names
// below it are made; its full path text is what the system is given.

// An open directory, or none. Plain value; copies name the same directory.
struct DirectoryHandle {
  std::intptr_t native = -1;  // system handle; -1 when none is open
  std::string path;           // the directory's path as text, separators native
};

bool IsOpen(const DirectoryHandle& directory);

// Closes the directory if it is open and leaves the handle invalid.
void CloseDirectory(DirectoryHandle& directory);

// Opens the destination that the user named, creating it and its missing
// parents; links in this path are followed, for it is the user's own text.
// An invalid handle when it cannot be made or opened as a directory.
DirectoryHandle OpenDestination(const std::string& path);

enum class ChildStatus {
  kOpened,
  kLink,    // a symbolic link (on Windows any reparse point) stands at the name
  kFailed,  // anything else: not a directory, no permission, a refused name
  // The name cannot be spelled on this system, so nothing was made: on
  // Windows a text that is not UTF-8 (such as an 8-bit name of another
  // code page, or a byte 0xFF). Never on POSIX systems, where any bytes
  // but "/" and NUL name a file.
  kUnrepresentable,
};

// Opens the directory `name` (one component, no separator) in `parent`,
// creating it first when it is missing; never follows a link at `name`.
// `probably_exists` only orders the calls: open first (a directory seen
// before in this run) or create first (one not met yet), so that neither
// case costs a failing call. On Windows a name that the system would read as
// something else fails: a device name, a ":" (a stream), a component of dots
// and spaces other than "." and ".." (the system cuts "..." down to ".."),
// and a name that is not UTF-8 is kUnrepresentable.
ChildStatus MakeChildDirectory(const DirectoryHandle& parent, const std::string& name, bool probably_exists,
                               DirectoryHandle& child);

// Creates the regular file `name` (one component) in `directory` for
// writing, as a new file: whatever stands there (a file, possibly restored
// read-only by an earlier run, a FIFO, and on POSIX systems a link, which is
// removed and never written through) is unlinked and a fresh file created
// in its place, which fails when something reappears meanwhile. A
// directory is not replaced. On Windows a reparse point at the name is
// refused (kLink) as in a directory, never removed: under Wine removing one
// by any means removes what it points to. Names are refused on Windows as
// by MakeChildDirectory (kUnrepresentable for one that is not UTF-8). Times and permissions of an extracted file belong
// on `file`, never on its path.
ChildStatus CreateFileBelow(const DirectoryHandle& directory, const std::string& name, FileHandle& file);

// Creates a new, empty file in `directory` to extract an entry into, under
// a name nothing else uses (".tessarca-<process id>-<n>.tmp", n counted
// from `sequence`, which the call advances), never one that exists and never
// through a link. On POSIX systems it gets the permission bits of
// `metadata` (at most 0777), or 0666 when it has none, less the process's
// creation mask, as a new file does. `name` receives its name.
ChildStatus CreateTemporaryBelow(const DirectoryHandle& directory, std::uint64_t& sequence,
                                 const FileMetadata& metadata, std::string& name, FileHandle& file);

// Puts the temporary file `temporary` of `directory`, written through
// `file`, in place as `name`: gives it the time of `metadata` when it has
// one, closes `file`, and renames it over `name`, replacing a file or a
// link that stands there (never following it), also one an earlier run left
// read-only; a directory is not replaced. On Windows a reparse point at
// `name` is refused (kLink), and a read-only mark that `metadata`'s
// permission bits call for is set once the file is in place. On failure
// the temporary file is removed and whatever stood at `name` is as it was.
// `metadata_taken` is false when the system refused the time or the mark.
ChildStatus PlaceTemporaryBelow(const DirectoryHandle& directory, FileHandle& file, const std::string& temporary,
                                const std::string& name, const FileMetadata& metadata, bool& metadata_taken);

// Closes `file` and removes the temporary file `temporary` of `directory`.
void DiscardTemporaryBelow(const DirectoryHandle& directory, FileHandle& file, const std::string& temporary);

// Creates, under a temporary name in `directory` as CreateTemporaryBelow
// names it, a symbolic link holding `target` as given (never resolved; on
// Windows with "\" for "/", as a directory link when `target` names an
// existing directory from there, and unprivileged where the system allows
// it). `name` receives its name. kFailed where the system refuses links.
ChildStatus CreateSymbolicLinkBelow(const DirectoryHandle& directory, std::uint64_t& sequence,
                                    const std::string& target, std::string& name);

// Creates, under a temporary name in `directory`, a second name of the
// file `target_name` of `target_directory` (a hard link; never through a
// symbolic link at `target_name`). `name` receives its name.
ChildStatus CreateHardLinkBelow(const DirectoryHandle& directory, std::uint64_t& sequence,
                                const DirectoryHandle& target_directory, const std::string& target_name,
                                std::string& name);

// Puts the link `temporary` of `directory` that one of the two calls above
// made in place as `name`, as PlaceTemporaryBelow does for a file: a file
// or a link that stands there is replaced, a directory is not. A symbolic
// link first takes the time of `metadata` when it has one (its own, never
// its target's); `metadata_taken` is false when the system refused it. On
// failure the temporary link is removed and what stood at `name` stays.
ChildStatus PlaceLinkBelow(const DirectoryHandle& directory, const std::string& temporary, const std::string& name,
                           const FileMetadata& metadata, bool& metadata_taken);

// Removes the temporary link `temporary` of `directory`.
void DiscardLinkBelow(const DirectoryHandle& directory, const std::string& temporary);

// Gives the open directory the time and permission bits of `metadata`, as
// RestoreFileMetadata does for a file (on Windows the time alone). False
// when the system refused.
bool RestoreDirectoryMetadata(const DirectoryHandle& directory, const FileMetadata& metadata,
                              std::uint32_t creation_mask);

// The text a signal handler gives RemoveFromSignal for the temporary file
// `temporary` of `directory` (its name in the directory on POSIX systems,
// its whole path on Windows).
std::string SignalRemovalText(const DirectoryHandle& directory, const std::string& temporary);

// Removes the file that SignalRemovalText named, from a signal handler:
// safe in signal context.
void RemoveFromSignal(std::intptr_t directory, const char* text);

// True when `component` (one name between separators) can name a file or
// directory of its own here: not empty, not "." or "..", no longer than a
// name may be (255 bytes on POSIX systems, 255 UTF-16 units on Windows),
// and on Windows valid UTF-8, without ":" (a stream) and not only dots and
// spaces (which the system cuts off). Device names are IsDeviceName's.
bool IsStorableComponent(std::string_view component);

// True for a component that the system reads as a device wherever it stands
// (on Windows CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 in any case,
// also followed by an extension, as "nul.txt"); never on POSIX systems.
bool IsDeviceName(std::string_view component);

// The process's current directory, without a trailing separator except at
// the root (UTF-8 on Windows). Nothing when the system cannot tell (for
// example when the directory was removed).
std::optional<std::string> CurrentDirectory();

// Every entry name of a directory, "." and ".." included, sorted by name in
// byte order (so the same tree is always walked in the same order). Nothing
// when the path cannot be opened as a directory. On Windows the names are
// UTF-8; one that has no UTF-8 form comes as ListDirectoryEntries says.
std::optional<std::vector<std::string>> ListDirectory(const std::string& path);

enum class PathType { kRegularFile, kDirectory, kOther };

// The status of one path.
struct PathStatus {
  bool ok = false;            // the status could be read (the path exists and,
                              // when it is a link, its target exists)
  PathType type = PathType::kOther;  // of the path, or of a link's target
  std::int64_t size = 0;      // bytes, for a regular file
  std::uint64_t device = 0;   // device and inode identify the file or
  std::uint64_t inode = 0;    // directory itself (a link's target)
  bool is_symlink = false;    // the path itself is a symbolic link (also set
                              // for a link whose target is missing)
  std::uint64_t links = 1;    // names the file has (hard links), where the system tells
};

PathStatus QueryPathStatus(const std::string& path);

// Opens a file to be added: an existing file for reading (symbolic links
// followed), with its status read from the open handle into `status`, so
// that what is read is what was looked at. Never waits, not even on a FIFO
// without a writer or on a device. Only a regular file is returned open; for
// anything else the handle is invalid and `status.ok` is set, with its type,
// while `status.ok` clear means that the name cannot be opened. `metadata`,
// when given, receives what ReadFileMetadata would give, from the same
// query: a file costs one status query.
FileHandle OpenInputFile(const std::string& path, PathStatus& status, FileMetadata* metadata = nullptr);

// The status of an open file (type, size and identity, as QueryPathStatus
// gives them for a path); `ok` clear when the system cannot tell.
PathStatus QueryOpenFile(const FileHandle& file);

// A symbolic link as it stands: its target text exactly as stored (never
// resolved) and its own modification time (no permissions: a link has
// none that count).
struct SymbolicLink {
  std::string target;
  FileMetadata metadata;
};

// The link at `path` itself, never followed; nothing when `path` is no
// symbolic link or cannot be read (always nothing where the system keeps
// no such links).
std::optional<SymbolicLink> ReadSymbolicLink(const std::string& path);

// The time and permission bits of the directory at `path` (links
// followed), as ReadFileMetadata gives them for a file; nothing when it
// cannot be read.
std::optional<FileMetadata> ReadDirectoryMetadata(const std::string& path);

// What a listing tells of an entry without a status query; kUnknown where
// the system's listing does not say (then only QueryPathStatus tells).
enum class ListedType { kUnknown, kRegularFile, kDirectory, kSymlink, kOther };

struct ListedEntry {
  std::string name;
  ListedType type = ListedType::kUnknown;
  // The system's name has no UTF-8 form (on Windows a UTF-16 name with a
  // lone surrogate, which NTFS allows): `name` then holds it as UTF-8 would
  // spell each unit, a text that is not UTF-8 and so opens nothing here,
  // and the name cannot be stored. Never set on POSIX systems.
  bool unrepresentable = false;
};

// As ListDirectory, with each entry's type where the listing gives it, so
// that a walk over a tree of plain files needs no status query per file.
// Nothing also when reading the listing fails part way.
std::optional<std::vector<ListedEntry>> ListDirectoryEntries(const std::string& path);

// A name as archives written by older Windows builds hold it (an 8-bit text
// in the system's ANSI code page) turned into UTF-8, for entries that do not
// say they are UTF-8. On Windows the ANSI code page is the system's; nothing
// when the text has a byte that the code page does not define. On POSIX
// systems, which never wrote such archives, the text unchanged.
std::optional<std::string> CodePageToUtf8(std::string_view text);

// ---------------------------------------------------------------------------
// Console, signals, machine

// The arguments of the process, argv[0] first, from the entry's `argc` and
// `argv`. On Windows they are read anew from the system's UTF-16 command
// line, split by the C runtime's own rules (wildcards not expanded), and
// converted to UTF-8, so that characters outside the ANSI code page arrive
// intact (a lone surrogate comes spelled as ListedEntry says); nothing when
// the C runtime cannot give them (out of memory). On POSIX systems argv as
// given.
std::optional<std::vector<std::string>> CommandLineArguments(int argc, char** argv);

// What StartConsole changed, for EndConsole to put back.
struct ConsoleState {
  std::uint32_t previous_output_code_page = 0;  // 0: nothing was changed
};

// Prepares the console, if standard output or standard error is one, for the
// UTF-8 texts the program prints: on Windows it sets the console's output
// code page to UTF-8 (a file or pipe gets the bytes as they are, console or
// not). Does nothing on POSIX systems.
ConsoleState StartConsole();

// Puts back what StartConsole changed: the console outlives the program,
// and the programs run after it expect its code page. (An interruption ends
// the process without it.)
void EndConsole(const ConsoleState& state);

// True when standard error is a terminal (progress output goes there only
// then).
bool StandardErrorIsTerminal();

using InterruptHandler = void (*)(int signal_number);

// Calls `handler` with the signal number when the process is interrupted
// (SIGINT), asked to terminate (SIGTERM) or loses its terminal (SIGHUP); a
// file-size limit (SIGXFSZ) no longer ends the process but makes the write
// fail, which the caller sees and handles. The handler runs in signal
// context: it may only truncate and close files and then end the process with
// ExitImmediately. On Windows the interruptions are Ctrl+C (SIGINT),
// Ctrl+Break (SIGBREAK), and the console closing or the session ending,
// passed on as SIGTERM; the handler then runs on a thread of its own. Returns
// false when the handler could not be installed.
bool InstallInterruptHandler(InterruptHandler handler);

// Signal numbers of the two interruptions, for handlers that compute an exit
// status (128 + number by convention).
int InterruptSignalNumber();
int TerminateSignalNumber();

// Ends the process at once with `status`, without flushing streams or running
// destructors. Safe to call from a signal handler.
[[noreturn]] void ExitImmediately(int status);

// Seconds on a clock that never goes back; only differences mean anything.
double MonotonicSeconds();

// Processor cores available to the process: those of its affinity mask
// (sched_getaffinity, or the Windows process affinity mask), else all of the
// machine's; at least 1.
unsigned CpuCoreCount();

// Physical memory of the machine in bytes; 0 when the system cannot tell.
std::uint64_t PhysicalMemoryBytes();

// Asks for large pages (2 MiB) over the whole ones of [address, address +
// bytes) that have not been touched yet: fewer page faults when an array is
// filled, and fewer address-translation misses when it is read at random.
// Only a hint; where the system has no such pages it does nothing.
void PreferLargePages(void* address, std::size_t bytes);

}  // namespace tessarca

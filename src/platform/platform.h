#pragma once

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
// archive). Fails when the file does not exist.
FileHandle OpenForWriting(const std::string& path);

// Creates a file, or truncates an existing one, for reading and writing (a new
// archive).
FileHandle CreateForReadWrite(const std::string& path);

// Creates a file, or truncates an existing one, for writing (an extracted
// file). A symbolic link at the path is removed and replaced by a new regular
// file; the data never goes through the link to wherever it points. On
// Windows it fails for a device name ("NUL", "COM1"), a ":" past the drive
// (a stream), and a component that the system would cut down to "." or ".."
// ("...", ".. ").
FileHandle CreateOutputFile(const std::string& path);

// Reads up to `count` bytes at the current position. Returns the number read,
// which is below `count` only at the end of the file; 0 at the end; negative
// on an error (or an invalid handle).
std::int64_t ReadBytes(const FileHandle& file, void* buffer, std::size_t count);

// Writes `count` bytes at the current position. Returns true only when every
// byte was written (disk full, quota and file-size limits give false).
bool WriteBytes(const FileHandle& file, const void* buffer, std::size_t count);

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
// CreateOutputFile; most callers ignore the result.
bool MakeDirectory(const std::string& path);

// The process's current directory, without a trailing separator except at
// the root. Nothing when the system cannot tell (for example when the
// directory was removed).
std::optional<std::string> CurrentDirectory();

// Every entry name of a directory, "." and ".." included, sorted by name in
// byte order (so the same tree is always walked in the same order). Nothing
// when the path cannot be opened as a directory.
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
};

PathStatus QueryPathStatus(const std::string& path);

// ---------------------------------------------------------------------------
// Console, signals, machine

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

// Processor cores available to the process; at least 1.
unsigned CpuCoreCount();

// Physical memory of the machine in bytes; 0 when the system cannot tell.
std::uint64_t PhysicalMemoryBytes();

}  // namespace tessarca

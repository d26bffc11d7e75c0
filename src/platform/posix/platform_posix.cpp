// The platform layer on POSIX systems (Linux first).
//
// Every path is passed through SystemPath, which turns each "\" into "/": the
// archiver accepts both separators in arguments and in stored directory
// texts, while this system knows only "/". A file whose own name contains a
// "\" therefore cannot be reached through this layer.
//
// Files are opened with O_NONBLOCK and then switched back to blocking mode,
// so that a FIFO met where a file was expected makes the open fail or the
// first read end instead of stopping the program while it waits for a peer.

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace tessarca {
namespace {

std::string SystemPath(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

int Descriptor(const FileHandle& file) { return static_cast<int>(file.native); }

FileHandle OpenWithFlags(const std::string& path, int flags) {
  const std::string system_path = SystemPath(path);
  int fd;
  do {
    fd = ::open(system_path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileHandle{};
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return FileHandle{};
  }
  return FileHandle{fd};
}

// An archive is written only into a regular file: a pipe or a device would
// take the entries but could never be read back, and a FIFO nobody reads
// would stop the run.
FileHandle OpenRegularWithFlags(const std::string& path, int flags) {
  FileHandle file = OpenWithFlags(path, flags);
  if (IsOpen(file) && !IsRegularFile(file)) CloseFile(file);
  return file;
}

// The type, size and identity of a status read.
void FillStatus(PathStatus& result, const struct stat& status) {
  result.ok = true;
  if (S_ISREG(status.st_mode)) {
    result.type = PathType::kRegularFile;
    result.size = static_cast<std::int64_t>(status.st_size);
  } else if (S_ISDIR(status.st_mode)) {
    result.type = PathType::kDirectory;
  }
  result.device = static_cast<std::uint64_t>(status.st_dev);
  result.inode = static_cast<std::uint64_t>(status.st_ino);
  result.links = static_cast<std::uint64_t>(status.st_nlink);
}

// Listings without d_type (it is not POSIX) leave every type to a status
// query.
ListedType ListedTypeOf(const dirent& entry) {
#ifdef _DIRENT_HAVE_D_TYPE
  switch (entry.d_type) {
    case DT_REG:
      return ListedType::kRegularFile;
    case DT_DIR:
      return ListedType::kDirectory;
    case DT_LNK:
      return ListedType::kSymlink;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return ListedType::kOther;
    default:
      return ListedType::kUnknown;
  }
#else
  (void)entry;
  return ListedType::kUnknown;
#endif
}

}  // namespace

bool IsAbsolutePath(std::string_view path) { return !path.empty() && IsSeparator(path.front()); }

bool HasDriveLetters() { return false; }

bool IsOpen(const FileHandle& file) { return file.native >= 0; }

FileHandle OpenForReading(const std::string& path) { return OpenWithFlags(path, O_RDONLY); }

FileHandle OpenForWriting(const std::string& path) { return OpenRegularWithFlags(path, O_WRONLY); }

FileHandle CreateForReadWrite(const std::string& path) {
  return OpenRegularWithFlags(path, O_RDWR | O_CREAT | O_TRUNC);
}

FileHandle OpenForReadWrite(const std::string& path) { return OpenRegularWithFlags(path, O_RDWR); }

FileHandle OpenOrCreateArchive(const std::string& path, bool& created) {
  FileHandle file = OpenRegularWithFlags(path, O_RDWR | O_CREAT | O_EXCL);
  created = IsOpen(file);
  if (!created && errno == EEXIST) file = OpenRegularWithFlags(path, O_RDWR);
  return file;
}

LockStatus LockForWriting(const FileHandle& file, bool wait) {
  int result;
  do {
    result = ::flock(Descriptor(file), LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return LockStatus::kLocked;
  if (errno == EWOULDBLOCK) return LockStatus::kBusy;
  return LockStatus::kUnsupported;
}

bool WriterLockHeld(const FileHandle& file) {
  if (::flock(Descriptor(file), LOCK_SH | LOCK_NB) == 0) {
    ::flock(Descriptor(file), LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

bool SyncFile(const FileHandle& file) {
  int result;
  do {
    result = ::fsync(Descriptor(file));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool SyncParentDirectory(const std::string& path) {
  const std::string system_path = SystemPath(path);
  const std::size_t last = system_path.find_last_of('/');
  const std::string parent = last == std::string::npos ? "." : last == 0 ? "/" : system_path.substr(0, last);
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool IsRegularFile(const FileHandle& file) {
  struct stat status;
  return IsOpen(file) && ::fstat(Descriptor(file), &status) == 0 && S_ISREG(status.st_mode);
}

FileHandle StandardInput() {
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  return fd >= 0 ? FileHandle{fd} : FileHandle{};
}

FileHandle StandardOutput() {
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  return fd >= 0 ? FileHandle{fd} : FileHandle{};
}

bool IsTerminal(const FileHandle& file) { return IsOpen(file) && ::isatty(Descriptor(file)) == 1; }

bool CreateReplacement(const std::string& path, Replacement& replacement) {
  replacement = Replacement{};
  char* resolved = ::realpath(SystemPath(path).c_str(), nullptr);
  if (resolved == nullptr) return false;
  replacement.target = resolved;
  std::free(resolved);
  struct stat status;
  if (::stat(replacement.target.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
      ::access(replacement.target.c_str(), W_OK) != 0) {
    return false;
  }
  const std::string directory = replacement.target.substr(0, replacement.target.find_last_of('/') + 1);
  static std::uint64_t sequence = 0;
  for (int attempt = 0; attempt < 64 && !IsOpen(replacement.file); ++attempt) {
    replacement.temporary =
        directory + ".tessarca-" + std::to_string(::getpid()) + "-r" + std::to_string(sequence++) + ".tmp";
    int fd;
    do {
      fd = ::open(replacement.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) replacement.file = FileHandle{fd};
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (!IsOpen(replacement.file)) return false;
  // The owner and group first: changing them may clear set-ID bits.
  const int fd = Descriptor(replacement.file);
  struct stat made;
  const bool owned = ::fstat(fd, &made) == 0 && ((made.st_uid == status.st_uid && made.st_gid == status.st_gid) ||
                                                  ::fchown(fd, status.st_uid, status.st_gid) == 0);
  if (!owned || ::fchmod(fd, status.st_mode & 07777) != 0) {
    DiscardReplacement(replacement);
    return false;
  }
  return true;
}

bool CommitReplacement(Replacement& replacement) {
  const bool synced = SyncFile(replacement.file);
  CloseFile(replacement.file);
  if (!synced || ::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
    ::unlink(replacement.temporary.c_str());
    return false;
  }
  SyncParentDirectory(replacement.target);
  return true;
}

void DiscardReplacement(Replacement& replacement) {
  CloseFile(replacement.file);
  if (!replacement.temporary.empty()) ::unlink(replacement.temporary.c_str());
}

void RemovePathFromSignal(const char* path) { ::unlink(path); }

FileHandle CreateUnnamedTemporaryFile() {
  const char* directory = std::getenv("TMPDIR");
  const std::string place = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  do {
    fd = ::open(place.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
#endif
  if (fd < 0) {
    // File systems without O_TMPFILE: a name that is removed at once.
    std::string name = place + "/.tessarca-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  return fd >= 0 ? FileHandle{fd} : FileHandle{};
}

std::int64_t ReadBytes(const FileHandle& file, void* buffer, std::size_t count) {
  if (!IsOpen(file)) return -1;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const std::size_t piece = std::min<std::size_t>(count - total, SSIZE_MAX);
    const ssize_t got = ::read(Descriptor(file), bytes + total, piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(total);
}

namespace {

// Writes all `count` bytes through `put(bytes, piece, done)`, one system call
// writing at most `piece` bytes of the rest after `done` written, again
// when a signal cut it short.
template <typename Put>
bool WriteAll(const void* buffer, std::size_t count, Put put) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const std::size_t piece = std::min<std::size_t>(count - total, SSIZE_MAX);
    const ssize_t written = put(bytes + total, piece, total);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    total += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool WriteBytes(const FileHandle& file, const void* buffer, std::size_t count) {
  if (!IsOpen(file)) return false;
  const int fd = Descriptor(file);
  return WriteAll(buffer, count, [fd](const unsigned char* bytes, std::size_t piece, std::size_t) {
    return ::write(fd, bytes, piece);
  });
}

bool WriteBytesAt(const FileHandle& file, const void* buffer, std::size_t count, std::uint64_t offset) {
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (!IsOpen(file) || count > kMost || offset > kMost - count) return false;
  const int fd = Descriptor(file);
  return WriteAll(buffer, count, [fd, offset](const unsigned char* bytes, std::size_t piece, std::size_t done) {
    return ::pwrite(fd, bytes, piece, static_cast<off_t>(offset + done));
  });
}

bool SeekTo(const FileHandle& file, std::uint64_t offset) {
  if (!IsOpen(file) || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  return ::lseek(Descriptor(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool TruncateFile(const FileHandle& file, std::uint64_t size) {
  if (!IsOpen(file) || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  int result;
  do {
    result = ::ftruncate(Descriptor(file), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void CloseFile(FileHandle& file) {
  // Linux releases the descriptor even when close reports EINTR, so a retry
  // could close a descriptor that another open has reused.
  if (IsOpen(file)) ::close(Descriptor(file));
  file = FileHandle{};
}

namespace {

FileMetadata MetadataOf(const struct stat& status) {
  FileMetadata metadata;
  metadata.has_time = true;
  metadata.modification_time =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  metadata.has_permissions = true;
  metadata.permissions = static_cast<std::uint32_t>(status.st_mode) & 07777;
  return metadata;
}

}  // namespace

FileMetadata ReadFileMetadata(const FileHandle& file) {
  struct stat status;
  if (!IsOpen(file) || ::fstat(Descriptor(file), &status) != 0) return FileMetadata{};
  return MetadataOf(status);
}

namespace {

// The modification time of `metadata` as futimens and utimensat take it;
// the access time stays as it is.
void TimesOf(const FileMetadata& metadata, struct timespec (&times)[2]) {
  constexpr std::int64_t kBillion = 1000000000;
  std::int64_t seconds = metadata.modification_time / kBillion;
  std::int64_t nanoseconds = metadata.modification_time % kBillion;
  if (nanoseconds < 0) {
    nanoseconds += kBillion;
    seconds -= 1;
  }
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
}

bool RestoreDescriptorMetadata(int fd, const FileMetadata& metadata, std::uint32_t creation_mask) {
  bool restored = true;
  if (metadata.has_time) {
    struct timespec times[2];
    TimesOf(metadata, times);
    restored = ::futimens(fd, times) == 0;
  }
  if (metadata.has_permissions) {
    const mode_t mode = static_cast<mode_t>(metadata.permissions & 0777 & ~creation_mask);
    restored = ::fchmod(fd, mode) == 0 && restored;
  }
  return restored;
}

}  // namespace

bool RestoreFileMetadata(const FileHandle& file, const FileMetadata& metadata, std::uint32_t creation_mask) {
  if (!IsOpen(file)) return false;
  return RestoreDescriptorMetadata(Descriptor(file), metadata, creation_mask);
}

std::uint32_t FileCreationMask() {
  // Linux shows the mask in the process status; setting it to read it back
  // would change it for an instant for every thread.
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return mask & 0777;
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<std::uint32_t>(mask) & 0777;
}

bool ToLocalTime(std::int64_t seconds, LocalTime& local) {
  const time_t moment = static_cast<time_t>(seconds);
  if (static_cast<std::int64_t>(moment) != seconds) return false;
  struct tm parts;
  if (::localtime_r(&moment, &parts) == nullptr) return false;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  return true;
}

PathEntry LookUpPath(const std::string& path) {
  PathEntry entry;
  struct stat status;
  if (path.empty() || ::stat(SystemPath(path).c_str(), &status) != 0) return entry;
  entry.found = true;
  entry.is_directory = S_ISDIR(status.st_mode);
  if (!entry.is_directory && status.st_size > 0) entry.size = static_cast<std::uint64_t>(status.st_size);
  return entry;
}

bool HasDirectoryAttribute(const std::string& path) {
  struct stat status;
  return !path.empty() && ::stat(SystemPath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool MakeDirectory(const std::string& path) {
  return !path.empty() && ::mkdir(SystemPath(path).c_str(), 0777) == 0;
}

namespace {

// A directory opened only as a place to make names in: no read permission is
// needed, and nothing can be read or written through the descriptor itself.
#ifdef O_PATH
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// One name inside a directory, as the *at calls take it.
bool IsPlainComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

int OpenAt(int directory, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(directory, name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string JoinName(const std::string& directory, const std::string& name) {
  return !directory.empty() && directory.back() == '/' ? directory + name : directory + '/' + name;
}

}  // namespace

bool IsOpen(const DirectoryHandle& directory) { return directory.native >= 0; }

void CloseDirectory(DirectoryHandle& directory) {
  if (IsOpen(directory)) ::close(static_cast<int>(directory.native));
  directory = DirectoryHandle{};
}

DirectoryHandle OpenDestination(const std::string& path) {
  const std::string system_path = SystemPath(path);
  if (system_path.empty()) return DirectoryHandle{};
  int fd = OpenAt(AT_FDCWD, system_path, kDirectoryFlags);
  if (fd < 0 && errno == ENOENT) {
    // Outermost first; "exists already" is the final open's to judge.
    for (std::size_t i = 1; i < system_path.size(); ++i) {
      if (system_path[i] == '/') ::mkdir(system_path.substr(0, i).c_str(), 0777);
    }
    ::mkdir(system_path.c_str(), 0777);
    fd = OpenAt(AT_FDCWD, system_path, kDirectoryFlags);
  }
  if (fd < 0) return DirectoryHandle{};
  return DirectoryHandle{fd, system_path};
}

ChildStatus MakeChildDirectory(const DirectoryHandle& parent, const std::string& name, bool probably_exists,
                               DirectoryHandle& child) {
  child = DirectoryHandle{};
  if (!IsOpen(parent) || !IsPlainComponent(name)) return ChildStatus::kFailed;
  const int directory = static_cast<int>(parent.native);
  // O_NOFOLLOW: a link at the name makes the open fail instead of leading
  // elsewhere, also one swapped in after the mkdirat.
  const int flags = kDirectoryFlags | O_NOFOLLOW;
  if (!probably_exists) ::mkdirat(directory, name.c_str(), 0777);
  int fd = OpenAt(directory, name, flags);
  if (fd < 0 && errno == ENOENT && probably_exists) {
    ::mkdirat(directory, name.c_str(), 0777);
    fd = OpenAt(directory, name, flags);
  }
  if (fd >= 0) {
    child = DirectoryHandle{fd, JoinName(parent.path, name)};
    return ChildStatus::kOpened;
  }
  struct stat status;
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    return ChildStatus::kLink;
  }
  return ChildStatus::kFailed;
}

ChildStatus CreateFileBelow(const DirectoryHandle& directory, const std::string& name, FileHandle& file) {
  file = FileHandle{};
  if (!IsOpen(directory) || !IsPlainComponent(name)) return ChildStatus::kFailed;
  const int parent = static_cast<int>(directory.native);
  // Creating first costs nothing extra where the name is free, the usual
  // case; O_EXCL with O_NOFOLLOW never opens anything that stands there.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = OpenAt(parent, name, flags);
  if (fd < 0 && errno == EEXIST && ::unlinkat(parent, name.c_str(), 0) == 0) fd = OpenAt(parent, name, flags);
  if (fd < 0) return ChildStatus::kFailed;
  file = FileHandle{fd};
  return ChildStatus::kOpened;
}

namespace {

// Makes something new in `parent` under the next free temporary name:
// `make(name)` returns 0 when it made it, or the errno of its failure. A
// name of an earlier run's killed process may stand there: then the next.
template <typename Make>
ChildStatus MakeUnderTemporaryName(std::uint64_t& sequence, std::string& name, Make make) {
  static const std::string prefix = ".tessarca-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = prefix;
    name += std::to_string(sequence++);
    name += ".tmp";
    int error;
    do {
      error = make(name);
    } while (error == EINTR);
    if (error == 0) return ChildStatus::kOpened;
    if (error != EEXIST) break;
  }
  return ChildStatus::kFailed;
}

}  // namespace

ChildStatus CreateTemporaryBelow(const DirectoryHandle& directory, std::uint64_t& sequence,
                                 const FileMetadata& metadata, std::string& name, FileHandle& file) {
  file = FileHandle{};
  if (!IsOpen(directory)) return ChildStatus::kFailed;
  const int parent = static_cast<int>(directory.native);
  // The bits are given at creation, where the creation mask applies, which
  // spares a call per file; never set-user-ID, set-group-ID or sticky.
  const auto mode = static_cast<mode_t>(metadata.has_permissions ? metadata.permissions & 0777 : 0666);
  return MakeUnderTemporaryName(sequence, name, [&](const std::string& candidate) {
    const int fd = ::openat(parent, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    file = FileHandle{fd};
    return 0;
  });
}

ChildStatus CreateSymbolicLinkBelow(const DirectoryHandle& directory, std::uint64_t& sequence,
                                    const std::string& target, std::string& name) {
  if (!IsOpen(directory) || target.empty() || target.find('\0') != std::string::npos) return ChildStatus::kFailed;
  const int parent = static_cast<int>(directory.native);
  return MakeUnderTemporaryName(sequence, name, [&](const std::string& candidate) {
    return ::symlinkat(target.c_str(), parent, candidate.c_str()) == 0 ? 0 : errno;
  });
}

ChildStatus CreateHardLinkBelow(const DirectoryHandle& directory, std::uint64_t& sequence,
                                const DirectoryHandle& target_directory, const std::string& target_name,
                                std::string& name) {
  if (!IsOpen(directory) || !IsOpen(target_directory) || !IsPlainComponent(target_name)) {
    return ChildStatus::kFailed;
  }
  const int parent = static_cast<int>(directory.native);
  const int from = static_cast<int>(target_directory.native);
  // Without AT_SYMLINK_FOLLOW a link at `target_name` is linked itself,
  // never what it points to.
  return MakeUnderTemporaryName(sequence, name, [&](const std::string& candidate) {
    return ::linkat(from, target_name.c_str(), parent, candidate.c_str(), 0) == 0 ? 0 : errno;
  });
}

ChildStatus PlaceLinkBelow(const DirectoryHandle& directory, const std::string& temporary, const std::string& name,
                           const FileMetadata& metadata, bool& metadata_taken) {
  metadata_taken = true;
  if (!IsOpen(directory)) return ChildStatus::kFailed;
  const int parent = static_cast<int>(directory.native);
  if (metadata.has_time) {
    struct timespec times[2];
    TimesOf(metadata, times);
    metadata_taken = ::utimensat(parent, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  }
  if (!IsPlainComponent(name) || ::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0) {
    ::unlinkat(parent, temporary.c_str(), 0);
    return ChildStatus::kFailed;
  }
  // Two names of one file make rename do nothing: the temporary one stays,
  // and goes here.
  ::unlinkat(parent, temporary.c_str(), 0);
  return ChildStatus::kOpened;
}

void DiscardLinkBelow(const DirectoryHandle& directory, const std::string& temporary) {
  if (IsOpen(directory)) ::unlinkat(static_cast<int>(directory.native), temporary.c_str(), 0);
}

bool RestoreDirectoryMetadata(const DirectoryHandle& directory, const FileMetadata& metadata,
                              std::uint32_t creation_mask) {
  if (!IsOpen(directory)) return false;
  // The held descriptor may only name the place (O_PATH); the directory
  // itself, opened through it, takes the time and the bits.
  const int fd = OpenAt(static_cast<int>(directory.native), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool restored = RestoreDescriptorMetadata(fd, metadata, creation_mask);
  ::close(fd);
  return restored;
}

ChildStatus PlaceTemporaryBelow(const DirectoryHandle& directory, FileHandle& file, const std::string& temporary,
                                const std::string& name, const FileMetadata& metadata, bool& metadata_taken) {
  FileMetadata time = metadata;
  time.has_permissions = false;  // given at creation
  metadata_taken = RestoreFileMetadata(file, time, 0);
  CloseFile(file);
  const int parent = static_cast<int>(directory.native);
  if (!IsOpen(directory) || !IsPlainComponent(name) || ::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0) {
    ::unlinkat(parent, temporary.c_str(), 0);
    return ChildStatus::kFailed;
  }
  return ChildStatus::kOpened;
}

void DiscardTemporaryBelow(const DirectoryHandle& directory, FileHandle& file, const std::string& temporary) {
  CloseFile(file);
  if (IsOpen(directory)) ::unlinkat(static_cast<int>(directory.native), temporary.c_str(), 0);
}

std::string SignalRemovalText(const DirectoryHandle&, const std::string& temporary) { return temporary; }

void RemoveFromSignal(std::intptr_t directory, const char* text) {
  ::unlinkat(static_cast<int>(directory), text, 0);
}

bool IsStorableComponent(std::string_view component) {
  return !component.empty() && component != "." && component != ".." && component.size() <= NAME_MAX &&
         component.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsDeviceName(std::string_view) { return false; }

std::optional<std::string> CurrentDirectory() {
  std::string buffer(256, '\0');
  // Paths may exceed PATH_MAX on Linux; the bound only stops a runaway loop.
  while (buffer.size() <= (std::size_t{1} << 20)) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return std::nullopt;
    buffer.assign(buffer.size() * 2, '\0');
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> ListDirectory(const std::string& path) {
  auto entries = ListDirectoryEntries(path);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (ListedEntry& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

std::optional<std::vector<ListedEntry>> ListDirectoryEntries(const std::string& path) {
  DIR* directory = ::opendir(SystemPath(path).c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<ListedEntry> entries;
  bool has_dot = false;
  bool has_dot_dot = false;
  // readdir tells the end of the listing from a failure only by errno.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    ListedEntry listed{entry->d_name, ListedTypeOf(*entry)};
    has_dot = has_dot || listed.name == ".";
    has_dot_dot = has_dot_dot || listed.name == "..";
    entries.push_back(std::move(listed));
  }
  const bool failed = errno != 0;
  ::closedir(directory);
  if (failed) return std::nullopt;
  // Some file systems do not report the two entries; callers see them always.
  if (!has_dot) entries.push_back({".", ListedType::kDirectory});
  if (!has_dot_dot) entries.push_back({"..", ListedType::kDirectory});
  // char_traits<char> compares bytes unsigned.
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return entries;
}

PathStatus QueryPathStatus(const std::string& path) {
  PathStatus result;
  const std::string system_path = SystemPath(path);
  struct stat status;
  if (path.empty() || ::lstat(system_path.c_str(), &status) != 0) return result;
  result.is_symlink = S_ISLNK(status.st_mode);
  if (result.is_symlink && ::stat(system_path.c_str(), &status) != 0) return result;
  FillStatus(result, status);
  return result;
}

FileHandle OpenInputFile(const std::string& path, PathStatus& status, FileMetadata* metadata) {
  status = PathStatus{};
  if (path.empty()) return FileHandle{};
  // O_NONBLOCK lets a FIFO or a device open at once, and changes nothing
  // for a regular file, so it stays set: no further call per file.
  const std::string system_path = SystemPath(path);
  int fd;
  do {
    fd = ::open(system_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileHandle{};
  FileHandle file{fd};
  struct stat info;
  if (::fstat(fd, &info) == 0) {
    FillStatus(status, info);
    if (metadata != nullptr) *metadata = MetadataOf(info);
  }
  if (!status.ok || status.type != PathType::kRegularFile) CloseFile(file);
  return file;
}

std::optional<SymbolicLink> ReadSymbolicLink(const std::string& path) {
  const std::string system_path = SystemPath(path);
  struct stat status;
  if (path.empty() || ::lstat(system_path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
  // st_size is the target's length, but a link may change between the calls.
  std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
  while (target.size() <= (std::size_t{1} << 20)) {
    const ssize_t length = ::readlink(system_path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      SymbolicLink link{std::move(target), MetadataOf(status)};
      link.metadata.has_permissions = false;
      return link;
    }
    target.assign(target.size() * 2, '\0');
  }
  return std::nullopt;
}

std::optional<FileMetadata> ReadDirectoryMetadata(const std::string& path) {
  struct stat status;
  if (path.empty() || ::stat(SystemPath(path).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::nullopt;
  }
  return MetadataOf(status);
}

PathStatus QueryOpenFile(const FileHandle& file) {
  PathStatus result;
  struct stat status;
  if (!IsOpen(file) || ::fstat(Descriptor(file), &status) != 0) return result;
  FillStatus(result, status);
  return result;
}

// The archives of older builds with 8-bit names came from Windows; here a
// name is bytes, and nothing is converted.
std::optional<std::string> CodePageToUtf8(std::string_view text) { return std::string(text); }

std::optional<std::vector<std::string>> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

// A terminal takes the bytes as they are; its encoding is the user's.
ConsoleState StartConsole() { return ConsoleState{}; }

void EndConsole(const ConsoleState&) {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool InstallInterruptHandler(InterruptHandler handler) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // While one interruption is handled the other waits, so the handler never
  // runs twice over the same half-written archive.
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  // A file-size limit makes the write fail (and the archive is cut back)
  // instead of ending the process in the middle of an entry.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0 &&
         ::sigaction(SIGHUP, &action, nullptr) == 0 && ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

int InterruptSignalNumber() { return SIGINT; }

int TerminateSignalNumber() { return SIGTERM; }

void ExitImmediately(int status) { ::_exit(status); }

double MonotonicSeconds() {
  timespec now = {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

unsigned CpuCoreCount() {
#ifdef __linux__
  // The CPUs this process may run on (taskset, a container's cpuset), not
  // every CPU of the machine. The set grows until the kernel's mask fits it.
  for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool known = ::sched_getaffinity(0, size, set) == 0;
    const int error = errno;
    const int count = known ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (count > 0) return static_cast<unsigned>(count);
    if (known || error != EINVAL) break;
  }
#endif
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<unsigned>(cores) : 1u;
}

std::uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

void PreferLargePages(void* address, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kLargePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)address;
  (void)bytes;
#endif
}

}  // namespace tessarca

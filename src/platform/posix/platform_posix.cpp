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
#include <ctime>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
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
    fd = ::open(system_path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileHandle{};
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return FileHandle{};
  }
  return FileHandle{fd};
}

}  // namespace

bool IsAbsolutePath(std::string_view path) { return !path.empty() && IsSeparator(path.front()); }

bool HasDriveLetters() { return false; }

bool IsOpen(const FileHandle& file) { return file.native >= 0; }

FileHandle OpenForReading(const std::string& path) { return OpenWithFlags(path, O_RDONLY); }

FileHandle OpenForWriting(const std::string& path) { return OpenWithFlags(path, O_WRONLY); }

FileHandle CreateForReadWrite(const std::string& path) {
  return OpenWithFlags(path, O_RDWR | O_CREAT | O_TRUNC);
}

FileHandle CreateOutputFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a link instead of writing through it;
  // the link is then removed and the file created in its place. A second
  // failure (someone re-created the link meanwhile) is reported as such.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  FileHandle file = OpenWithFlags(path, flags);
  if (IsOpen(file) || errno != ELOOP) return file;
  const std::string system_path = SystemPath(path);
  struct stat link_status;
  if (::lstat(system_path.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode)) {
    return FileHandle{};
  }
  if (::unlink(system_path.c_str()) != 0) return FileHandle{};
  return OpenWithFlags(path, flags);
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

bool WriteBytes(const FileHandle& file, const void* buffer, std::size_t count) {
  if (!IsOpen(file)) return false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const std::size_t piece = std::min<std::size_t>(count - total, SSIZE_MAX);
    const ssize_t put = ::write(Descriptor(file), bytes + total, piece);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    total += static_cast<std::size_t>(put);
  }
  return true;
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

FileMetadata ReadFileMetadata(const FileHandle& file) {
  FileMetadata metadata;
  struct stat status;
  if (!IsOpen(file) || ::fstat(Descriptor(file), &status) != 0) return metadata;
  metadata.has_time = true;
  metadata.modification_time =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  metadata.has_permissions = true;
  metadata.permissions = static_cast<std::uint32_t>(status.st_mode) & 07777;
  return metadata;
}

bool RestoreFileMetadata(const FileHandle& file, const FileMetadata& metadata, std::uint32_t creation_mask) {
  if (!IsOpen(file)) return false;
  bool restored = true;
  if (metadata.has_time) {
    constexpr std::int64_t kBillion = 1000000000;
    std::int64_t seconds = metadata.modification_time / kBillion;
    std::int64_t nanoseconds = metadata.modification_time % kBillion;
    if (nanoseconds < 0) {
      nanoseconds += kBillion;
      seconds -= 1;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays as the write left it
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    restored = ::futimens(Descriptor(file), times) == 0;
  }
  if (metadata.has_permissions) {
    const mode_t mode = static_cast<mode_t>(metadata.permissions & 0777 & ~creation_mask);
    restored = ::fchmod(Descriptor(file), mode) == 0 && restored;
  }
  return restored;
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
  DIR* directory = ::opendir(SystemPath(path).c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<std::string> names;
  bool has_dot = false;
  bool has_dot_dot = false;
  while (const dirent* entry = ::readdir(directory)) {
    std::string name(entry->d_name);
    has_dot = has_dot || name == ".";
    has_dot_dot = has_dot_dot || name == "..";
    names.push_back(std::move(name));
  }
  ::closedir(directory);
  // Some file systems do not report the two entries; callers see them always.
  if (!has_dot) names.emplace_back(".");
  if (!has_dot_dot) names.emplace_back("..");
  std::sort(names.begin(), names.end());  // char_traits<char> compares bytes unsigned
  return names;
}

PathStatus QueryPathStatus(const std::string& path) {
  PathStatus result;
  const std::string system_path = SystemPath(path);
  struct stat status;
  if (path.empty() || ::lstat(system_path.c_str(), &status) != 0) return result;
  result.is_symlink = S_ISLNK(status.st_mode);
  if (result.is_symlink && ::stat(system_path.c_str(), &status) != 0) return result;
  result.ok = true;
  if (S_ISREG(status.st_mode)) {
    result.type = PathType::kRegularFile;
    result.size = static_cast<std::int64_t>(status.st_size);
  } else if (S_ISDIR(status.st_mode)) {
    result.type = PathType::kDirectory;
  }
  result.device = static_cast<std::uint64_t>(status.st_dev);
  result.inode = static_cast<std::uint64_t>(status.st_ino);
  return result;
}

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
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<unsigned>(cores) : 1u;
}

std::uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace tessarca

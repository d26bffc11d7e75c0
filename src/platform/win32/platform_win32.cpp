// The platform layer on Windows (32-bit console program, UTF-16 "W" calls).
//
// The program's texts are UTF-8 and the system's names UTF-16: every name
// goes in through SystemPath or WideText (MultiByteToWideChar, which refuses
// a text that is not UTF-8 rather than guess what it meant) and comes out
// through Utf8Text. Nothing goes through the ANSI code page, which cannot
// spell most names, so no name is ever written as another.
//
// Files go through kernel32: CreateFileW (always sharing read and write, with
// normal attributes), ReadFile, WriteFile, SetFilePointerEx, CloseHandle;
// sizes through FindFirstFileW, directories through CreateDirectoryW,
// GetFileAttributesW and GetCurrentDirectoryW. The collector's listing and
// status query come from the C runtime's wide forms (_wfullpath,
// _wfindfirst64, _wstat64), and the command line from its wide parse.
//
// SystemPath also turns each "/" into "\": the archiver writes "/" in the
// paths its collector builds, and a few calls are stricter about the
// separator than CreateFileW is.
//
// Paths are drive-qualified when their second character is ":"; everything
// else is relative to the current directory, also a path that starts with a
// separator (the program joins it to the current directory itself).
//
// An interruption (Ctrl+C, Ctrl+Break) reaches the handler on a thread of its
// own that the console starts, while the program's thread may still be
// writing; TruncateFile therefore sets the end of the file without touching
// the file position, which belongs to the writing thread.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // Vista: SetFileInformationByHandle
#endif

#include "platform/platform.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <windows.h>

#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

// The program matches its own wildcards; the C runtime must hand "*.bmp" on
// as typed instead of replacing it by the names it matches.
extern "C" {
int _dowildcard = 0;
}

// msvcrt's wide counterpart of the parse that gave main its argv: the same
// rules for quotes and backslashes, without the ANSI code page in between.
// (CommandLineToArgvW splits differently in corner cases and would bring in
// shell32.) MinGW declares it only in a header of its own start-up code.
struct CrtStartupInfo {
  int new_mode;
};
extern "C" __declspec(dllimport) int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                                                             int expand_wildcards, CrtStartupInfo* startup);

namespace tessarca {
namespace {

// Full paths are read into this many UTF-16 units: the calls take no longer
// paths without the "\\?\" form, which the program does not use.
constexpr std::size_t kPathBuffer = MAX_PATH;

// Stands for the volume of a path whose own identity cannot be read; volume
// serial numbers have 32 bits, so no real volume is confused with it.
constexpr std::uint64_t kNoVolume = std::uint64_t{1} << 32;

// The UTF-16 form of a UTF-8 text; nothing when the text is not UTF-8 (a
// stray byte, a truncated, overlong or surrogate sequence), which no
// Windows name can be.
std::optional<std::wstring> WideText(std::string_view text) {
  if (text.empty()) return std::wstring();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int bytes = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, wide.data(), units) != units) {
    return std::nullopt;
  }
  return wide;
}

// UTF-8 as it would spell each unit on its own: a lone surrogate becomes
// three bytes that no UTF-8 decoder accepts, so the text names nothing,
// least of all some other file, and the caller can tell it.
std::string SpelledByUnit(std::wstring_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code < 0x800) {
      bytes += static_cast<char>(0xC0 | (code >> 6));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes += static_cast<char>(0xE0 | (code >> 12));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (code >> 18));
      bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return bytes;
}

// The UTF-8 form of a system text. `exact` is cleared when the text is not
// valid UTF-16 (a lone surrogate); the result is then SpelledByUnit's.
std::string Utf8Text(std::wstring_view text, bool* exact = nullptr) {
  if (exact != nullptr) *exact = true;
  if (text.empty()) return std::string();
  if (text.size() <= static_cast<std::size_t>(INT_MAX)) {
    const int units = static_cast<int>(text.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, nullptr, 0, nullptr,
                                            nullptr);
    if (bytes > 0) {
      std::string narrow(static_cast<std::size_t>(bytes), '\0');
      if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, narrow.data(), bytes, nullptr,
                                nullptr) == bytes) {
        return narrow;
      }
    }
  }
  if (exact != nullptr) *exact = false;
  return SpelledByUnit(text);
}

// A path as the system takes it: UTF-16, with each "/" turned into "\".
// Nothing for a text that is not UTF-8.
std::optional<std::wstring> SystemPath(std::string_view path) {
  std::optional<std::wstring> result = WideText(path);
  if (result) std::replace(result->begin(), result->end(), L'/', L'\\');
  return result;
}

HANDLE Native(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.native); }

FileHandle FromNative(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return FileHandle{};
  return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

FileHandle Open(const std::string& path, DWORD access, DWORD disposition) {
  const std::optional<std::wstring> system_path = SystemPath(path);
  if (path.empty() || !system_path) return FileHandle{};
  // Delete sharing lets an archive be replaced by its rewrite while a
  // reader has it open.
  return FromNative(::CreateFileW(system_path->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// An archive is written only into a file on a disk: "CON", "NUL", a pipe
// or a serial port would take the entries but could never be read back.
FileHandle OpenRegular(const std::string& path, DWORD access, DWORD disposition) {
  FileHandle file = Open(path, access, disposition);
  if (IsOpen(file) && !IsRegularFile(file)) CloseFile(file);
  return file;
}

// The C runtime's status query fails on "C:\dir\" and on a bare "C:"; the
// text it is given names the same directory without those forms.
std::wstring StatusPath(std::wstring system_path) {
  while (system_path.size() > 1 && system_path.back() == L'\\' &&
         !(system_path.size() == 3 && system_path[1] == L':')) {
    system_path.pop_back();
  }
  if (system_path.size() == 2 && system_path[1] == L':') system_path += L'.';
  return system_path;
}

// Texts that Windows reads as something else than a file or directory of
// that name: a component of dots and spaces other than "." and ".." (the
// system drops dots and spaces at the end of a name, so "..." can come to
// mean ".."), and a ":" past the drive, which names a stream of a file or
// nothing at all. No file can be called so; where the program creates things
// from names read out of an archive, such paths are refused.
bool IsReadOtherwise(std::string_view path) {
  if (path.find(':', 2) != std::string_view::npos) return true;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find_first_of("\\/", begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(begin, end - begin);
    if (!part.empty() && part != "." && part != ".." && part.find_first_not_of(". ") == std::string_view::npos) {
      return true;
    }
    begin = end + 1;
  }
  return false;
}

// The same test for one name that is made inside a directory, where any
// ":" names a stream.
bool IsComponentReadOtherwise(std::string_view name) {
  return name.find(':') != std::string_view::npos || name.find_first_not_of(". ") == std::string_view::npos;
}

bool HasWildcard(std::string_view path) { return path.find_first_of("*?") != std::string_view::npos; }

// The size of the file a link points to (FindFirstFileW reports the link's
// own); 0 when it cannot be opened.
std::uint64_t SizeThroughLink(const std::wstring& system_path) {
  const HANDLE handle = ::CreateFileW(system_path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER size = {};
  const bool ok = ::GetFileSizeEx(handle, &size) != 0 && size.QuadPart > 0;
  ::CloseHandle(handle);
  return ok ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// Volume and file index of whatever the path leads to (links followed), for
// the collector's loop protection; false when the object cannot be opened.
bool FileIdentity(const std::wstring& system_path, std::uint64_t& device, std::uint64_t& index) {
  // Backup semantics let a directory be opened; no access right is asked for,
  // so a file that others hold open is no obstacle.
  const HANDLE handle = ::CreateFileW(system_path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!ok) return false;
  device = info.dwVolumeSerialNumber;
  index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// FNV-1a of the full path's UTF-16 units, ASCII letters folded as Windows
// compares names: the identity of something that cannot be opened, distinct
// for every place.
std::uint64_t PathIdentity(const std::wstring& system_path) {
  wchar_t full[kPathBuffer];
  const wchar_t* text = ::_wfullpath(full, system_path.c_str(), kPathBuffer) != nullptr ? full : system_path.c_str();
  std::uint64_t hash = 14695981039346656037ull;
  for (; *text != L'\0'; ++text) {
    const wchar_t c = *text >= L'a' && *text <= L'z' ? static_cast<wchar_t>(*text - L'a' + L'A') : *text;
    hash = (hash ^ (static_cast<std::uint64_t>(c) & 0xFF)) * 1099511628211ull;
    hash = (hash ^ (static_cast<std::uint64_t>(c) >> 8)) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

bool IsAbsolutePath(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

bool HasDriveLetters() { return true; }

bool IsOpen(const FileHandle& file) { return file.native != -1 && file.native != 0; }

FileHandle OpenForReading(const std::string& path) { return Open(path, GENERIC_READ, OPEN_EXISTING); }

FileHandle OpenForWriting(const std::string& path) { return OpenRegular(path, GENERIC_WRITE, OPEN_EXISTING); }

FileHandle CreateForReadWrite(const std::string& path) {
  return OpenRegular(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
}

FileHandle OpenForReadWrite(const std::string& path) {
  return OpenRegular(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

FileHandle OpenOrCreateArchive(const std::string& path, bool& created) {
  FileHandle file = OpenRegular(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  created = IsOpen(file);
  if (!created && ::GetLastError() == ERROR_FILE_EXISTS) {
    file = OpenRegular(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  }
  return file;
}

namespace {

// The byte the writer's lock is taken on: 2^62, beyond any archive.
OVERLAPPED LockPlace() {
  OVERLAPPED place = {};
  place.Offset = 0;
  place.OffsetHigh = 1u << 30;
  return place;
}

}  // namespace

LockStatus LockForWriting(const FileHandle& file, bool wait) {
  OVERLAPPED place = LockPlace();
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (::LockFileEx(Native(file), flags, 0, 1, 0, &place) != 0) return LockStatus::kLocked;
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockStatus::kBusy : LockStatus::kUnsupported;
}

bool WriterLockHeld(const FileHandle& file) {
  OVERLAPPED place = LockPlace();
  if (::LockFileEx(Native(file), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != 0) {
    place = LockPlace();
    ::UnlockFileEx(Native(file), 0, 1, 0, &place);
    return false;
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION;
}

bool SyncFile(const FileHandle& file) { return ::FlushFileBuffers(Native(file)) != 0; }

bool SyncParentDirectory(const std::string&) { return true; }

// A directory cannot be opened without backup semantics, so a handle on a
// disk is a file.
bool IsRegularFile(const FileHandle& file) { return IsOpen(file) && ::GetFileType(Native(file)) == FILE_TYPE_DISK; }

namespace {

FileHandle DuplicateStandard(DWORD which) {
  const HANDLE standard = ::GetStdHandle(which);
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (standard == nullptr || standard == INVALID_HANDLE_VALUE ||
      ::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
    return FileHandle{};
  }
  return FromNative(copy);
}

}  // namespace

FileHandle StandardInput() { return DuplicateStandard(STD_INPUT_HANDLE); }

FileHandle StandardOutput() { return DuplicateStandard(STD_OUTPUT_HANDLE); }

bool CreateReplacement(const std::string& path, Replacement& replacement) {
  replacement = Replacement{};
  FileHandle original = OpenRegular(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool single = IsOpen(original) && ::GetFileInformationByHandle(Native(original), &info) != 0 &&
                      info.nNumberOfLinks == 1;
  CloseFile(original);
  const std::optional<std::wstring> wide = SystemPath(path);
  if (!single || !wide) return false;
  replacement.target = Utf8Text(*wide);
  const std::size_t last = replacement.target.find_last_of("\\/");
  const std::string directory = last == std::string::npos ? std::string() : replacement.target.substr(0, last + 1);
  static std::uint64_t sequence = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    replacement.temporary = directory + ".tessarca-" + std::to_string(::GetCurrentProcessId()) + "-r" +
                            std::to_string(sequence++) + ".tmp";
    replacement.file = OpenRegular(replacement.temporary, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (IsOpen(replacement.file)) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return false;
}

bool CommitReplacement(Replacement& replacement) {
  const bool synced = SyncFile(replacement.file);
  CloseFile(replacement.file);
  const std::optional<std::wstring> from = SystemPath(replacement.temporary);
  const std::optional<std::wstring> to = SystemPath(replacement.target);
  if (!synced || !from || !to) {
    if (from) ::DeleteFileW(from->c_str());
    return false;
  }
  if (::MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
  // A file that is open (the writer's own locked handle, a reader's) cannot
  // be replaced, but, opened with delete sharing, it can be renamed: it goes
  // aside, the new one takes its name, and it is deleted (for good once the
  // last handle closes). Should the new one not take the name, the old one
  // gets it back.
  const std::wstring aside = *from + L".old";
  if (::MoveFileExW(to->c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
    ::DeleteFileW(from->c_str());
    return false;
  }
  if (::MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
    ::MoveFileExW(aside.c_str(), to->c_str(), MOVEFILE_WRITE_THROUGH);
    ::DeleteFileW(from->c_str());
    return false;
  }
  ::DeleteFileW(aside.c_str());
  return true;
}

void DiscardReplacement(Replacement& replacement) {
  CloseFile(replacement.file);
  if (const std::optional<std::wstring> path = SystemPath(replacement.temporary)) ::DeleteFileW(path->c_str());
}

void RemovePathFromSignal(const char* path) {
  if (const std::optional<std::wstring> wide = WideText(path)) ::DeleteFileW(wide->c_str());
}

bool IsTerminal(const FileHandle& file) {
  DWORD mode = 0;
  return IsOpen(file) && ::GetFileType(Native(file)) == FILE_TYPE_CHAR && ::GetConsoleMode(Native(file), &mode) != 0;
}

FileHandle CreateUnnamedTemporaryFile() {
  wchar_t directory[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH || ::GetTempFileNameW(directory, L"tca", 0, name) == 0) return FileHandle{};
  // The name GetTempFileNameW made is opened again to be deleted on close.
  return FromNative(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

std::int64_t ReadBytes(const FileHandle& file, void* buffer, std::size_t count) {
  if (!IsOpen(file)) return -1;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
    DWORD got = 0;
    if (::ReadFile(Native(file), bytes + total, piece, &got, nullptr) == 0) return -1;
    if (got == 0) break;
    total += got;
  }
  return static_cast<std::int64_t>(total);
}

bool WriteBytes(const FileHandle& file, const void* buffer, std::size_t count) {
  if (!IsOpen(file)) return false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
    DWORD put = 0;
    if (::WriteFile(Native(file), bytes + total, piece, &put, nullptr) == 0 || put == 0) return false;
    total += put;
  }
  return true;
}

bool WriteBytesAt(const FileHandle& file, const void* buffer, std::size_t count, std::uint64_t offset) {
  if (!IsOpen(file)) return false;
  // A write at an offset moves a synchronous handle's position too, so the
  // position is put back.
  LARGE_INTEGER none = {};
  LARGE_INTEGER here;
  if (::SetFilePointerEx(Native(file), none, &here, FILE_CURRENT) == 0) return false;
  const bool written = SeekTo(file, offset) && WriteBytes(file, buffer, count);
  return ::SetFilePointerEx(Native(file), here, nullptr, FILE_BEGIN) != 0 && written;
}

bool SeekTo(const FileHandle& file, std::uint64_t offset) {
  if (!IsOpen(file) || offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(Native(file), distance, nullptr, FILE_BEGIN) != 0;
}

bool TruncateFile(const FileHandle& file, std::uint64_t size) {
  if (!IsOpen(file) || size > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return false;
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(Native(file), FileEndOfFileInfo, &end, sizeof end) != 0;
}

void CloseFile(FileHandle& file) {
  if (IsOpen(file)) ::CloseHandle(Native(file));
  file = FileHandle{};
}

namespace {

// FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
constexpr std::int64_t kFileTimeAt1970 = 116444736000000000;

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

bool FileTimeOf(std::int64_t nanoseconds, LARGE_INTEGER& time) {
  const std::int64_t steps = FloorDivide(nanoseconds, 100);
  if (steps < -kFileTimeAt1970 || steps > std::numeric_limits<std::int64_t>::max() - kFileTimeAt1970) return false;
  time.QuadPart = steps + kFileTimeAt1970;
  return time.QuadPart > 0;  // 0 means "leave as it is"
}

FileMetadata MetadataOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileMetadata metadata;
  const std::int64_t steps = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                                       info.ftLastWriteTime.dwLowDateTime);
  // Past the year 2262 the time has no nanosecond count.
  metadata.has_time = steps - kFileTimeAt1970 <= std::numeric_limits<std::int64_t>::max() / 100;
  if (metadata.has_time) metadata.modification_time = (steps - kFileTimeAt1970) * 100;
  metadata.has_permissions = true;
  metadata.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
  return metadata;
}

}  // namespace

FileMetadata ReadFileMetadata(const FileHandle& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsOpen(file) || ::GetFileInformationByHandle(Native(file), &info) == 0) return FileMetadata{};
  return MetadataOf(info);
}

bool RestoreFileMetadata(const FileHandle& file, const FileMetadata& metadata, std::uint32_t) {
  if (!IsOpen(file)) return false;
  FILE_BASIC_INFO basic = {};  // zero times and attributes are left as they are
  bool valid = true;
  if (metadata.has_time) valid = FileTimeOf(metadata.modification_time, basic.LastWriteTime);
  if (metadata.has_permissions && (metadata.permissions & 0222) == 0) basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
  if (basic.LastWriteTime.QuadPart == 0 && basic.FileAttributes == 0) return valid;
  return ::SetFileInformationByHandle(Native(file), FileBasicInfo, &basic, sizeof basic) != 0 && valid;
}

std::uint32_t FileCreationMask() { return 0; }

bool ToLocalTime(std::int64_t seconds, LocalTime& local) {
  LARGE_INTEGER steps;
  if (seconds > std::numeric_limits<std::int64_t>::max() / 1000000000 ||
      seconds < std::numeric_limits<std::int64_t>::min() / 1000000000 || !FileTimeOf(seconds * 1000000000, steps)) {
    return false;
  }
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(steps.QuadPart);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(steps.QuadPart) >> 32);
  SYSTEMTIME universal;
  SYSTEMTIME here;
  if (::FileTimeToSystemTime(&time, &universal) == 0 ||
      ::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &here) == 0) {
    return false;
  }
  local.year = here.wYear;
  local.month = here.wMonth;
  local.day = here.wDay;
  local.hour = here.wHour;
  local.minute = here.wMinute;
  local.second = here.wSecond;
  return true;
}

PathEntry LookUpPath(const std::string& path) {
  PathEntry entry;
  // A search text with "*" or "?" would report some other file that matches
  // it; no name on Windows holds those characters.
  if (path.empty() || HasWildcard(path)) return entry;
  const std::optional<std::wstring> system_path = SystemPath(path);
  if (!system_path) return entry;
  WIN32_FIND_DATAW data;
  const HANDLE search = ::FindFirstFileW(system_path->c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return entry;
  ::FindClose(search);
  entry.found = true;
  entry.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!entry.is_directory) {
    entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entry.size = SizeThroughLink(*system_path);
  }
  return entry;
}

bool HasDirectoryAttribute(const std::string& path) {
  const std::optional<std::wstring> system_path = SystemPath(path);
  if (path.empty() || !system_path) return false;
  const DWORD attributes = ::GetFileAttributesW(system_path->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeDirectory(const std::string& path) {
  const std::optional<std::wstring> system_path = SystemPath(path);
  return !path.empty() && system_path && !IsReadOtherwise(path) &&
         ::CreateDirectoryW(system_path->c_str(), nullptr) != 0;
}

namespace {

// The system's path of `name` in `parent`, in `path`: kOpened when the name
// may be made there; kFailed for what names no single child (empty, "." and
// "..", a separator or NUL) and for a text that Windows would read as
// something else than a file or directory of that name; kUnrepresentable for
// a name that is not UTF-8, which no Windows name can be.
ChildStatus ChildPath(const DirectoryHandle& parent, const std::string& name, std::wstring& path) {
  if (!IsOpen(parent) || name.empty() || name == "." || name == "..") return ChildStatus::kFailed;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return ChildStatus::kFailed;
  const std::optional<std::wstring> wide_name = WideText(name);
  if (!wide_name) return ChildStatus::kUnrepresentable;
  if (IsComponentReadOtherwise(name) || IsDeviceName(name)) return ChildStatus::kFailed;
  const std::optional<std::wstring> directory = WideText(parent.path);
  if (!directory) return ChildStatus::kFailed;
  path = !directory->empty() && (directory->back() == L'\\' || directory->back() == L'/') ? *directory
                                                                                          : *directory + L'\\';
  path += *wide_name;
  return ChildStatus::kOpened;
}

// Opens a directory to hold it: without delete sharing, so that while the
// handle is open it cannot be renamed, removed or replaced by a link.
// `own_link` opens a reparse point at the path itself instead of its target.
HANDLE HoldDirectory(const std::wstring& system_path, bool own_link) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (own_link) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return ::CreateFileW(system_path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

DWORD HeldAttributes(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (::GetFileInformationByHandle(handle, &info) == 0) return INVALID_FILE_ATTRIBUTES;
  return info.dwFileAttributes;
}

// What the object held by `handle`, opened at `path`, is: kOpened when it is
// a directory (`directory`) or something else (not), kLink for a reparse
// point, kFailed otherwise. Held with FILE_FLAG_OPEN_REPARSE_POINT, a
// reparse point (a symbolic link, a junction, a mount point) is the object
// itself; Wine opens a link's target even so, but reports a link to a
// directory by its path. `attributes` are the held object's.
ChildStatus Classify(HANDLE handle, const std::wstring& path, bool directory, DWORD& attributes) {
  attributes = HeldAttributes(handle);
  if (attributes == INVALID_FILE_ATTRIBUTES) return ChildStatus::kFailed;
  const DWORD named = ::GetFileAttributesW(path.c_str());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    return ChildStatus::kLink;
  }
  return ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory ? ChildStatus::kOpened : ChildStatus::kFailed;
}

}  // namespace

bool IsOpen(const DirectoryHandle& directory) { return directory.native != -1 && directory.native != 0; }

void CloseDirectory(DirectoryHandle& directory) {
  if (IsOpen(directory)) ::CloseHandle(reinterpret_cast<HANDLE>(directory.native));
  directory = DirectoryHandle{};
}

DirectoryHandle OpenDestination(const std::string& path) {
  const std::optional<std::wstring> wide_path = SystemPath(path);
  if (path.empty() || !wide_path) return DirectoryHandle{};
  const std::wstring system_path = StatusPath(*wide_path);
  HANDLE handle = HoldDirectory(system_path, false);
  if (handle == INVALID_HANDLE_VALUE) {
    // Outermost first, skipping a drive ("C:"); "exists already" is the
    // final open's to judge.
    for (std::size_t i = 1; i < system_path.size(); ++i) {
      if (system_path[i] == L'\\' && system_path[i - 1] != L':') {
        ::CreateDirectoryW(system_path.substr(0, i).c_str(), nullptr);
      }
    }
    ::CreateDirectoryW(system_path.c_str(), nullptr);
    handle = HoldDirectory(system_path, false);
  }
  if (handle == INVALID_HANDLE_VALUE) return DirectoryHandle{};
  const DWORD attributes = HeldAttributes(handle);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    return DirectoryHandle{};
  }
  return DirectoryHandle{reinterpret_cast<std::intptr_t>(handle), Utf8Text(system_path)};
}

ChildStatus MakeChildDirectory(const DirectoryHandle& parent, const std::string& name, bool probably_exists,
                               DirectoryHandle& child) {
  child = DirectoryHandle{};
  std::wstring path;
  const ChildStatus named = ChildPath(parent, name, path);
  if (named != ChildStatus::kOpened) return named;
  if (!probably_exists) ::CreateDirectoryW(path.c_str(), nullptr);
  HANDLE handle = HoldDirectory(path, true);
  if (handle == INVALID_HANDLE_VALUE && probably_exists && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    ::CreateDirectoryW(path.c_str(), nullptr);
    handle = HoldDirectory(path, true);
  }
  if (handle == INVALID_HANDLE_VALUE) return ChildStatus::kFailed;
  // Held, it stays what it is until the handle is closed.
  DWORD attributes = 0;
  const ChildStatus status = Classify(handle, path, true, attributes);
  if (status != ChildStatus::kOpened) {
    ::CloseHandle(handle);
    return status;
  }
  child = DirectoryHandle{reinterpret_cast<std::intptr_t>(handle), Utf8Text(path)};
  return ChildStatus::kOpened;
}

namespace {

// Removes the file that stands at `path` through a handle on the object
// itself, so that a link swapped in meanwhile is what is looked at, and a
// hard link elsewhere keeps its data. A directory or a reparse point stays
// and is reported.
ChildStatus RemoveFileAt(const std::wstring& path) {
  const auto hold = [&path](DWORD access) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE handle = hold(DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  // Windows grants the right to write attributes on a read-only file. Wine
  // asks the host for write permission, which on such a file only root has,
  // and lets a handle without that right change the attributes all the same.
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    handle = hold(DELETE | FILE_READ_ATTRIBUTES);
  }
  if (handle == INVALID_HANDLE_VALUE) return ChildStatus::kFailed;
  DWORD held = 0;
  ChildStatus status = Classify(handle, path, false, held);
  if (status == ChildStatus::kOpened) {
    // A file that an earlier run restored read-only cannot be deleted as it
    // is; should it stay, it is read-only again.
    const bool read_only = (held & FILE_ATTRIBUTE_READONLY) != 0;
    FILE_BASIC_INFO basic = {};  // times of zero stay as they are
    if (read_only) {
      const DWORD kept = held & ~DWORD{FILE_ATTRIBUTE_READONLY};
      basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    }
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (read_only && ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
      status = ChildStatus::kFailed;
    } else if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) == 0) {
      status = ChildStatus::kFailed;
      if (read_only) {
        basic.FileAttributes = held;
        ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
      }
    }
  }
  ::CloseHandle(handle);
  return status;
}

}  // namespace

ChildStatus CreateFileBelow(const DirectoryHandle& directory, const std::string& name, FileHandle& file) {
  file = FileHandle{};
  std::wstring path;
  const ChildStatus named = ChildPath(directory, name, path);
  if (named != ChildStatus::kOpened) return named;
  const auto create = [&path] {
    return FromNative(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  file = create();
  if (!IsOpen(file)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return ChildStatus::kFailed;
    const ChildStatus removed = RemoveFileAt(path);
    if (removed != ChildStatus::kOpened) return removed;
    file = create();
  }
  // A device reached under some other name is no file on a disk.
  if (IsOpen(file) && ::GetFileType(Native(file)) != FILE_TYPE_DISK) CloseFile(file);
  return IsOpen(file) ? ChildStatus::kOpened : ChildStatus::kFailed;
}

ChildStatus CreateTemporaryBelow(const DirectoryHandle& directory, std::uint64_t& sequence, const FileMetadata&,
                                 std::string& name, FileHandle& file) {
  file = FileHandle{};
  // A name of an earlier run's killed process may stand there: the next one.
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = ".tessarca-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(sequence++) + ".tmp";
    std::wstring path;
    if (ChildPath(directory, name, path) != ChildStatus::kOpened) return ChildStatus::kFailed;
    file = FromNative(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (IsOpen(file)) return ChildStatus::kOpened;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return ChildStatus::kFailed;
}

namespace {
ChildStatus MoveOverName(const std::wstring& from, const std::wstring& to);
}  // namespace

ChildStatus PlaceTemporaryBelow(const DirectoryHandle& directory, FileHandle& file, const std::string& temporary,
                                const std::string& name, const FileMetadata& metadata, bool& metadata_taken) {
  // The read-only mark comes once the file is in place: a read-only file
  // would have to lose it again should the move fail and it be removed.
  FileMetadata times = metadata;
  times.has_permissions = false;
  metadata_taken = RestoreFileMetadata(file, times, 0);
  CloseFile(file);
  std::wstring from;
  if (ChildPath(directory, temporary, from) != ChildStatus::kOpened) return ChildStatus::kFailed;
  std::wstring to;
  const ChildStatus named = ChildPath(directory, name, to);
  if (named != ChildStatus::kOpened) {
    ::DeleteFileW(from.c_str());
    return named;
  }
  const ChildStatus status = MoveOverName(from, to);
  if (status != ChildStatus::kOpened) {
    ::DeleteFileW(from.c_str());
    return status;
  }
  if (metadata.has_permissions && (metadata.permissions & 0222) == 0) {
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        ::SetFileAttributesW(to.c_str(), attributes | FILE_ATTRIBUTE_READONLY) == 0) {
      metadata_taken = false;
    }
  }
  return ChildStatus::kOpened;
}

namespace {

// Moves `from` over the name `to`. What stands at the name is looked at
// through a handle on itself: a reparse point is refused, a directory stays,
// and a file an earlier run left read-only loses the mark for the move (and
// gets it back when the move fails).
ChildStatus MoveOverName(const std::wstring& from, const std::wstring& to) {
  ChildStatus status = ChildStatus::kOpened;
  DWORD held = INVALID_FILE_ATTRIBUTES;
  const auto hold = [&to](DWORD access) {
    return ::CreateFileW(to.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE standing = hold(FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  // As in RemoveFileAt: Wine lets a handle without the right write the
  // attributes of a file only root may write.
  if (standing == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) standing = hold(FILE_READ_ATTRIBUTES);
  bool unmarked = false;
  if (standing != INVALID_HANDLE_VALUE) {
    status = Classify(standing, to, false, held);
    if (status == ChildStatus::kOpened && (held & FILE_ATTRIBUTE_READONLY) != 0) {
      FILE_BASIC_INFO basic = {};  // times of zero stay as they are
      const DWORD kept = held & ~DWORD{FILE_ATTRIBUTE_READONLY};
      basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
      unmarked = ::SetFileInformationByHandle(standing, FileBasicInfo, &basic, sizeof basic) != 0;
      if (!unmarked) status = ChildStatus::kFailed;
    }
    // The move replaces a file that nothing holds open, this call included.
    ::CloseHandle(standing);
  }
  if (status == ChildStatus::kOpened && ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    status = ChildStatus::kFailed;
    if (unmarked) ::SetFileAttributesW(to.c_str(), held);
  }
  return status;
}

// Makes something under the next free temporary name of `directory`:
// `make(path)` returns true when it made it. A name of an earlier run's
// killed process may stand there: then the next.
template <typename Make>
ChildStatus MakeUnderTemporaryName(const DirectoryHandle& directory, std::uint64_t& sequence, std::string& name,
                                   Make make) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = ".tessarca-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(sequence++) + ".tmp";
    std::wstring path;
    if (ChildPath(directory, name, path) != ChildStatus::kOpened) return ChildStatus::kFailed;
    if (make(path)) return ChildStatus::kOpened;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return ChildStatus::kFailed;
}

// Removes a link that this run made under a temporary name: the link
// itself, never what it points to.
void RemoveOwnLink(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::RemoveDirectoryW(path.c_str());
  } else {
    ::DeleteFileW(path.c_str());
  }
}

}  // namespace

ChildStatus CreateSymbolicLinkBelow(const DirectoryHandle& directory, std::uint64_t& sequence,
                                    const std::string& target, std::string& name) {
  if (target.empty()) return ChildStatus::kFailed;
  const std::optional<std::wstring> wide_target = WideText(target);
  if (!wide_target) return ChildStatus::kFailed;
  std::wstring system_target = *wide_target;
  std::replace(system_target.begin(), system_target.end(), L'/', L'\\');
  // Windows makes a link to a directory apart from one to a file; the
  // target as it stands now decides.
  const std::optional<std::wstring> here = WideText(directory.path);
  if (!here) return ChildStatus::kFailed;
  const bool absolute = system_target.front() == L'\\' || (system_target.size() >= 2 && system_target[1] == L':');
  const std::wstring resolved = absolute ? system_target : *here + L'\\' + system_target;
  const DWORD attributes = ::GetFileAttributesW(resolved.c_str());
  DWORD flags = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: developer mode allows it
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  return MakeUnderTemporaryName(directory, sequence, name, [&](const std::wstring& path) {
    bool made = ::CreateSymbolicLinkW(path.c_str(), system_target.c_str(), flags) != 0;
    // Older systems refuse the unprivileged flag itself.
    if (!made && ::GetLastError() == ERROR_INVALID_PARAMETER) {
      made = ::CreateSymbolicLinkW(path.c_str(), system_target.c_str(), flags & ~DWORD{0x2}) != 0;
    }
    // Wine reports success and makes nothing.
    if (made && ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      ::SetLastError(ERROR_NOT_SUPPORTED);
      return false;
    }
    return made;
  });
}

ChildStatus CreateHardLinkBelow(const DirectoryHandle& directory, std::uint64_t& sequence,
                                const DirectoryHandle& target_directory, const std::string& target_name,
                                std::string& name) {
  std::wstring target;
  const ChildStatus named = ChildPath(target_directory, target_name, target);
  if (named != ChildStatus::kOpened) return named;
  // A reparse point at the target is never linked through.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ChildStatus::kFailed;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ChildStatus::kLink;
  return MakeUnderTemporaryName(directory, sequence, name, [&](const std::wstring& path) {
    return ::CreateHardLinkW(path.c_str(), target.c_str(), nullptr) != 0;
  });
}

ChildStatus PlaceLinkBelow(const DirectoryHandle& directory, const std::string& temporary, const std::string& name,
                           const FileMetadata& metadata, bool& metadata_taken) {
  metadata_taken = true;
  std::wstring from;
  if (ChildPath(directory, temporary, from) != ChildStatus::kOpened) return ChildStatus::kFailed;
  const DWORD attributes = ::GetFileAttributesW(from.c_str());
  if (metadata.has_time && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The link's own time, through a handle on the link itself.
    const HANDLE link = ::CreateFileW(from.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILE_BASIC_INFO basic = {};
    metadata_taken = link != INVALID_HANDLE_VALUE && FileTimeOf(metadata.modification_time, basic.LastWriteTime) &&
                     ::SetFileInformationByHandle(link, FileBasicInfo, &basic, sizeof basic) != 0;
    if (link != INVALID_HANDLE_VALUE) ::CloseHandle(link);
  }
  std::wstring to;
  ChildStatus status = ChildPath(directory, name, to);
  if (status == ChildStatus::kOpened) status = MoveOverName(from, to);
  if (status != ChildStatus::kOpened) RemoveOwnLink(from);
  return status;
}

void DiscardLinkBelow(const DirectoryHandle& directory, const std::string& temporary) {
  std::wstring path;
  if (ChildPath(directory, temporary, path) == ChildStatus::kOpened) RemoveOwnLink(path);
}

bool RestoreDirectoryMetadata(const DirectoryHandle& directory, const FileMetadata& metadata, std::uint32_t) {
  if (!IsOpen(directory) || !metadata.has_time) return IsOpen(directory);
  const std::optional<std::wstring> path = WideText(directory.path);
  if (!path) return false;
  // The held handle may only read attributes; the directory cannot be
  // replaced while it is held, so its path names it still.
  const HANDLE handle = ::CreateFileW(path->c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic = {};
  const bool restored = FileTimeOf(metadata.modification_time, basic.LastWriteTime) &&
                        ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
  ::CloseHandle(handle);
  return restored;
}

void DiscardTemporaryBelow(const DirectoryHandle& directory, FileHandle& file, const std::string& temporary) {
  CloseFile(file);
  std::wstring path;
  if (ChildPath(directory, temporary, path) == ChildStatus::kOpened) ::DeleteFileW(path.c_str());
}

std::string SignalRemovalText(const DirectoryHandle& directory, const std::string& temporary) {
  return !directory.path.empty() && IsSeparator(directory.path.back()) ? directory.path + temporary
                                                                       : directory.path + '\\' + temporary;
}

// The console's handler runs on a thread of its own, where any call is safe.
void RemoveFromSignal(std::intptr_t, const char* text) {
  if (const std::optional<std::wstring> path = WideText(text)) ::DeleteFileW(path->c_str());
}

bool IsStorableComponent(std::string_view component) {
  if (component.empty() || component == "." || component == ".." ||
      component.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
      IsComponentReadOtherwise(component)) {
    return false;
  }
  // A text that is no UTF-8 names nothing here.
  const std::optional<std::wstring> wide = WideText(component);
  return wide && wide->size() <= 255;
}

bool IsDeviceName(std::string_view component) {
  // The system ignores an extension and spaces before it.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  char upper[4] = {};
  if (base.size() != 3 && base.size() != 4) return false;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const char c = base[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view stem(upper, 3);
  if (base.size() == 3) return stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL";
  return (stem == "COM" || stem == "LPT") && upper[3] >= '1' && upper[3] <= '9';
}

std::optional<std::string> CurrentDirectory() {
  std::wstring buffer(kPathBuffer, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return Utf8Text(buffer);
    }
    buffer.assign(length, L'\0');  // too small: length counts the terminator
  }
  return std::nullopt;
}

namespace {

// The listing of ListDirectory, each entry's type left to a status query:
// the C runtime's listing gives no reliable link attribute.
std::optional<std::vector<ListedEntry>> ListedNames(const std::string& path) {
  const std::optional<std::wstring> system_path = SystemPath(path);
  if (!system_path || !HasDirectoryAttribute(path)) return std::nullopt;
  wchar_t full[kPathBuffer];
  if (::_wfullpath(full, system_path->c_str(), kPathBuffer) == nullptr) return std::nullopt;
  std::wstring pattern(full);
  if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
  pattern += L'*';

  std::vector<ListedEntry> entries;
  bool has_dot = false;
  bool has_dot_dot = false;
  _wfinddata64_t found;
  const intptr_t search = ::_wfindfirst64(pattern.c_str(), &found);
  if (search != -1) {
    do {
      ListedEntry entry;
      bool exact = true;
      entry.name = Utf8Text(found.name, &exact);
      entry.unrepresentable = !exact;
      has_dot = has_dot || entry.name == ".";
      has_dot_dot = has_dot_dot || entry.name == "..";
      entries.push_back(std::move(entry));
    } while (::_wfindnext64(search, &found) == 0);
    ::_findclose(search);
  }
  // A drive's root lists neither; callers see both always.
  if (!has_dot) entries.push_back({".", ListedType::kUnknown});
  if (!has_dot_dot) entries.push_back({"..", ListedType::kUnknown});
  // char_traits<char> compares bytes unsigned, so UTF-8 sorts as its code
  // points do.
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

std::optional<std::vector<std::string>> ListDirectory(const std::string& path) {
  auto entries = ListedNames(path);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (ListedEntry& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

PathStatus QueryPathStatus(const std::string& path) {
  PathStatus result;
  if (path.empty() || HasWildcard(path)) return result;
  const std::optional<std::wstring> wide_path = SystemPath(path);
  if (!wide_path) return result;
  const std::wstring& system_path = *wide_path;
  const DWORD attributes = ::GetFileAttributesW(system_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return result;
  result.is_symlink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  struct _stat64 status;
  if (::_wstat64(StatusPath(system_path).c_str(), &status) != 0) return result;  // also a link whose target is gone
  result.ok = true;
  if ((status.st_mode & _S_IFMT) == _S_IFREG) {
    result.type = PathType::kRegularFile;
    result.size = static_cast<std::int64_t>(status.st_size);
  } else if ((status.st_mode & _S_IFMT) == _S_IFDIR) {
    result.type = PathType::kDirectory;
  }
  // The C runtime has no inode. What cannot be opened for its identity is
  // told apart by its full path: the walk may then enter it once more
  // through a link, and still ends where paths outgrow 259 bytes.
  if (!FileIdentity(system_path, result.device, result.inode)) {
    result.device = kNoVolume;
    result.inode = PathIdentity(system_path);
  }
  return result;
}

namespace {

// QueryOpenFile, and the metadata from the same query when `metadata` is
// given and the file is on a disk.
PathStatus QueryOpenFileWith(const FileHandle& file, FileMetadata* metadata) {
  PathStatus result;
  if (!IsOpen(file)) return result;
  result.ok = true;
  // A device ("NUL", "COM1") or a pipe opens like a file; only a file on a
  // disk is one.
  if (::GetFileType(Native(file)) != FILE_TYPE_DISK) return result;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (::GetFileInformationByHandle(Native(file), &info) == 0) return PathStatus{};
  if (metadata != nullptr) *metadata = MetadataOf(info);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.type = PathType::kDirectory;
  } else {
    result.type = PathType::kRegularFile;
    result.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  }
  // The same volume and file index as QueryPathStatus reports for a path.
  result.device = info.dwVolumeSerialNumber;
  result.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  result.links = info.nNumberOfLinks;
  return result;
}

// The symbolic-link form of what FSCTL_GET_REPARSE_POINT returns (the
// system's own declaration is in the driver kit's headers).
struct SymbolicLinkReparse {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
  ULONG flags;
  // The names follow, as UTF-16 units.
};

constexpr DWORD kGetReparsePoint = 0x000900A8;  // FSCTL_GET_REPARSE_POINT
constexpr ULONG kSymbolicLinkTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK

}  // namespace

FileHandle OpenInputFile(const std::string& path, PathStatus& status, FileMetadata* metadata) {
  status = PathStatus{};
  if (HasWildcard(path)) return FileHandle{};
  FileHandle file = Open(path, GENERIC_READ, OPEN_EXISTING);
  status = QueryOpenFileWith(file, metadata);
  if (!status.ok || status.type != PathType::kRegularFile) CloseFile(file);
  return file;
}

PathStatus QueryOpenFile(const FileHandle& file) { return QueryOpenFileWith(file, nullptr); }

std::optional<SymbolicLink> ReadSymbolicLink(const std::string& path) {
  if (path.empty() || HasWildcard(path)) return std::nullopt;
  const std::optional<std::wstring> system_path = SystemPath(path);
  if (!system_path) return std::nullopt;
  const HANDLE handle =
      ::CreateFileW(StatusPath(*system_path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::uint8_t> buffer(16 * 1024);  // MAXIMUM_REPARSE_DATA_BUFFER_SIZE
  DWORD got = 0;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool read = ::DeviceIoControl(handle, kGetReparsePoint, nullptr, 0, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), &got, nullptr) != 0 &&
                    ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!read || got < sizeof(SymbolicLinkReparse)) return std::nullopt;
  SymbolicLinkReparse header;
  std::memcpy(&header, buffer.data(), sizeof header);
  // Other reparse points (junctions, mount points) are followed as before.
  if (header.tag != kSymbolicLinkTag) return std::nullopt;
  const std::size_t names = sizeof(SymbolicLinkReparse);
  const std::size_t at = names + header.print_offset;
  if (header.print_length % 2 != 0 || at + header.print_length > got) return std::nullopt;
  std::wstring target(header.print_length / 2, L'\0');
  std::memcpy(target.data(), buffer.data() + at, header.print_length);
  bool exact = true;
  SymbolicLink link{Utf8Text(target, &exact), MetadataOf(info)};
  if (!exact || link.target.empty()) return std::nullopt;
  std::replace(link.target.begin(), link.target.end(), '\\', '/');
  link.metadata.has_permissions = false;
  return link;
}

std::optional<FileMetadata> ReadDirectoryMetadata(const std::string& path) {
  if (path.empty() || HasWildcard(path)) return std::nullopt;
  const std::optional<std::wstring> system_path = SystemPath(path);
  if (!system_path) return std::nullopt;
  const HANDLE handle = ::CreateFileW(StatusPath(*system_path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool read = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
  FileMetadata metadata = MetadataOf(info);
  // A directory's read-only attribute says nothing of its files.
  metadata.has_permissions = false;
  return metadata;
}

std::optional<std::vector<ListedEntry>> ListDirectoryEntries(const std::string& path) { return ListedNames(path); }

std::optional<std::string> CodePageToUtf8(std::string_view text) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int bytes = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), bytes, wide.data(), units) != units) {
    return std::nullopt;
  }
  return Utf8Text(wide);
}

std::optional<std::vector<std::string>> CommandLineArguments(int, char**) {
  int count = 0;
  wchar_t** arguments = nullptr;
  wchar_t** environment = nullptr;
  CrtStartupInfo startup = {0};
  // The C runtime keeps what it parsed until the process ends; the program
  // matches its own wildcards, so none is expanded.
  if (::__wgetmainargs(&count, &arguments, &environment, 0, &startup) < 0 || arguments == nullptr) {
    return std::nullopt;
  }
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(Utf8Text(arguments[i]));
  return texts;
}

namespace {

bool IsConsole(DWORD stream) {
  DWORD mode = 0;
  const HANDLE handle = ::GetStdHandle(stream);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

ConsoleState StartConsole() {
  // The program prints UTF-8 through the C runtime, which hands the bytes
  // on to the console as they are; the console reads them in its output
  // code page. A file or a pipe takes them as UTF-8.
  ConsoleState state;
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return state;
  const UINT previous = ::GetConsoleOutputCP();
  if (previous != 0 && previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8) != 0) {
    state.previous_output_code_page = previous;
  }
  return state;
}

void EndConsole(const ConsoleState& state) {
  if (state.previous_output_code_page == 0) return;
  // What is still buffered was written for the UTF-8 page.
  std::fflush(stdout);
  std::fflush(stderr);
  ::SetConsoleOutputCP(state.previous_output_code_page);
}

bool StandardErrorIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

namespace {

// Console control handlers get no context; the one handler that the program
// installs is kept here, as the C runtime keeps its own signal table.
InterruptHandler g_console_ending_handler = nullptr;

// The console window closing, the user logging off and the system shutting
// down are the end of the terminal: the program is asked to terminate.
// Ctrl+C and Ctrl+Break go on to the C runtime, which raises SIGINT and
// SIGBREAK.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    g_console_ending_handler(SIGTERM);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool InstallInterruptHandler(InterruptHandler handler) {
  // Ctrl+Break is the console's second way to interrupt a program; it ends
  // the run through the same handler. The C runtime's own console handler is
  // registered by the first signal() and so runs after OnConsoleControl.
  const bool signals = std::signal(SIGINT, handler) != SIG_ERR && std::signal(SIGTERM, handler) != SIG_ERR &&
                       std::signal(SIGBREAK, handler) != SIG_ERR;
  g_console_ending_handler = handler;
  return signals && ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

int InterruptSignalNumber() { return SIGINT; }

int TerminateSignalNumber() { return SIGTERM; }

void ExitImmediately(int status) {
  // TerminateProcess ends every thread at once and runs no library or DLL
  // clean-up, which may wait on locks the interrupted thread holds.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);
}

double MonotonicSeconds() {
  LARGE_INTEGER frequency = {};
  LARGE_INTEGER now = {};
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&now);
  if (frequency.QuadPart <= 0) return static_cast<double>(::GetTickCount64()) * 1e-3;
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

unsigned CpuCoreCount() {
  // The processors this process may run on, not every one of the machine.
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) != 0 && process_mask != 0) {
    unsigned count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    return count;
  }
  SYSTEM_INFO info = {};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

std::uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (::GlobalMemoryStatusEx(&status) == 0) return 0;
  return status.ullTotalPhys;
}

// Large pages on Windows need a privilege that an archiver should not ask
// for; ordinary pages it is.
void PreferLargePages(void*, std::size_t) {}

}  // namespace tessarca

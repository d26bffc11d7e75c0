// The Windows platform layer where it differs from the POSIX one: drive
// paths, devices behind reserved names, the C runtime's status query, file
// identities for the collector, and names: UTF-8 texts that cross into the
// system's UTF-16 on Windows, bytes as they are on POSIX systems.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/names.h"
#include "support/run.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessarca::test {
namespace {

// Names in archives of older Windows builds are 8-bit texts of the ANSI code
// page, which Windows reads into UTF-8; POSIX systems, which never wrote
// such archives, leave them as they are.
TEST(PlatformNames, CodePageNamesOfOlderArchives) {
#ifdef _WIN32
  if (::GetACP() != 1252) GTEST_SKIP() << "the rows are of code page 1252; this system's is " << ::GetACP();
#endif
  struct Row {
    std::string bytes, in_utf8;
  };
  const Row rows[] = {
      {"", ""},
      {"plain.txt", "plain.txt"},
      {"caf\xe9.txt", "caf\xc3\xa9.txt"},                                  // é
      {"\x80 na\xefve \xdf", "\xe2\x82\xac na\xc3\xafve \xc3\x9f"},  // € naïve ß
      {"\xff", "\xc3\xbf"},                                              // ÿ
  };
  for (const Row& row : rows) {
    const std::optional<std::string> converted = CodePageToUtf8(row.bytes);
    ASSERT_TRUE(converted.has_value()) << row.bytes;
    EXPECT_EQ(*converted, kWindows ? row.in_utf8 : row.bytes) << row.bytes;
  }
}

// The program's arguments come from the platform: on POSIX systems argv as
// given, bytes and all; on Windows the process's own command line, split
// as the C runtime splits it for argv.
TEST(PlatformNames, CommandLineArguments) {
#ifdef _WIN32
  const std::optional<std::vector<std::string>> arguments = CommandLineArguments(0, nullptr);
  ASSERT_TRUE(arguments.has_value());
  // This test's own command line is ASCII, which both parses give alike.
  EXPECT_EQ(*arguments, std::vector<std::string>(__argv, __argv + __argc));
#else
  std::string texts[] = {"tessarca", "a", "caf\xe9", "*.txt", "", "two words"};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const std::optional<std::vector<std::string>> arguments =
      CommandLineArguments(static_cast<int>(std::size(texts)), argv.data());
  ASSERT_TRUE(arguments.has_value());
  EXPECT_EQ(*arguments, std::vector<std::string>(std::begin(texts), std::end(texts)));
#endif
}

#ifdef _WIN32

TEST(Win32Platform, DriveQualifiedPathsAreTheAbsoluteOnes) {
  EXPECT_EQ(kPathSeparator, '\\');
  EXPECT_TRUE(HasDriveLetters());
  for (const char* path : {"C:\\data", "c:", "Z:x", "C:/data"}) EXPECT_TRUE(IsAbsolutePath(path)) << path;
  for (const char* path : {"\\data", "/data", "data", "", "C", "\\\\server\\share"}) {
    EXPECT_FALSE(IsAbsolutePath(path)) << path;
  }
  const std::optional<std::string> current = CurrentDirectory();
  ASSERT_TRUE(current.has_value());
  ASSERT_GE(current->size(), 3u);
  EXPECT_EQ((*current)[1], ':');
  EXPECT_EQ(current->find('/'), std::string::npos);
}

TEST(Win32Platform, OutputFilesAreOnlyFilesOnADisk) {
  const test::ScratchDir scratch;
  DirectoryHandle here = OpenDestination(scratch.str());
  ASSERT_TRUE(IsOpen(here));
  DirectoryHandle child;
  // These names open a device in whatever directory they stand; an archive
  // entry called so must not reach it.
  for (const char* name : {"NUL", "nul.txt", "COM1", "aux", "CON", "prn.tar.gz", "Lpt9", "nul .txt"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
    FileHandle file = CreatedBelow(here, name);
    EXPECT_FALSE(IsOpen(file)) << name;
    CloseFile(file);
    EXPECT_EQ(MakeChildDirectory(here, name, false, child), ChildStatus::kFailed) << name;
  }
  for (const char* name : {"COM0", "COM10", "LPT", "nulx", "console", "xcon", "a.nul", "com1x.txt"}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
  // Windows would read these as the parent directory, a drive or a stream.
  for (const char* name : {"...\\f", ".. \\f", ". .\\f", "d\\..  ", "f.txt:stream", "C:x\\f"}) {
    EXPECT_FALSE(MakeDirectory(scratch / name)) << name;
  }
  for (const char* name : {"...", ".. ", ". .", "..  ", "f.txt:stream", "C:x", "a:"}) {
    FileHandle file = CreatedBelow(here, name);
    EXPECT_FALSE(IsOpen(file)) << name;
    CloseFile(file);
    EXPECT_EQ(MakeChildDirectory(here, name, false, child), ChildStatus::kFailed) << name;
  }
  ASSERT_EQ(MakeChildDirectory(here, "a.b", false, child), ChildStatus::kOpened);
  FileHandle dotted = CreatedBelow(child, "f.");  // the system drops the final dot
  EXPECT_TRUE(IsOpen(dotted));
  CloseFile(dotted);
  CloseDirectory(child);
  const auto listed = ListDirectory(scratch.str());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, (std::vector<std::string>{".", "..", "a.b"}));
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "a.b" / "f"));
  FileHandle file = CreatedBelow(here, "plain");
  ASSERT_TRUE(IsOpen(file));
  ASSERT_TRUE(WriteBytes(file, "data", 4));
  CloseFile(file);
  // An existing file is replaced, also one that an earlier run left read-only.
  std::filesystem::permissions(scratch.path() / "plain", std::filesystem::perms::owner_read);
  file = CreatedBelow(here, "plain");
  ASSERT_TRUE(IsOpen(file));
  CloseFile(file);
  EXPECT_EQ(test::ReadWholeFile(scratch / "plain"), "");
  ASSERT_TRUE(MakeDirectory(scratch / "dir"));
  EXPECT_FALSE(IsOpen(CreatedBelow(here, "dir")));
  CloseDirectory(here);
}

// The read-only attribute is taken off the file being replaced; when the
// file cannot be deleted after all, it keeps its bytes and the attribute.
// (Root under Wine may write any file, so only an ordinary user's run shows
// whether the attribute can be changed at all.)
TEST(Win32Platform, ReadOnlyFileIsReplacedOrLeftAsItWas) {
  const test::ScratchDir scratch;
  DirectoryHandle here = OpenDestination(scratch.str());
  ASSERT_TRUE(IsOpen(here));
  const std::string path = scratch / "old";
  const auto attributes = [&path] { return ::GetFileAttributesA(path.c_str()); };

  // A file mapped into memory cannot be deleted.
  test::WriteFile(path, "old bytes");
  ASSERT_NE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  const HANDLE mapped_file =
      ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(mapped_file, INVALID_HANDLE_VALUE);
  const HANDLE mapping = ::CreateFileMappingA(mapped_file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  FileHandle file;
  EXPECT_EQ(CreateFileBelow(here, "old", file), ChildStatus::kFailed);
  EXPECT_FALSE(IsOpen(file));
  EXPECT_NE(attributes() & FILE_ATTRIBUTE_READONLY, 0u);
  ::UnmapViewOfFile(view);
  ::CloseHandle(mapping);
  ::CloseHandle(mapped_file);
  EXPECT_EQ(test::ReadWholeFile(path), "old bytes");

  // Unmapped, it is replaced by a new file that can be written.
  ASSERT_EQ(CreateFileBelow(here, "old", file), ChildStatus::kOpened);
  ASSERT_TRUE(WriteBytes(file, "new", 3));
  CloseFile(file);
  EXPECT_EQ(test::ReadWholeFile(path), "new");
  EXPECT_EQ(attributes() & FILE_ATTRIBUTE_READONLY, 0u);
  CloseDirectory(here);
}

TEST(Win32Platform, SearchesTakeNoWildcards) {
  const test::ScratchDir scratch;
  test::WriteFile(scratch / "a.txt", "12345");
  EXPECT_EQ(LookUpPath(scratch / "a.txt").size, 5u);
  // A search text would otherwise report whichever file matches it.
  EXPECT_FALSE(LookUpPath(scratch / "*.txt").found);
  EXPECT_FALSE(LookUpPath(scratch / "a?txt").found);
  EXPECT_FALSE(QueryPathStatus(scratch / "*").ok);
}

TEST(Win32Platform, StatusOfDirectoryForms) {
  const test::ScratchDir scratch;
  ASSERT_TRUE(MakeDirectory(scratch / "dir"));
  ASSERT_TRUE(MakeDirectory(scratch / "other"));
  test::WriteFile(scratch / "dir\\f", "abc");

  // The collector lists "docs/" for a folder written with a final separator,
  // and "C:." for a drive's current directory.
  for (const std::string& path :
       {scratch / "dir\\", scratch / "dir/", scratch / "dir\\\\", std::string("C:\\"), std::string("C:"),
        std::string("C:."), std::string("C:/.")}) {
    const PathStatus status = QueryPathStatus(path);
    EXPECT_TRUE(status.ok) << path;
    EXPECT_EQ(status.type, PathType::kDirectory) << path;
  }
  const PathStatus file = QueryPathStatus(scratch / "dir/f");
  EXPECT_TRUE(file.ok);
  EXPECT_EQ(file.type, PathType::kRegularFile);
  EXPECT_EQ(file.size, 3);
  EXPECT_FALSE(file.is_symlink);

  // One directory reached by two spellings is one directory to the walk's
  // loop protection; two directories are two.
  const PathStatus dir = QueryPathStatus(scratch / "dir");
  const PathStatus again = QueryPathStatus(scratch / "other\\..\\dir");
  const PathStatus other = QueryPathStatus(scratch / "other");
  EXPECT_EQ(dir.device, again.device);
  EXPECT_EQ(dir.inode, again.inode);
  EXPECT_FALSE(dir.device == other.device && dir.inode == other.inode);
  EXPECT_FALSE(dir.inode == file.inode && dir.device == file.device);
}

TEST(Win32Platform, ListingsOfDriveFormsAndTrailingSeparators) {
  const test::ScratchDir scratch;
  test::WriteFile(scratch / "sub\\f", "");
  const std::vector<std::string> expected = {".", "..", "f"};
  EXPECT_EQ(ListDirectory(scratch / "sub"), expected);
  EXPECT_EQ(ListDirectory(scratch / "sub\\"), expected);
  EXPECT_EQ(ListDirectory(scratch / "sub/"), expected);
  EXPECT_FALSE(ListDirectory(scratch / "sub\\f").has_value());

  // A drive's root reports neither "." nor ".."; the listing has both.
  const auto root = ListDirectory("C:\\");
  ASSERT_TRUE(root.has_value());
  ASSERT_GE(root->size(), 2u);
  EXPECT_EQ((*root)[0], ".");
  EXPECT_EQ((*root)[1], "..");
}

TEST(Win32Platform, TruncateLeavesThePositionToTheWriter) {
  // An interruption cuts the archive back from another thread than the one
  // that writes; the cut must not move that thread's position.
  const test::ScratchDir scratch;
  FileHandle file = CreateForReadWrite(scratch / "archive");
  ASSERT_TRUE(IsOpen(file));
  ASSERT_TRUE(WriteBytes(file, "0123456789", 10));
  ASSERT_TRUE(TruncateFile(file, 4));
  EXPECT_EQ(LookUpPath(scratch / "archive").size, 4u);
  ASSERT_TRUE(WriteBytes(file, "x", 1));  // still at offset 10
  CloseFile(file);
  EXPECT_EQ(test::ReadWholeFile(scratch / "archive"), std::string("0123") + std::string(6, '\0') + "x");
}

TEST(Win32Platform, FilesStaySharedForReadingAndWriting) {
  // Every open shares reading and writing, so an archive being appended to
  // can still be read, and an input that another program writes can be read.
  const test::ScratchDir scratch;
  const std::string path = scratch / "f";
  FileHandle archive = CreateForReadWrite(path);
  ASSERT_TRUE(IsOpen(archive));
  ASSERT_TRUE(WriteBytes(archive, "abc", 3));
  FileHandle reader = OpenForReading(path);
  FileHandle writer = OpenForWriting(path);
  EXPECT_TRUE(IsOpen(reader));
  EXPECT_TRUE(IsOpen(writer));
  char bytes[3] = {};
  EXPECT_EQ(ReadBytes(reader, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  CloseFile(reader);
  CloseFile(writer);
  CloseFile(archive);
}

// The default thread count follows the process affinity mask.
TEST(Win32Platform, CpuCountFollowsTheAffinityMask) {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  ASSERT_NE(::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask), 0);
  const DWORD_PTR first = process_mask & (~process_mask + 1);  // the lowest CPU the process may use
  if (::SetProcessAffinityMask(::GetCurrentProcess(), first) == 0) GTEST_SKIP() << "the mask cannot be set here";
  const unsigned bound = CpuCoreCount();
  ::SetProcessAffinityMask(::GetCurrentProcess(), process_mask);
  EXPECT_EQ(bound, 1u);
}

// The path the system holds for `name` in the scratch directory, built from
// UTF-16 alone.
std::wstring SystemHeld(const ScratchDir& scratch, const std::wstring& name) {
  return scratch.path().native() + L"\\" + name;
}

void WriteBySystem(const std::wstring& path, const std::string& bytes) {
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_NE(::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr), 0);
  EXPECT_EQ(written, bytes.size());
  ::CloseHandle(handle);
}

// Files that the system made under UTF-16 names beyond any code page are
// listed, looked up, queried and opened by the UTF-8 texts of those names.
TEST(Win32Names, WhatTheSystemHoldsIsFoundByItsUtf8) {
  const ScratchDir scratch;
  std::vector<std::string> expected = {".", ".."};
  for (const NameRow& row : NamesBeyondAscii()) {
    SCOPED_TRACE(row.row);
    WriteBySystem(SystemHeld(scratch, row.utf16), row.utf8);
    ASSERT_NE(::CreateDirectoryW(SystemHeld(scratch, L"d " + row.utf16).c_str(), nullptr), 0);
    expected.push_back(row.utf8);
    expected.push_back("d " + row.utf8);

    const std::string path = scratch / row.utf8;
    const PathEntry entry = LookUpPath(path);
    EXPECT_TRUE(entry.found);
    EXPECT_EQ(entry.size, row.utf8.size());
    const PathStatus status = QueryPathStatus(path);
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.type, PathType::kRegularFile);
    EXPECT_EQ(status.size, static_cast<std::int64_t>(row.utf8.size()));
    PathStatus opened;
    FileHandle input = OpenInputFile(path, opened);
    ASSERT_TRUE(IsOpen(input));
    std::string bytes(row.utf8.size() + 1, '\0');
    EXPECT_EQ(ReadBytes(input, bytes.data(), bytes.size()), static_cast<std::int64_t>(row.utf8.size()));
    EXPECT_EQ(bytes.substr(0, row.utf8.size()), row.utf8);
    CloseFile(input);
    FileHandle reader = OpenForReading(path);
    FileHandle writer = OpenForWriting(path);
    EXPECT_TRUE(IsOpen(reader));
    EXPECT_TRUE(IsOpen(writer));
    CloseFile(reader);
    CloseFile(writer);

    EXPECT_TRUE(HasDirectoryAttribute(scratch / ("d " + row.utf8)));
    EXPECT_EQ(QueryPathStatus(scratch / ("d " + row.utf8)).type, PathType::kDirectory);
    EXPECT_EQ(ListDirectory(scratch / ("d " + row.utf8)), (std::vector<std::string>{".", ".."}));
  }
  // In the byte order of the UTF-8 texts.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDirectory(scratch.str()), expected);
  const auto entries = ListDirectoryEntries(scratch.str());
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> listed;
  for (const ListedEntry& entry : *entries) {
    listed.push_back(entry.name);
    EXPECT_FALSE(entry.unrepresentable) << entry.name;
  }
  EXPECT_EQ(listed, expected);
}

// What the program makes by the UTF-8 texts of such names, the system holds
// under their UTF-16: files and directories made below a destination, a
// new archive, a directory and a destination with its parents.
TEST(Win32Names, WhatUtf8NamesMakeTheSystemHoldsAsUtf16) {
  const ScratchDir scratch;
  DirectoryHandle here = OpenDestination(scratch.str());
  ASSERT_TRUE(IsOpen(here));
  const auto held = [&scratch](const std::wstring& name) {
    return ::GetFileAttributesW(SystemHeld(scratch, name).c_str());
  };
  for (const NameRow& row : NamesBeyondAscii()) {
    SCOPED_TRACE(row.row);
    DirectoryHandle child;
    ASSERT_EQ(MakeChildDirectory(here, "d " + row.utf8, false, child), ChildStatus::kOpened);
    FileHandle file;
    ASSERT_EQ(CreateFileBelow(child, row.utf8, file), ChildStatus::kOpened);
    EXPECT_TRUE(WriteBytes(file, row.utf8.data(), row.utf8.size()));
    CloseFile(file);
    CloseDirectory(child);
    // Seen before in the run: opened first, and made only if missing.
    ASSERT_EQ(MakeChildDirectory(here, "d " + row.utf8, true, child), ChildStatus::kOpened);
    CloseDirectory(child);
    EXPECT_NE(held(L"d " + row.utf16) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(ReadWholeFile(scratch / ("d " + row.utf8 + "\\" + row.utf8)), row.utf8);
    EXPECT_NE(held(L"d " + row.utf16 + L"\\" + row.utf16), INVALID_FILE_ATTRIBUTES);

    FileHandle archive = CreateForReadWrite(scratch / ("a " + row.utf8));
    EXPECT_TRUE(IsOpen(archive));
    CloseFile(archive);
    EXPECT_NE(held(L"a " + row.utf16), INVALID_FILE_ATTRIBUTES);

    EXPECT_TRUE(MakeDirectory(scratch / ("m " + row.utf8)));
    EXPECT_NE(held(L"m " + row.utf16) & FILE_ATTRIBUTE_DIRECTORY, 0u);

    DirectoryHandle destination = OpenDestination(scratch / ("o " + row.utf8 + "\\" + row.utf8));
    EXPECT_TRUE(IsOpen(destination));
    CloseDirectory(destination);
    EXPECT_NE(held(L"o " + row.utf16 + L"\\" + row.utf16) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  }
  CloseDirectory(here);
}

// A text that is not UTF-8 names nothing on Windows. The two calls that
// make names from an archive say so apart (kUnrepresentable), the others
// fail as for a missing file, and nothing is made or opened under another
// name: not the "café.txt" that stands there, which the byte 0xE9 spelled
// in the code page of older builds, nor a separator for an overlong "/".
TEST(Win32Names, TextsThatAreNotUtf8NameNothing) {
  const ScratchDir scratch;
  WriteBySystem(SystemHeld(scratch, L"caf\u00e9.txt"), "kept");
  DirectoryHandle here = OpenDestination(scratch.str());
  ASSERT_TRUE(IsOpen(here));
  for (const ByteRow& row : TextsThatAreNotUtf8()) {
    SCOPED_TRACE(row.row);
    FileHandle file;
    EXPECT_EQ(CreateFileBelow(here, row.bytes, file), ChildStatus::kUnrepresentable);
    EXPECT_FALSE(IsOpen(file));
    for (const bool probably_exists : {false, true}) {
      DirectoryHandle child;
      EXPECT_EQ(MakeChildDirectory(here, row.bytes, probably_exists, child), ChildStatus::kUnrepresentable);
      EXPECT_FALSE(IsOpen(child));
    }
    const std::string path = scratch / row.bytes;
    EXPECT_FALSE(MakeDirectory(path));
    EXPECT_FALSE(IsOpen(OpenDestination(path + "\\sub")));
    EXPECT_FALSE(IsOpen(CreateForReadWrite(path)));
    EXPECT_FALSE(IsOpen(OpenForReading(path)));
    EXPECT_FALSE(IsOpen(OpenForWriting(path)));
    PathStatus status;
    EXPECT_FALSE(IsOpen(OpenInputFile(path, status)));
    EXPECT_FALSE(status.ok);
    EXPECT_FALSE(QueryPathStatus(path).ok);
    EXPECT_FALSE(LookUpPath(path).found);
    EXPECT_FALSE(HasDirectoryAttribute(path));
    EXPECT_FALSE(ListDirectory(path).has_value());
  }
  CloseDirectory(here);
  EXPECT_EQ(ListDirectory(scratch.str()), (std::vector<std::string>{".", "..", "caf\xc3\xa9.txt"}));
  EXPECT_EQ(ReadWholeFile(scratch / "caf\xc3\xa9.txt"), "kept");
}

// The current directory comes as the UTF-8 of what the system holds.
TEST(Win32Names, CurrentDirectoryIsUtf8) {
  const ScratchDir scratch;
  wchar_t before[MAX_PATH + 1] = {};
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH + 1, before), 0u);
  for (const NameRow& row : NamesBeyondAscii()) {
    SCOPED_TRACE(row.row);
    const std::wstring directory = SystemHeld(scratch, L"c " + row.utf16);
    ASSERT_NE(::CreateDirectoryW(directory.c_str(), nullptr), 0);
    ASSERT_NE(::SetCurrentDirectoryW(directory.c_str()), 0);
    const std::optional<std::string> current = CurrentDirectory();
    ASSERT_TRUE(current.has_value());
    EXPECT_TRUE(current->ends_with("\\c " + row.utf8)) << *current;
    EXPECT_EQ(*current, scratch / ("c " + row.utf8));
    ASSERT_NE(::SetCurrentDirectoryW(before), 0);
  }
}

bool HasConsole() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
         ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// On a console the program's UTF-8 reads as UTF-8 while it runs, and the
// console gets its own code page back at the end; one that is UTF-8 already
// is left alone. Only a run on a terminal has a console: the cross-build
// tests run this one so.
TEST(Win32Console, OutputCodePageIsUtf8UntilTheEnd) {
  if (!HasConsole()) GTEST_SKIP() << "no console: standard output and error are files or pipes";
  const UINT before = ::GetConsoleOutputCP();
  ASSERT_NE(before, 0u);
  if (before == CP_UTF8) {
    ASSERT_NE(::SetConsoleOutputCP(437), 0);
  }
  const UINT original = ::GetConsoleOutputCP();

  const ConsoleState state = StartConsole();
  EXPECT_EQ(::GetConsoleOutputCP(), UINT{CP_UTF8});
  EXPECT_EQ(state.previous_output_code_page, original);
  EndConsole(state);
  EXPECT_EQ(::GetConsoleOutputCP(), original);

  ASSERT_NE(::SetConsoleOutputCP(CP_UTF8), 0);
  const ConsoleState unchanged = StartConsole();
  EXPECT_EQ(unchanged.previous_output_code_page, 0u);
  EndConsole(unchanged);
  EXPECT_EQ(::GetConsoleOutputCP(), UINT{CP_UTF8});
  ::SetConsoleOutputCP(before);
}

#endif  // _WIN32

}  // namespace
}  // namespace tessarca::test

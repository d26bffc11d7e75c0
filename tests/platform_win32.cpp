// The Windows platform layer where it differs from the POSIX one: drive
// paths, devices behind reserved names, the C runtime's status query, and
// file identities for the collector.

#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/run.h"
#include "platform/platform.h"

#include <windows.h>

namespace tessarca::test {
namespace {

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

}  // namespace
}  // namespace tessarca::test

#endif  // _WIN32

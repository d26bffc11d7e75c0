#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"
#include "platform/platform.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const FileHandle& file) {
  std::string data;
  char buffer[7];  // small, so that reads come back in several pieces
  for (;;) {
    const std::int64_t got = ReadBytes(file, buffer, sizeof buffer);
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

TEST(Platform, CreateWriteSeekReadTruncate) {
  const test::ScratchDir scratch;
  const std::string path = scratch / "archive";
  FileHandle file = CreateForReadWrite(path);
  ASSERT_TRUE(IsOpen(file));
  ASSERT_TRUE(WriteBytes(file, "0123456789", 10));
  ASSERT_TRUE(SeekTo(file, 2));
  ASSERT_TRUE(WriteBytes(file, "ab", 2));
  ASSERT_TRUE(SeekTo(file, 0));
  EXPECT_EQ(ReadAll(file), "01ab456789");

  char byte = 0;
  EXPECT_EQ(ReadBytes(file, &byte, 1), 0);  // at the end
  ASSERT_TRUE(TruncateFile(file, 4));
  ASSERT_TRUE(SeekTo(file, 0));
  EXPECT_EQ(ReadAll(file), "01ab");
  CloseFile(file);
  EXPECT_FALSE(IsOpen(file));
  EXPECT_EQ(LookUpPath(path).size, 4u);

  // Creating again truncates.
  file = CreateForReadWrite(path);
  ASSERT_TRUE(IsOpen(file));
  CloseFile(file);
  EXPECT_EQ(test::ReadWholeFile(path), "");
}

TEST(Platform, OpenExistingKeepsContents) {
  const test::ScratchDir scratch;
  const std::string path = scratch / "f";
  EXPECT_FALSE(IsOpen(OpenForReading(path)));
  EXPECT_FALSE(IsOpen(OpenForWriting(path)));  // never creates

  test::WriteFile(path, "hello world");
  FileHandle writer = OpenForWriting(path);
  ASSERT_TRUE(IsOpen(writer));
  ASSERT_TRUE(SeekTo(writer, 11));
  ASSERT_TRUE(WriteBytes(writer, "!", 1));
  char byte;
  EXPECT_LT(ReadBytes(writer, &byte, 1), 0);  // opened for writing only
  CloseFile(writer);

  FileHandle reader = OpenForReading(path);
  ASSERT_TRUE(IsOpen(reader));
  EXPECT_FALSE(WriteBytes(reader, "x", 1));  // opened for reading only
  EXPECT_EQ(ReadAll(reader), "hello world!");
  CloseFile(reader);
}

TEST(Platform, InvalidHandleFailsCleanly) {
  FileHandle none;
  char byte;
  EXPECT_FALSE(IsOpen(none));
  EXPECT_LT(ReadBytes(none, &byte, 1), 0);
  EXPECT_FALSE(WriteBytes(none, "x", 1));
  EXPECT_FALSE(SeekTo(none, 0));
  EXPECT_FALSE(TruncateFile(none, 0));
  CloseFile(none);
  EXPECT_FALSE(IsOpen(none));
}

TEST(Platform, BackslashIsASeparator) {
  const test::ScratchDir scratch;
  test::WriteFile(scratch / "dir/f", "abc");
  const std::string mixed = scratch.str() + "\\dir\\f";
  FileHandle file = OpenForReading(mixed);
  ASSERT_TRUE(IsOpen(file));
  EXPECT_EQ(ReadAll(file), "abc");
  CloseFile(file);
  EXPECT_TRUE(HasDirectoryAttribute(scratch.str() + "\\dir"));
  EXPECT_TRUE(MakeDirectory(scratch.str() + "\\dir\\made"));
  EXPECT_TRUE(fs::is_directory(scratch / "dir/made"));
  EXPECT_EQ(QueryPathStatus(mixed).type, PathType::kRegularFile);
  ASSERT_TRUE(ListDirectory(scratch.str() + "\\dir").has_value());
}

TEST(Platform, OutputFileReplacesALinkInsteadOfWritingThroughIt) {
  if (test::kWindows) GTEST_SKIP() << "MinGW's std::filesystem makes no links";
  const test::ScratchDir scratch;
  const std::string target = scratch / "precious";
  const std::string out = scratch / "out";
  test::WriteFile(target, "keep me");
  fs::create_symlink(target, out);

  FileHandle file = CreateOutputFile(out);
  ASSERT_TRUE(IsOpen(file));
  ASSERT_TRUE(WriteBytes(file, "new", 3));
  CloseFile(file);
  EXPECT_EQ(test::ReadWholeFile(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(test::ReadWholeFile(out), "new");

  // A dangling link is replaced as well; an existing file is truncated.
  fs::create_symlink(scratch / "nowhere", scratch / "dangling");
  file = CreateOutputFile(scratch / "dangling");
  ASSERT_TRUE(IsOpen(file));
  CloseFile(file);
  EXPECT_FALSE(fs::exists(scratch / "nowhere"));
  EXPECT_TRUE(fs::is_regular_file(scratch / "dangling"));
  file = CreateOutputFile(out);
  CloseFile(file);
  EXPECT_EQ(test::ReadWholeFile(out), "");

  // A directory is not a file that could be replaced.
  fs::create_directory(scratch / "dir");
  EXPECT_FALSE(IsOpen(CreateOutputFile(scratch / "dir")));
}

TEST(Platform, FifoDoesNotBlock) {
  if (test::kWindows) GTEST_SKIP() << "Windows has no FIFOs";
  const test::ScratchDir scratch;
  const std::string fifo = scratch / "fifo";
  ASSERT_EQ(std::system(("mkfifo " + test::ShellQuote(fifo)).c_str()), 0);
  EXPECT_FALSE(IsOpen(CreateOutputFile(fifo)));  // nobody reads it
  FileHandle reader = OpenForReading(fifo);
  ASSERT_TRUE(IsOpen(reader));
  char byte;
  EXPECT_EQ(ReadBytes(reader, &byte, 1), 0);  // nobody writes it
  CloseFile(reader);
  EXPECT_EQ(QueryPathStatus(fifo).type, PathType::kOther);
}

TEST(Platform, LookUpPathAndSizesBeyond32Bits) {
  const test::ScratchDir scratch;
  EXPECT_FALSE(LookUpPath(scratch / "missing").found);
  EXPECT_FALSE(LookUpPath("").found);

  const PathEntry directory = LookUpPath(scratch.str());
  EXPECT_TRUE(directory.found);
  EXPECT_TRUE(directory.is_directory);
  EXPECT_EQ(directory.size, 0u);

  // A sparse file of 5 GiB: no disk space, but a size that needs 64 bits.
  const std::uint64_t big = std::uint64_t{5} << 30;
  FileHandle file = CreateForReadWrite(scratch / "big");
  ASSERT_TRUE(TruncateFile(file, big));
  ASSERT_TRUE(SeekTo(file, big - 1));
  ASSERT_TRUE(WriteBytes(file, "z", 1));
  ASSERT_TRUE(SeekTo(file, big - 1));
  char byte = 0;
  EXPECT_EQ(ReadBytes(file, &byte, 1), 1);
  EXPECT_EQ(byte, 'z');
  CloseFile(file);
  const PathEntry entry = LookUpPath(scratch / "big");
  EXPECT_TRUE(entry.found);
  EXPECT_FALSE(entry.is_directory);
  EXPECT_EQ(entry.size, big);
  EXPECT_EQ(QueryPathStatus(scratch / "big").size, static_cast<std::int64_t>(big));
}

TEST(Platform, DirectoriesAndCurrentDirectory) {
  const test::ScratchDir scratch;
  const std::string made = scratch / "made";
  EXPECT_TRUE(MakeDirectory(made));
  EXPECT_FALSE(MakeDirectory(made));  // exists already
  EXPECT_TRUE(HasDirectoryAttribute(made));
  test::WriteFile(scratch / "file", "");
  EXPECT_FALSE(HasDirectoryAttribute(scratch / "file"));
  EXPECT_FALSE(HasDirectoryAttribute(scratch / "missing"));
  EXPECT_FALSE(HasDirectoryAttribute(""));
  EXPECT_FALSE(MakeDirectory(scratch / "missing/child"));

  const std::optional<std::string> current = CurrentDirectory();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(*current, fs::current_path().string());
}

TEST(Platform, ListDirectorySortsByBytes) {
  const test::ScratchDir scratch;
  // Made through the platform layer, so that names above ASCII reach the
  // system in the same 8-bit form in which the listing returns them; no two
  // differ only in case, which Windows would take for one name.
  for (const char* name : {"c", "a", "B", "\xc3\xa9", "a.txt", "_"}) {
    FileHandle file = CreateOutputFile(scratch / name);
    ASSERT_TRUE(IsOpen(file)) << name;
    CloseFile(file);
  }
  ASSERT_TRUE(MakeDirectory(scratch / "dir"));
  const auto names = ListDirectory(scratch.str());
  ASSERT_TRUE(names.has_value());
  const std::vector<std::string> expected = {".", "..", "B", "_", "a", "a.txt", "c", "dir", "\xc3\xa9"};
  EXPECT_EQ(*names, expected);
  EXPECT_FALSE(ListDirectory(scratch / "a").has_value());
  EXPECT_FALSE(ListDirectory(scratch / "missing").has_value());
}

TEST(Platform, PathStatusFollowsLinksAndNamesThem) {
  if (test::kWindows) GTEST_SKIP() << "MinGW's std::filesystem makes no links";
  const test::ScratchDir scratch;
  test::WriteFile(scratch / "file", "12345");
  fs::create_directory(scratch / "dir");
  fs::create_symlink(scratch / "file", scratch / "file_link");
  fs::create_directory_symlink(scratch / "dir", scratch / "dir_link");
  fs::create_symlink(scratch / "nowhere", scratch / "dangling");

  const PathStatus file = QueryPathStatus(scratch / "file");
  EXPECT_TRUE(file.ok);
  EXPECT_EQ(file.type, PathType::kRegularFile);
  EXPECT_EQ(file.size, 5);
  EXPECT_FALSE(file.is_symlink);

  const PathStatus file_link = QueryPathStatus(scratch / "file_link");
  EXPECT_TRUE(file_link.ok);
  EXPECT_TRUE(file_link.is_symlink);
  EXPECT_EQ(file_link.type, PathType::kRegularFile);
  EXPECT_EQ(file_link.size, 5);
  EXPECT_EQ(file_link.inode, file.inode);

  const PathStatus dir = QueryPathStatus(scratch / "dir");
  const PathStatus dir_link = QueryPathStatus(scratch / "dir_link");
  EXPECT_EQ(dir.type, PathType::kDirectory);
  EXPECT_EQ(dir_link.type, PathType::kDirectory);
  EXPECT_TRUE(dir_link.is_symlink);
  EXPECT_EQ(dir_link.device, dir.device);
  EXPECT_EQ(dir_link.inode, dir.inode);
  EXPECT_NE(dir.inode, file.inode);

  const PathStatus dangling = QueryPathStatus(scratch / "dangling");
  EXPECT_FALSE(dangling.ok);
  EXPECT_TRUE(dangling.is_symlink);
  EXPECT_FALSE(QueryPathStatus(scratch / "missing").ok);
  EXPECT_FALSE(QueryPathStatus("").ok);
}

volatile std::sig_atomic_t received_signal = 0;

void RecordSignal(int signal_number) { received_signal = signal_number; }

TEST(Platform, InterruptHandlerReceivesSignalNumber) {
  ASSERT_TRUE(InstallInterruptHandler(RecordSignal));
  std::raise(SIGTERM);
  EXPECT_EQ(received_signal, SIGTERM);
  EXPECT_EQ(TerminateSignalNumber(), SIGTERM);
  std::raise(SIGINT);
  EXPECT_EQ(received_signal, SIGINT);
  EXPECT_EQ(InterruptSignalNumber(), SIGINT);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

TEST(Platform, ExitImmediatelyEndsWithStatus) {
  EXPECT_EXIT(ExitImmediately(143), ::testing::ExitedWithCode(143), "");
}

TEST(Platform, MachineQueries) {
  EXPECT_GE(CpuCoreCount(), 1u);
  EXPECT_GT(PhysicalMemoryBytes(), std::uint64_t{1} << 20);
  const double first = MonotonicSeconds();
  EXPECT_GE(MonotonicSeconds(), first);
}

}  // namespace
}  // namespace tessarca::test

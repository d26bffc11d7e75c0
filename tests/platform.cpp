/*
 * Exercises the platform layer's calls for files, directories, path queries, signals and machine
 * facts against the real system. The tests share no fixture: those that touch files work in a
 * scratch directory of their own, act through the layer's handles and often confirm the outcome by
 * another route, such as std::filesystem or a whole-file read. File handles are closed before the
 * contents are read back by path. The signal test is the one that changes state for the whole
 * process, so it restores it at its end. The last test starts this same program again as a child,
 * which runs the test just before it.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"
#include "platform/platform.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

// Reads from the current position, not from the start, so callers seek to 0 first when they have
// written. Ten bytes arrive as 7, then 3, then a 0 that ends the loop. A failed read ends it as
// well, and then shows up as text shorter than the caller expects.
std::string ReadAll(const FileHandle& file) {
  std::string data;
  char buffer[7];  // small, so that reads come back in several pieces
  for (;;) {
    const std::int64_t got = ReadBytes(file, buffer, sizeof buffer);
    if (got <= 0) break;
    // Appending with a length keeps zero bytes and needs no terminator in the buffer.
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

// The ten digits become 01ab456789 with the position at 4; the positioned write makes 01ab456XY9;
// the plain write of c then lands at 4, giving 01abc56XY9. Had the positioned write moved the
// position, c would have landed at 9.
TEST(Platform, CreateWriteSeekReadTruncate) {
  const test::ScratchDir scratch;
  const std::string path = scratch / "archive";
  FileHandle file = CreateForReadWrite(path);
  ASSERT_TRUE(IsOpen(file));
  ASSERT_TRUE(WriteBytes(file, "0123456789", 10));
  ASSERT_TRUE(SeekTo(file, 2));
  ASSERT_TRUE(WriteBytes(file, "ab", 2));
  // A positioned write leaves the position where it was.
  ASSERT_TRUE(WriteBytesAt(file, "XY", 2, 7));
  ASSERT_TRUE(WriteBytes(file, "c", 1));
  ASSERT_TRUE(SeekTo(file, 0));
  EXPECT_EQ(ReadAll(file), "01abc56XY9");

  char byte = 0;
  EXPECT_EQ(ReadBytes(file, &byte, 1), 0);  // at the end
  // The position is still at the old end here, beyond the new size of 4, so the seek back to 0 has
  // to come before the next read.
  ASSERT_TRUE(TruncateFile(file, 4));
  ASSERT_TRUE(SeekTo(file, 0));
  EXPECT_EQ(ReadAll(file), "01ab");
  EXPECT_FALSE(WriteBytesAt(FileHandle{}, "X", 1, 0));
  CloseFile(file);
  // CloseFile resets the caller's handle, so IsOpen can be asked again afterwards.
  EXPECT_FALSE(IsOpen(file));
  EXPECT_EQ(LookUpPath(path).size, 4u);

  // Creating again truncates.
  file = CreateForReadWrite(path);
  ASSERT_TRUE(IsOpen(file));
  CloseFile(file);
  EXPECT_EQ(test::ReadWholeFile(path), "");
}

// An input opened for adding gives its metadata from the open's own status
// query, the same as a separate query of the handle.
TEST(Platform, InputOpenGivesTheHandlesMetadata) {
  const test::ScratchDir scratch;
  const std::string path = scratch / "input";
  test::WriteFile(path, "data");
  PathStatus status;
  FileMetadata metadata;
  FileHandle file = OpenInputFile(path, status, &metadata);
  ASSERT_TRUE(IsOpen(file));
  EXPECT_EQ(status.size, 4);
  // The second query needs the handle, so it comes before the close; the path is not looked up
  // again, which keeps both answers about the same open file.
  const FileMetadata queried = ReadFileMetadata(file);
  CloseFile(file);
  EXPECT_TRUE(metadata.has_time);
  EXPECT_TRUE(metadata.has_permissions);
  EXPECT_EQ(metadata.has_time, queried.has_time);
  EXPECT_EQ(metadata.modification_time, queried.modification_time);
  EXPECT_EQ(metadata.has_permissions, queried.has_permissions);
  EXPECT_EQ(metadata.permissions, queried.permissions);
}

TEST(Platform, OpenExistingKeepsContents) {
  const test::ScratchDir scratch;
  const std::string path = scratch / "f";
  // Both opens come before the file is written, while the path names nothing.
  EXPECT_FALSE(IsOpen(OpenForReading(path)));
  EXPECT_FALSE(IsOpen(OpenForWriting(path)));  // never creates

  test::WriteFile(path, "hello world");
  FileHandle writer = OpenForWriting(path);
  ASSERT_TRUE(IsOpen(writer));
  // 11 is the length of the existing text, so the mark is appended. If opening for writing had
  // emptied the file, the seek would leave a gap of zero bytes and the comparison below would
  // fail.
  ASSERT_TRUE(SeekTo(writer, 11));
  ASSERT_TRUE(WriteBytes(writer, "!", 1));
  char byte;
  // Failure is negative, distinct from the 0 that means end of file.
  EXPECT_LT(ReadBytes(writer, &byte, 1), 0);  // opened for writing only
  CloseFile(writer);

  FileHandle reader = OpenForReading(path);
  ASSERT_TRUE(IsOpen(reader));
  EXPECT_FALSE(WriteBytes(reader, "x", 1));  // opened for reading only
  EXPECT_EQ(ReadAll(reader), "hello world!");
  CloseFile(reader);
}

// A default-constructed handle counts as not open: reads give a negative count, the other calls
// give false, and closing it is allowed and leaves it not open.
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

// On POSIX systems a backslash is an ordinary character in a name, so these calls succeed there
// only if the platform layer converts it to a slash.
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
  // Looking with a forward slash shows that the new directory lies inside dir, and is not an entry
  // whose name contains backslashes.
  EXPECT_TRUE(fs::is_directory(scratch / "dir/made"));
  EXPECT_EQ(QueryPathStatus(mixed).type, PathType::kRegularFile);
  ASSERT_TRUE(ListDirectory(scratch.str() + "\\dir").has_value());
}

TEST(Platform, FileBelowReplacesALinkInsteadOfWritingThroughIt) {
  if (test::kWindows) GTEST_SKIP() << "MinGW's std::filesystem makes no links";
  const test::ScratchDir scratch;
  const std::string target = scratch / "precious";
  const std::string out = scratch / "out";
  test::WriteFile(target, "keep me");
  fs::create_symlink(target, out);
  DirectoryHandle here = OpenDestination(scratch.str());
  ASSERT_TRUE(IsOpen(here));

  FileHandle file;
  ASSERT_EQ(CreateFileBelow(here, "out", file), ChildStatus::kOpened);
  ASSERT_TRUE(IsOpen(file));
  ASSERT_TRUE(WriteBytes(file, "new", 3));
  CloseFile(file);
  // All three checks are needed: the link's target keeps its bytes, the link itself is gone, and
  // the new bytes are in a regular file under its name.
  EXPECT_EQ(test::ReadWholeFile(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(test::ReadWholeFile(out), "new");

  // A dangling link is replaced as well, and so is an existing file, also
  // one without write permission.
  fs::create_symlink(scratch / "nowhere", scratch / "dangling");
  file = CreatedBelow(here, "dangling");
  ASSERT_TRUE(IsOpen(file));
  CloseFile(file);
  // Opening for creation through the dangling link would have made this file.
  EXPECT_FALSE(fs::exists(scratch / "nowhere"));
  EXPECT_TRUE(fs::is_regular_file(scratch / "dangling"));
  fs::permissions(out, fs::perms::owner_read);
  file = CreatedBelow(here, "out");
  ASSERT_TRUE(IsOpen(file));
  CloseFile(file);
  // Empty because nothing was written to the new file; the earlier contents did not survive the
  // replacement.
  EXPECT_EQ(test::ReadWholeFile(out), "");

  // A directory is not a file that could be replaced; a name is one
  // component.
  fs::create_directory(scratch / "dir");
  EXPECT_FALSE(IsOpen(CreatedBelow(here, "dir")));
  EXPECT_TRUE(fs::is_directory(scratch / "dir"));
  // The directory dir exists at this point, so the two names that lead into it are refused for
  // their separators and not for a missing parent.
  for (const char* name : {"", ".", "..", "dir/f", "dir\\f"}) {
    EXPECT_FALSE(IsOpen(CreatedBelow(here, name))) << name;
  }
  EXPECT_FALSE(fs::exists(scratch / "dir/f"));
  CloseDirectory(here);
}

// Covers making, reusing and refusing child directories, then the one place where a link is
// followed: the destination itself.
TEST(Platform, ChildDirectoriesAreMadeInTheirParentNeverThroughALink) {
  const test::ScratchDir scratch;
  DirectoryHandle destination = OpenDestination(scratch / "new/deep/dest");  // made with its parents
  ASSERT_TRUE(IsOpen(destination));
  EXPECT_TRUE(fs::is_directory(scratch / "new/deep/dest"));
  // The flag is a hint that may be wrong in either direction. In the first round both directories
  // are absent, with the hint false for sub and true for inner; in the second both exist, with the
  // hints swapped. All four combinations must open the directory.
  for (const bool probably_exists : {false, true}) {
    SCOPED_TRACE(probably_exists);
    DirectoryHandle child;
    ASSERT_EQ(MakeChildDirectory(destination, "sub", probably_exists, child), ChildStatus::kOpened);
    DirectoryHandle grandchild;
    ASSERT_EQ(MakeChildDirectory(child, "inner", !probably_exists, grandchild), ChildStatus::kOpened);
    FileHandle file = CreatedBelow(grandchild, "f");
    ASSERT_TRUE(IsOpen(file));
    ASSERT_TRUE(WriteBytes(file, "x", 1));
    CloseFile(file);
    CloseDirectory(grandchild);
    CloseDirectory(child);
    EXPECT_FALSE(IsOpen(child));
  }
  EXPECT_EQ(test::ReadWholeFile(scratch / "new/deep/dest/sub/inner/f"), "x");

  test::WriteFile(scratch / "new/deep/dest/file", "");
  DirectoryHandle child;
  // A regular file in the way is kFailed and not kLink, even when the hint says that the name
  // exists.
  EXPECT_EQ(MakeChildDirectory(destination, "file", true, child), ChildStatus::kFailed);
  EXPECT_FALSE(IsOpen(child));
  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_EQ(MakeChildDirectory(destination, name, false, child), ChildStatus::kFailed) << name;
  }
  // The refused name a/b must not leave its first part behind either.
  EXPECT_FALSE(fs::exists(scratch / "new/deep/dest/a"));
  test::WriteFile(scratch / "plain", "");
  EXPECT_FALSE(IsOpen(OpenDestination(scratch / "plain")));
  // A parent that is a regular file makes the destination fail just as a destination that is one
  // does.
  EXPECT_FALSE(IsOpen(OpenDestination(scratch / "plain/below")));
  EXPECT_FALSE(IsOpen(OpenDestination("")));

  if (!test::kWindows) {  // MinGW's std::filesystem makes no links
    fs::create_directory(scratch / "outside");
    fs::create_directory_symlink(scratch / "outside", scratch / "new/deep/dest/link");
    fs::create_symlink(scratch / "nowhere", scratch / "new/deep/dest/dangling");
    for (const bool probably_exists : {false, true}) {
      // A link gets its own result under both hints, whether it leads to a directory or nowhere,
      // so the caller can tell it from an ordinary failure.
      EXPECT_EQ(MakeChildDirectory(destination, "link", probably_exists, child), ChildStatus::kLink);
      EXPECT_EQ(MakeChildDirectory(destination, "dangling", probably_exists, child), ChildStatus::kLink);
    }
    // Refusing must also have no effect on the far side: the dangling target is not made and the
    // outside directory stays empty.
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));
    EXPECT_TRUE(fs::is_empty(scratch / "outside"));
    // The destination itself is the user's: a link there is followed.
    DirectoryHandle through = OpenDestination(scratch / "new/deep/dest/link");
    ASSERT_TRUE(IsOpen(through));
    FileHandle file = CreatedBelow(through, "f");
    EXPECT_TRUE(IsOpen(file));
    CloseFile(file);
    CloseDirectory(through);
    EXPECT_TRUE(fs::exists(scratch / "outside/f"));
  }
  CloseDirectory(destination);
}

// A directory once opened is the directory written into, whatever its name
// comes to mean: a link swapped in for it during the run redirects nothing.
TEST(Platform, ALinkSwappedInAfterTheOpenRedirectsNothing) {
  if (test::kWindows) GTEST_SKIP() << "MinGW's std::filesystem makes no links";
  const test::ScratchDir scratch;
  DirectoryHandle destination = OpenDestination(scratch / "dest");
  DirectoryHandle sub;
  ASSERT_EQ(MakeChildDirectory(destination, "sub", false, sub), ChildStatus::kOpened);
  // Renaming changes the name but not the directory that sub holds open. The link then takes the
  // old name, so a lookup by path would lead to out while the handle still leads to moved.
  fs::rename(scratch / "dest/sub", scratch / "dest/moved");
  fs::create_directory(scratch / "out");
  fs::create_directory_symlink(scratch / "out", scratch / "dest/sub");

  FileHandle file = CreatedBelow(sub, "f");
  ASSERT_TRUE(IsOpen(file));
  CloseFile(file);
  EXPECT_TRUE(fs::is_regular_file(scratch / "dest/moved/f"));
  EXPECT_TRUE(fs::is_empty(scratch / "out"));
  DirectoryHandle again;
  // A fresh lookup by name does meet the link and reports it, even with the hint that the
  // directory exists.
  EXPECT_EQ(MakeChildDirectory(destination, "sub", true, again), ChildStatus::kLink);
  CloseDirectory(sub);
  CloseDirectory(destination);
}

TEST(Platform, FifoDoesNotBlock) {
  if (test::kWindows) GTEST_SKIP() << "Windows has no FIFOs";
  const test::ScratchDir scratch;
  const std::string fifo = scratch / "fifo";
  ASSERT_EQ(std::system(("mkfifo " + test::ShellQuote(fifo)).c_str()), 0);
  // A plain POSIX open of a FIFO for reading waits until a writer appears. No writer ever comes
  // here, so a blocking open would hang the test.
  FileHandle reader = OpenForReading(fifo);
  ASSERT_TRUE(IsOpen(reader));
  char byte;
  EXPECT_EQ(ReadBytes(reader, &byte, 1), 0);  // nobody writes it
  CloseFile(reader);
  EXPECT_EQ(QueryPathStatus(fifo).type, PathType::kOther);
  // An extracted file takes the FIFO's place instead of waiting for a reader.
  DirectoryHandle here = OpenDestination(scratch.str());
  FileHandle file = CreatedBelow(here, "fifo");
  EXPECT_TRUE(IsOpen(file));
  CloseFile(file);
  CloseDirectory(here);
  // The same path changes from kOther to a regular file, which shows that the FIFO was replaced
  // and not written into.
  EXPECT_EQ(QueryPathStatus(fifo).type, PathType::kRegularFile);
}

TEST(Platform, LookUpPathAndSizesBeyond32Bits) {
  const test::ScratchDir scratch;
  EXPECT_FALSE(LookUpPath(scratch / "missing").found);
  EXPECT_FALSE(LookUpPath("").found);

  const PathEntry directory = LookUpPath(scratch.str());
  EXPECT_TRUE(directory.found);
  EXPECT_TRUE(directory.is_directory);
  // A directory's size is reported as 0, whatever the file system stores for it.
  EXPECT_EQ(directory.size, 0u);

  // A sparse file of 5 GiB: no disk space, but a size that needs 64 bits.
  const std::uint64_t big = std::uint64_t{5} << 30;
  FileHandle file = CreateForReadWrite(scratch / "big");
  ASSERT_TRUE(TruncateFile(file, big));
  // The last byte is at offset 5368709119, so the seek needs 64 bits as well, and writing there
  // leaves the size unchanged. A size cut to 32 bits would come back as 1 GiB.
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
  // This query gives a signed size, LookUpPath an unsigned one, hence the cast.
  EXPECT_EQ(QueryPathStatus(scratch / "big").size, static_cast<std::int64_t>(big));
}

TEST(Platform, DirectoriesAndCurrentDirectory) {
  const test::ScratchDir scratch;
  const std::string made = scratch / "made";
  EXPECT_TRUE(MakeDirectory(made));
  // A false result therefore does not mean that the directory is absent; callers that need to know
  // must ask separately.
  EXPECT_FALSE(MakeDirectory(made));  // exists already
  EXPECT_TRUE(HasDirectoryAttribute(made));
  test::WriteFile(scratch / "file", "");
  EXPECT_FALSE(HasDirectoryAttribute(scratch / "file"));
  EXPECT_FALSE(HasDirectoryAttribute(scratch / "missing"));
  EXPECT_FALSE(HasDirectoryAttribute(""));
  // Missing parents are not made here, unlike in OpenDestination.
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
  DirectoryHandle here = OpenDestination(scratch.str());
  for (const char* name : {"c", "a", "B", "\xc3\xa9", "a.txt", "_"}) {
    FileHandle file = CreatedBelow(here, name);
    ASSERT_TRUE(IsOpen(file)) << name;
    CloseFile(file);
  }
  CloseDirectory(here);
  ASSERT_TRUE(MakeDirectory(scratch / "dir"));
  const auto names = ListDirectory(scratch.str());
  ASSERT_TRUE(names.has_value());
  // Byte order puts the capital B (0x42) before the underscore (0x5F) and that before a (0x61). A
  // name sorts before its own extension, as a does before a.txt. The accented name comes last only
  // when bytes compare as unsigned: as signed char, 0xC3 is negative and would sort first. The dot
  // entries are part of the result, so a caller that walks a tree must skip them.
  const std::vector<std::string> expected = {".", "..", "B", "_", "a", "a.txt", "c", "dir", "\xc3\xa9"};
  EXPECT_EQ(*names, expected);
  // A regular file or a missing path gives no value, which differs from an empty list.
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
  // Type, size and inode describe the link's target; is_symlink alone describes the path itself.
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
  // The target cannot be queried, so ok is false, but is_symlink is still set and the path can be
  // recognised as a dangling link.
  EXPECT_FALSE(dangling.ok);
  EXPECT_TRUE(dangling.is_symlink);
  EXPECT_FALSE(QueryPathStatus(scratch / "missing").ok);
  EXPECT_FALSE(QueryPathStatus("").ok);
}

// The standard lets a signal handler write to an object of this type; volatile makes the test read
// the value anew after each raise.
volatile std::sig_atomic_t received_signal = 0;

void RecordSignal(int signal_number) { received_signal = signal_number; }

TEST(Platform, InterruptHandlerReceivesSignalNumber) {
  ASSERT_TRUE(InstallInterruptHandler(RecordSignal));
  // raise returns after the handler has run, so the recorded number can be checked at once without
  // waiting.
  std::raise(SIGTERM);
  EXPECT_EQ(received_signal, SIGTERM);
  EXPECT_EQ(TerminateSignalNumber(), SIGTERM);
  std::raise(SIGINT);
  EXPECT_EQ(received_signal, SIGINT);
  EXPECT_EQ(InterruptSignalNumber(), SIGINT);
  // Handlers belong to the whole process. Without this, an interrupt during a later test would
  // merely be recorded and would not stop the program.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

TEST(Platform, ExitImmediatelyEndsWithStatus) {
  // EXPECT_EXIT runs the call in a child process, so the test program itself survives it.
  EXPECT_EXIT(ExitImmediately(143), ::testing::ExitedWithCode(143), "");
}

TEST(Platform, MachineQueries) {
  EXPECT_GE(CpuCoreCount(), 1u);
  EXPECT_GT(PhysicalMemoryBytes(), std::uint64_t{1} << 20);
  const double first = MonotonicSeconds();
  // Equality is allowed, since two calls in quick succession may read the same clock value.
  EXPECT_GE(MonotonicSeconds(), first);
}

// Runs inside CpuCountFollowsTheAffinityMask, in a process bound to one CPU.
TEST(Platform, CpuCountInOneCpuProcess) {
  // In an ordinary run the variable is unset and the machine may have more CPUs, so the check
  // would mean nothing; the parent test sets it for the child.
  if (std::getenv("TESSARCA_ONE_CPU") == nullptr) GTEST_SKIP() << "run by CpuCountFollowsTheAffinityMask";
  EXPECT_EQ(CpuCoreCount(), 1u);
}

// The default thread count follows the CPUs the process may use: this test
// program runs itself again, bound by taskset to the first CPU it may use.
TEST(Platform, CpuCountFollowsTheAffinityMask) {
  if (test::kWindows) GTEST_SKIP() << "taskset is a Linux tool";
  const test::ScratchDir scratch;
  if (test::RunShellText(scratch.str(), "command -v taskset >/dev/null") != 0) GTEST_SKIP() << "no taskset";
  // The link names the running executable, so the child is this same program however it was
  // started.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The shell expands this, and sed reads its own status, whose CPU mask is inherited. A list such
  // as 2-5,8 gives 2. A fixed CPU 0 might lie outside the allowed set, and taskset would then
  // fail.
  const std::string first_cpu =
      "$(sed -n 's/^Cpus_allowed_list:[[:space:]]*\\([0-9]*\\).*/\\1/p' /proc/self/status)";
  // A skipped child prints no OK line.
  const std::string child = "TESSARCA_ONE_CPU=1 taskset -c " + first_cpu + " " + test::ShellQuote(self) +
                            " --gtest_filter=Platform.CpuCountInOneCpuProcess";
  // The pipeline's status is that of grep, so 0 means that the child's OK line was found; a child
  // that failed, was skipped or never started prints none.
  EXPECT_EQ(test::RunShellText(scratch.str(), child + " | grep -q '^\\[       OK \\] Platform.CpuCountInOneCpuProcess'"),
            0);
}

}  // namespace
}  // namespace tessarca::test

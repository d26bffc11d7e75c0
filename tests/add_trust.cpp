// What `a` promises and must keep: nothing that a pattern names is left out
// in silence, a pattern that names nothing fails in words, and the archive
// never swallows itself.
//
// One table of end-to-end runs. Each row names its setup, the command, the
// lines the run must print (in this order, among others), the lines it must
// not print, its exit code, the paths that must and must not exist
// afterwards, and the paths that arc.tca or self.tca then stores. A run that
// would wait on a FIFO is ended rather than left hanging.
//
// Then the rule behind the skipping: a file that is left out is never
// classified, because classification carries header fields over to the next
// entry. An archive whose first bytes read "BM" looks like a bitmap to the
// classifier; when it is skipped as the archive itself, the next entry must
// be exactly what it is in an archive made without it.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

// 17 bytes in 3 files.
const Tree kSourceFiles = {{"tree/a.txt", "alpha"}, {"tree/b.txt", "bravo"}, {"tree/sub/c.txt", "charlie"}};

enum class Scene {
  kSources,         // the files of kSourceFiles
  kDangling,        // and tree/dangling, a link to nothing
  kFifo,            // and tree/pipe, a FIFO nobody writes
  kSocket,          // and tree/sock, a socket
  kBackslash,       // and tree/x\y.txt
  kLoop,            // and tree/sub/up, a link to tree
  kUnreadableDir,   // and tree/locked/, which cannot be listed, holding d.txt
  kUnreadableFile,  // and tree/locked.txt, which cannot be read
  kEmptyDir,        // and tree/empty/, an empty directory
  kSelf,            // a.txt, b.txt, and self.tca holding both
  kSecondName,      // as kSelf, and other.bin, a second name (hard link) of self.tca
  kLinkToArchive,   // as kSelf, and link.bin, a symbolic link to self.tca
};

struct Row {
  const char* what;
  Scene setup;
  Strings command;
  Strings lines;   // printed on standard output, each a whole line, in this order
  Strings absent;  // never printed as a whole line
  int exit_code;
  Strings exist;    // relative to the scratch directory
  Strings missing;
  Strings stored;   // what the archive (arc.tca, or self.tca for its setups) stores
  const char* posix_only = nullptr;  // the reason the row cannot hold on Windows
};

const Strings kTree = {"tree/a.txt", "tree/b.txt", "tree/sub/c.txt"};
const Strings kTwice = {"a.txt", "b.txt", "a.txt", "b.txt"};

const Row kRows[] = {
    // A pattern that names nothing is a failure, in words.
    {"one pattern of three names nothing", Scene::kSources, {"a", "arc.tca", "tree/a.txt", "tree/none.txt", "tree/*.md"},
     {"Error: no files match tree/none.txt", "Error: no files match tree/*.md", "5 bytes, 1 files."},
     {"WARNING: No files5 bytes, 1 files."}, 1, {"arc.tca"}, {}, {"tree/a.txt"}},
    {"no pattern names anything", Scene::kSources, {"a", "arc.tca", "none", "tree/*.TXT"},
     {"Error: no files match none", "Error: no files match tree/*.TXT", "WARNING: No files0 bytes, 0 files."}, {}, 1,
     {}, {"arc.tca"}, {}},
    {"a folder without -r is named", Scene::kSources, {"a", "arc.tca", "tree"},
     {"Error: tree is a directory (add -r to include it)", "WARNING: No files0 bytes, 0 files."},
     {"Error: no files match tree"}, 1, {}, {"arc.tca"}, {}},
    {"every pattern names a file", Scene::kSources, {"a", "-r", "arc.tca", "tree"}, {"17 bytes, 3 files."},
     {"Error: no files match tree"}, 0, {"arc.tca"}, {}, kTree},

    // Nothing named is left out in silence.
    {"a link that leads nowhere", Scene::kDangling, {"a", "-r", "arc.tca", "tree"},
     {"Error: cannot open Input file tree/dangling", "17 bytes, 3 files."}, {}, 1, {"arc.tca"}, {}, kTree,
     "MinGW makes no links"},
    {"a FIFO in a tree", Scene::kFifo, {"a", "-r", "arc.tca", "tree"},
     {"Error: not a regular file tree/pipe", "17 bytes, 3 files."}, {}, 1, {"arc.tca"}, {}, kTree, "no FIFOs"},
    {"a FIFO named", Scene::kFifo, {"a", "arc.tca", "tree/pipe", "tree/a.txt"},
     {"Error: not a regular file tree/pipe", "5 bytes, 1 files."}, {"Error: no files match tree/pipe"}, 1,
     {"arc.tca"}, {}, {"tree/a.txt"}, "no FIFOs"},
    {"a socket", Scene::kSocket, {"a", "-r", "arc.tca", "tree"},
     {"Error: not a regular file tree/sock", "17 bytes, 3 files."}, {}, 1, {"arc.tca"}, {}, kTree, "no sockets"},
    {"a device", Scene::kSources, {"a", "arc.tca", "/dev/null", "tree/b.txt"},
     {"Error: not a regular file /dev/null", "5 bytes, 1 files."}, {}, 1, {"arc.tca"}, {}, {"tree/b.txt"},
     "no /dev"},
    {"a name with a backslash", Scene::kBackslash, {"a", "-r", "arc.tca", "tree"},
     {"Error: cannot store name tree/x\\y.txt", "17 bytes, 3 files."}, {}, 1, {"arc.tca"}, {}, kTree,
     "no backslash in a Windows name"},
    {"a link back into the tree", Scene::kLoop, {"a", "-r", "arc.tca", "tree"},
     {"Warning: link loop tree/sub/up", "17 bytes, 3 files."}, {}, 0, {"arc.tca"}, {}, kTree,
     "MinGW makes no links"},
    {"a directory that cannot be listed", Scene::kUnreadableDir, {"a", "-r", "arc.tca", "tree"},
     {"Error: cannot read directory tree/locked", "17 bytes, 3 files."}, {}, 1, {"arc.tca"}, {}, kTree,
     "no POSIX permissions"},
    // The summary counts only what the archive holds.
    {"a file that cannot be read", Scene::kUnreadableFile, {"a", "-r", "arc.tca", "tree"},
     {"Error: cannot open Input file tree/locked.txt", "17 bytes, 3 files."}, {"23 bytes, 4 files."}, 1,
     {"arc.tca"}, {}, kTree, "no POSIX permissions"},
    {"the only file named cannot be read", Scene::kUnreadableFile, {"a", "arc.tca", "tree/locked.txt"},
     {"Error: cannot open Input file tree/locked.txt", "0 bytes, 0 files."}, {"6 bytes, 1 files."}, 1, {},
     {"arc.tca"}, {}, "no POSIX permissions"},

    // Directories are named when they are not entered, and counted when
    // they are left out empty; -l keeps them, and a dangling link too.
    {"a wildcard names a folder it does not enter", Scene::kSources, {"a", "arc.tca", "tree/*"},
     {"Warning: directory tree/sub skipped (no -r)", "10 bytes, 2 files."}, {}, 0, {"arc.tca"}, {},
     {"tree/a.txt", "tree/b.txt"}},
    {"an empty folder left out is counted", Scene::kEmptyDir, {"a", "-r", "arc.tca", "tree"},
     {"Warning: 1 empty directories not stored (add -l to keep them)", "17 bytes, 3 files."}, {}, 0, {"arc.tca"},
     {}, kTree},
    {"with -l every folder is stored", Scene::kEmptyDir, {"a", "-r", "-l", "arc.tca", "tree"},
     {"17 bytes, 3 files."}, {"Warning: 1 empty directories not stored (add -l to keep them)"}, 0, {"arc.tca"}, {},
     {"tree/a.txt", "tree/b.txt", "tree/sub/c.txt", "tree/empty/", "tree/sub/", "tree/"}},
    {"with -l a dangling link is stored", Scene::kDangling, {"a", "-r", "-l", "arc.tca", "tree"},
     {"24 bytes, 4 files."}, {"Error: cannot open Input file tree/dangling"}, 0, {"arc.tca"}, {},
     {"tree/dangling", "tree/a.txt", "tree/b.txt", "tree/sub/c.txt", "tree/sub/", "tree/"}, "MinGW makes no links"},
    {"-l with -p is refused", Scene::kSources, {"a", "-l", "-p", "arc.tca", "tree"},
     {"Error: -l cannot be used with -p"}, {}, 1, {}, {"arc.tca"}, {}},

    // The archive never swallows itself.
    {"the archive added to itself", Scene::kSelf, {"a", "self.tca", "*"},
     {"Warning: self.tca is the archive, skipped", "10 bytes, 2 files."}, {}, 0, {}, {}, kTwice},
    {"a second name of the archive", Scene::kSecondName, {"a", "self.tca", "other.bin", "a.txt", "b.txt"},
     {"Warning: other.bin is the archive, skipped", "10 bytes, 2 files."}, {}, 0, {}, {}, kTwice,
     "hard links"},
    {"a link to the archive", Scene::kLinkToArchive, {"a", "self.tca", "link.bin", "a.txt", "b.txt"},
     {"Warning: link.bin is the archive, skipped", "10 bytes, 2 files."}, {}, 0, {}, {}, kTwice,
     "MinGW makes no links"},
};

class AddTrust : public EndToEnd {
 protected:
  // A socket file, made by binding one (no shell command makes it).
  bool MakeSocket(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
#endif
  }

  // What a row with unreadable files runs behind: nothing for a user whom
  // permissions bind; for root, which reads everything, a switch to the
  // user nobody, in a scratch directory opened to it. Nothing when neither
  // holds: the row is passed over.
  bool Unprivileged(std::string& prefix) {
#ifdef _WIN32
    (void)prefix;
    return false;
#else
    if (::geteuid() != 0) return true;
    if (RunShellText(cwd_, "command -v setpriv >/dev/null") != 0) return false;
    fs::permissions(scratch_.path(), fs::perms::all);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    return true;
#endif
  }

  void Prepare(Scene setup) {
    for (const auto& entry : fs::directory_iterator(scratch_.path())) fs::remove_all(entry.path());
    if (setup < Scene::kSelf) WriteTree(cwd_, kSourceFiles);
    switch (setup) {
      case Scene::kDangling:
        fs::create_symlink("missing", In("tree/dangling"));
        break;
      case Scene::kFifo:
        ASSERT_EQ(RunShellText(cwd_, "mkfifo tree/pipe"), 0);
        break;
      case Scene::kSocket:
        ASSERT_TRUE(MakeSocket(In("tree/sock")));
        break;
      case Scene::kBackslash:
        WriteFile(In("tree/x\\y.txt"), "left out");
        break;
      case Scene::kLoop:
        fs::create_directory_symlink("..", In("tree/sub/up"));
        break;
      case Scene::kUnreadableDir:
        WriteFile(In("tree/locked/d.txt"), "delta");
        fs::permissions(In("tree/locked"), fs::perms::none);
        break;
      case Scene::kUnreadableFile:
        WriteFile(In("tree/locked.txt"), "locked");
        fs::permissions(In("tree/locked.txt"), fs::perms::none);
        break;
      case Scene::kEmptyDir:
        fs::create_directory(In("tree/empty"));
        break;
      case Scene::kSelf:
      case Scene::kSecondName:
      case Scene::kLinkToArchive:
        WriteTree(cwd_, {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
        ASSERT_EQ(Run({"a", "self.tca", "*"}).exit_code, 0);
        if (setup == Scene::kSecondName) fs::create_hard_link(In("self.tca"), In("other.bin"));
        if (setup == Scene::kLinkToArchive) fs::create_symlink("self.tca", In("link.bin"));
        break;
      case Scene::kSources:
        break;
    }
  }
};

class AddTrustTable : public AddTrust, public testing::WithParamInterface<Row> {};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

TEST_P(AddTrustTable, Row) {
  const Row& row = GetParam();
  if (kWindows && row.posix_only != nullptr) GTEST_SKIP() << row.posix_only;
  Prepare(row.setup);
  if (HasFatalFailure()) return;
  std::string prefix = "timeout -s KILL 60";
  if (row.setup == Scene::kUnreadableDir || row.setup == Scene::kUnreadableFile) {
    std::string as_user;
    if (!Unprivileged(as_user)) GTEST_SKIP() << "permissions do not bind this user";
    prefix += " " + as_user;
  }
  const RunResult run = kWindows ? Run(row.command) : RunWith(prefix, row.command);
  // Let the scratch directory go away whatever the row left locked.
  for (const char* locked : {"tree/locked", "tree/locked.txt"}) {
    std::error_code ignored;
    if (fs::exists(In(locked), ignored)) fs::permissions(In(locked), fs::perms::owner_all, ignored);
  }
  EXPECT_EQ(run.exit_code, row.exit_code) << run.out;

  ExpectPrintedLines(run.out, row.lines, row.absent);
  for (const std::string& path : row.exist) EXPECT_TRUE(fs::exists(In(path))) << path;
  for (const std::string& path : row.missing) EXPECT_FALSE(fs::exists(In(path))) << path;
  if (!row.stored.empty()) {
    const bool self = row.setup >= Scene::kSelf;
    EXPECT_EQ(StoredPaths(In(self ? "self.tca" : "arc.tca")), row.stored);
  }
}

INSTANTIATE_TEST_SUITE_P(AddTrust, AddTrustTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return TestNameOf(row.param.what); });

// The bytes of an entry's header after its two texts: the coding parameters,
// the ones classification carries over included.
std::string FixedHeader(const std::string& archive, const StoredEntry& entry) {
  return archive.substr(entry.fixed_offset, entry.offset + entry.header_bytes - entry.fixed_offset);
}

// Makes `archive` hold one entry whose size, and so the archive's first two
// bytes, read "BM": random bytes code to about their own length, and each
// byte of the stored name adds exactly one to the entry.
void MakeBitmapLookingArchive(const std::string& cwd, const std::string& archive) {
  constexpr std::int64_t kWanted = 0x4D42;  // "BM", little-endian
  std::int64_t length = 19000;
  std::string name = "s.bin";
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::mt19937 random(11);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    fs::remove(cwd + "/" + archive);
    WriteFile(cwd + "/" + name, bytes);
    ASSERT_EQ(RunTessarca(cwd, {"a", archive, name}).exit_code, 0);
    fs::remove(cwd + "/" + name);
    const auto size = static_cast<std::int64_t>(ReadEntriesOf(cwd + "/" + archive).at(0).entry_size);
    if (size == kWanted) return;
    if (size < kWanted && kWanted - size + static_cast<std::int64_t>(name.size()) <= 200) {
      name = std::string(static_cast<std::size_t>(kWanted - size), 'n') + name;  // the same stream
    } else {
      length += kWanted - 100 - size;  // a little under: the name makes up the rest
    }
  }
  FAIL() << "no entry of " << kWanted << " bytes";
}

TEST_F(AddTrust, TheSkippedArchiveIsNeverClassified) {
  MakeBitmapLookingArchive(cwd_, "seed.tca");
  if (HasFatalFailure()) return;
  const std::string seed = ReadWholeFile(In("seed.tca"));
  ASSERT_EQ(seed.substr(0, 2), "BM");
  WriteFile(In("z.txt"), "plain text after the archive, plain text after the archive\n");

  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    // Made without the skipped file.
    WriteFile(In("control.tca"), seed);
    ASSERT_EQ(Run({"a", jobs, "control.tca", "z.txt"}).exit_code, 0);
    const std::string control = ReadWholeFile(In("control.tca"));

    // The archive named among the files: skipped, and the next entry as in
    // the control, byte for byte.
    WriteFile(In("self.tca"), seed);
    const RunResult run = Run({"a", jobs, "self.tca", "self.tca", "z.txt"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("Warning: self.tca is the archive, skipped\n"), std::string::npos) << run.out;
    EXPECT_TRUE(ReadWholeFile(In("self.tca")) == control) << "the entry after the skipped archive differs";

    // The check above can fail: the same bytes under another name are a
    // file like any other, classified as a bitmap, and the entry after it
    // carries what that set.
    WriteFile(In("copy.bmp"), seed);
    fs::remove(In("other.tca"));
    ASSERT_EQ(Run({"a", jobs, "other.tca", "copy.bmp", "z.txt"}).exit_code, 0);
    const std::string other = ReadWholeFile(In("other.tca"));
    const std::vector<StoredEntry> other_entries = ReadEntries(other);
    const std::vector<StoredEntry> control_entries = ReadEntries(control);
    ASSERT_EQ(other_entries.size(), 2u);
    ASSERT_EQ(control_entries.size(), 2u);
    EXPECT_EQ(other_entries[1].name, "z.txt");
    EXPECT_NE(FixedHeader(other, other_entries[1]), FixedHeader(control, control_entries[1]));
  }
}

}  // namespace
}  // namespace tessarca::test

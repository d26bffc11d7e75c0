// The listing for scripts, l --json: every line of standard output is one
// JSON object, parsed back here by nlohmann-json and compared with the tree
// that was added (names with blanks, line breaks and bytes that are not
// UTF-8, links, hard links and directories, times and permission bits, the
// checksum of the bytes), then a summary object; every message goes to
// standard error. Also the objects of entries without a record and with a
// damaged header, and the times as RFC 3339.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/json_listing.h"
#include "common/checksum.h"
#include "common/utf8.h"
#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

// Keys in the order of the line, which the listing pins.
using Json = nlohmann::ordered_json;

// The lines of a text, each parsed; a line that is no JSON fails the test.
std::vector<Json> ParsedLines(const std::string& out) {
  std::vector<Json> objects;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "the last line has no newline";
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    objects.push_back(Json::parse(line, nullptr, false));
    EXPECT_FALSE(objects.back().is_discarded()) << "no JSON: " << line;
    at = end + 1;
  }
  return objects;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// An object's name under `key`: the bytes of key_hex when it has one (its
// text then being no UTF-8 of them), else the text.
std::string NameOf(const Json& object, const std::string& key) {
  if (object.contains(key + "_hex")) return FromHex(object[key + "_hex"].get<std::string>());
  return object[key].get<std::string>();
}

std::string HexChecksum(const std::string& bytes) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(ChecksumOf(bytes.data(), bytes.size())));
  return text;
}

// What the tree holds at a path, as the listing must say it.
struct Expected {
  std::string kind;
  std::string bytes;   // a file's, or a link's target text
  std::string target;  // links: the target as listed
  FileMetadata metadata;
};

const std::vector<std::string> kKeys = {"path", "kind", "size", "packed_size", "method", "solid", "mtime",
                                        "mtime_ns", "permissions", "checksum", "record", "header_damaged"};

// The keys in the order the listing pins, without those a name adds.
std::vector<std::string> KeysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() != "path_hex" && it.key() != "target" && it.key() != "target_hex") keys.push_back(it.key());
  }
  return keys;
}

FileMetadata MetadataOf(const std::string& path) {
  FileHandle file = OpenForReading(path);
  const FileMetadata metadata = ReadFileMetadata(file);
  CloseFile(file);
  return metadata;
}

class JsonListing : public EndToEnd {};

TEST_F(JsonListing, ObjectsMatchTheTree) {
  // Names with blanks, beyond ASCII, and on POSIX systems line breaks and
  // bytes that are not UTF-8, which Windows names cannot hold.
  Tree files = {{"tree/plain.txt", "plain"},
                {"tree/two words .txt", "blanks"},
                {"tree/caf\xc3\xa9/\xe6\x96\x87.txt", "beyond ASCII"},
                {"tree/empty", ""}};
  if (!kWindows) {
    files["tree/line\nbreak"] = "line break";
    files["tree/caf\xe9.txt"] = "Latin-1";
    files["tree/\xff\xfe/inner"] = "not UTF-8 above";
  }
  WriteTree(cwd_, files);
  std::map<std::string, Expected> expected;
  for (const auto& [path, bytes] : files) expected[path] = {"file", bytes, "", MetadataOf(In(path))};
  if (!kWindows) {
    std::filesystem::create_symlink("plain.txt", In("tree/link"));
    // Added after plain.txt (the key "z" comes after "txt"), so the second name.
    std::filesystem::create_hard_link(In("tree/plain.txt"), In("tree/second.z"));
    expected["tree/link"] = {"symlink", "plain.txt", "plain.txt", {}};
    expected["tree/second.z"] = {"hardlink", "tree/plain.txt", "tree/plain.txt", {}};
  }
  std::filesystem::create_directory(In("tree/none"));
  ASSERT_EQ(Run({"a", kWindows ? "-r" : "-rl", "arc.tca", "tree"}).exit_code, 0);

  const RunResult run = Run({"l", "--json", "arc.tca"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Standard output holds the objects alone; the lines that are messages
  // went to standard error.
  EXPECT_EQ(run.err, kBanner + "Archive List ... " + In("arc.tca") + " \n n." +
                         std::to_string(run.out.empty() ? 0 : std::count(run.out.begin(), run.out.end(), '\n') - 1) +
                         " files in archive " + In("arc.tca") + "  \n");
  std::vector<Json> objects = ParsedLines(run.out);
  ASSERT_FALSE(objects.empty());
  const Json summary = objects.back();
  objects.pop_back();

  std::map<std::string, const Json*> listed;
  std::uint64_t size_sum = 0;
  std::uint64_t packed_sum = 0;
  for (const Json& object : objects) {
    ASSERT_TRUE(object.is_object());
    const std::string path = NameOf(object, "path");
    EXPECT_EQ(KeysOf(object), kKeys) << path;
    // The text is the path as UTF-8 with U+FFFD for what is not, and the
    // bytes are given exactly when it is not.
    EXPECT_EQ(object.contains("path_hex"), !IsValidUtf8(path)) << path;
    if (object.contains("path_hex")) {
      EXPECT_NE(object["path"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos) << path;
    }
    EXPECT_FALSE(object["header_damaged"].get<bool>()) << path;
    EXPECT_TRUE(object["record"].get<bool>()) << path;
    EXPECT_EQ(object["method"], "m0") << path;
    EXPECT_FALSE(object["solid"].get<bool>()) << path;
    size_sum += object["size"].get<std::uint64_t>();
    packed_sum += object["packed_size"].get<std::uint64_t>();
    EXPECT_GT(object["packed_size"].get<std::uint64_t>(), object["size"].get<std::uint64_t>()) << path;
    listed[path] = &object;
  }
  for (const auto& [path, want] : expected) {
    ASSERT_EQ(listed.count(path), 1u) << "not listed: " << path;
    const Json& object = *listed[path];
    EXPECT_EQ(object["kind"], want.kind) << path;
    EXPECT_EQ(object["size"].get<std::uint64_t>(), want.bytes.size()) << path;
    EXPECT_EQ(object["checksum"], HexChecksum(want.bytes)) << path;
    if (want.kind == "file") {
      ASSERT_TRUE(want.metadata.has_time && want.metadata.has_permissions) << path;
      EXPECT_EQ(object["mtime_ns"].get<std::int64_t>(), want.metadata.modification_time) << path;
      EXPECT_EQ(object["mtime"], Rfc3339Time(want.metadata.modification_time)) << path;
      EXPECT_EQ(object["permissions"].get<std::uint32_t>(), want.metadata.permissions) << path;
    } else {
      // A link has a time of its own but no permission bits; a hard link
      // has neither, they are its file's.
      EXPECT_EQ(object["mtime_ns"].is_number(), want.kind == "symlink") << path;
      EXPECT_EQ(object["mtime"].is_string(), want.kind == "symlink") << path;
      EXPECT_TRUE(object["permissions"].is_null()) << path;
    }
    if (want.kind == "file") {
      EXPECT_FALSE(object.contains("target")) << path;
    } else {
      EXPECT_EQ(NameOf(object, "target"), want.target) << path;
    }
  }
  // Directories end with "/"; Windows keeps none without -l.
  if (!kWindows) {
    for (const std::string directory : {"tree/", "tree/none/", "tree/caf\xc3\xa9/", "tree/\xff\xfe/"}) {
      ASSERT_EQ(listed.count(directory), 1u) << directory;
      EXPECT_EQ((*listed[directory])["kind"], "directory");
      EXPECT_EQ((*listed[directory])["size"], 0);
      EXPECT_TRUE((*listed[directory])["permissions"].is_number());
    }
    EXPECT_EQ(listed.size(), expected.size() + 4);
  } else {
    EXPECT_EQ(listed.size(), expected.size());
  }
  EXPECT_EQ(summary, (Json{{"summary", {{"entries", objects.size()}, {"size", size_sum},
                                        {"packed_size", packed_sum}, {"damaged", 0}}}}));
}

// An entry without a record has no time, permissions or checksum: null;
// a header that fails its checksum is an object of its own, and a line on
// standard error.
TEST_F(JsonListing, PlainAndDamagedEntries) {
  WriteTree(cwd_, {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
  ASSERT_EQ(Run({"a", "-p", "plain.tca", "a.txt"}).exit_code, 0);
  RunResult run = Run({"list", "--json", "plain.tca"});  // the command is its first letter
  EXPECT_EQ(run.exit_code, 0);
  std::vector<Json> objects = ParsedLines(run.out);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].dump(),
            R"({"path":"a.txt","kind":"file","size":5,"packed_size":)" +
                std::to_string(objects[0]["packed_size"].get<int>()) +
                R"(,"method":"m0","solid":false,"mtime":null,"mtime_ns":null,"permissions":null,"checksum":null,)"
                R"("record":false,"header_damaged":false})");

  ASSERT_EQ(Run({"a", "arc.tca", "a.txt", "b.txt"}).exit_code, 0);
  std::string archive = ReadWholeFile(In("arc.tca"));
  const std::vector<StoredEntry> entries = ReadEntries(archive);
  ASSERT_EQ(entries.size(), 2u);
  archive[entries[0].offset + 11] = 'A';  // the name of a.txt, which its checksum covers
  WriteFile(In("arc.tca"), archive);
  run = Run({"l", "--json", "arc.tca"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("\nError: damaged entry A.txt\n"), std::string::npos) << run.err;
  objects = ParsedLines(run.out);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0]["path"], "A.txt");
  EXPECT_TRUE(objects[0]["header_damaged"].get<bool>());
  EXPECT_EQ(objects[1]["path"], "b.txt");
  EXPECT_FALSE(objects[1]["header_damaged"].get<bool>());
  EXPECT_EQ(objects[2]["summary"]["entries"], 1);
  EXPECT_EQ(objects[2]["summary"]["damaged"], 1);

  // Patterns and exclusions choose the objects as they choose the lines;
  // a pattern that lists nothing is a message.
  run = Run({"l", "--json", "-x*.txt", "arc.tca", "b*", "c*"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "{\"summary\":{\"entries\":0,\"size\":0,\"packed_size\":0,\"damaged\":0}}\n");
  EXPECT_NE(run.err.find("\nError: no entry matches c*\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Error: no entry matches b*"), std::string::npos) << run.err;
  // Nothing but the objects on standard output, also for the warnings of
  // the switches; a listing that cannot start has none.
  run = Run({"l", "--json", "-j2x", "missing.tca"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kBanner + "Warning: ignored x in switch -j2x\nArchive List ... " + In("missing.tca") +
                         " \nError: cannot open Archive file " + In("missing.tca") + "\n");
}

// A new archive written to standard output holds no banner either when the
// command is written out as a word.
TEST_F(JsonListing, AddToStandardOutputByAnyName) {
  WriteTree(cwd_, {{"a.txt", "alpha"}});
  const RunResult run = Run({"add", "-", "a.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err.substr(0, kBanner.size()), kBanner);
  WriteFile(In("piped.tca"), run.out);
  EXPECT_EQ(StoredPaths(In("piped.tca")), Strings{"a.txt"});
}

struct TimeRow {
  std::int64_t nanoseconds;
  const char* text;
};

TEST(JsonListingTimes, Rfc3339) {
  const TimeRow rows[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1, "1970-01-01T00:00:00.000000001Z"},
      {-1, "1969-12-31T23:59:59.999999999Z"},
      {1500000000, "1970-01-01T00:00:01.5Z"},
      {1714564931000000000, "2024-05-01T12:02:11Z"},
      {1709210096120000000, "2024-02-29T12:34:56.12Z"},  // a leap day
      {-86400000000000, "1969-12-31T00:00:00Z"},
      {INT64_MAX, "2262-04-11T23:47:16.854775807Z"},
      {INT64_MIN, "1677-09-21T00:12:43.145224192Z"},
  };
  for (const TimeRow& row : rows) EXPECT_EQ(Rfc3339Time(row.nanoseconds), row.text) << row.nanoseconds;
}

// Each object is one line whatever its names hold, and parses back to the
// bytes: control bytes escaped, bytes that are not UTF-8 as U+FFFD beside
// their hex.
TEST(JsonListingLines, NamesOfAnyBytes) {
  const std::string names[] = {"a\"b\\c", "tab\tnew\nline\r", "\x1b[31mred", "caf\xc3\xa9",
                               "caf\xe9", "\xff", "\xed\xa0\x80", "\xc0\xaf", "\xf0\x9f\x98\x80 ok"};
  for (const std::string& name : names) {
    ArchiveEvent event;
    event.kind = EventKind::kEntryListed;
    event.path = name;
    event.target = name;
    event.listed.entry_kind = EntryKind::kSymbolicLink;
    const std::string line = JsonEntryLine(event);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << name;
    const Json object = Json::parse(line);
    EXPECT_EQ(NameOf(object, "path"), name);
    EXPECT_EQ(NameOf(object, "target"), name);
  }
}

}  // namespace
}  // namespace tessarca::test

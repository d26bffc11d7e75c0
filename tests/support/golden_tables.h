#pragma once

// The golden tables: for each golden input its size and digest, for each
// golden run (switches and files) the digest of the archive it must give,
// and for each entry of those archives its header fields and the digest of
// its coded stream, so that a mismatch can be traced to the first entry and
// field that differ. The values are fixed facts of the format; do not edit
// them to make a test pass.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tessarca::test {

// One generated input file: its name, length and SHA-256 (lower-case hex).
struct GoldenInput {
  std::string_view name;
  uint64_t bytes;
  std::string_view sha256;
};

// One run of `tessarca a <switches> <archive> <files...>` into a new archive,
// in a folder holding the golden files, and the archive it must produce.
struct GoldenCase {
  std::string name;                   // e.g. "all -s -m1"
  std::vector<std::string> switches;  // one argument per element: {"-s", "-m1"}
  std::vector<std::string> files;     // in the order the add loop stores them
  uint64_t archive_bytes;
  std::string archive_sha256;
};

// One entry of a golden archive: its header fields (name stored with an
// empty directory) and the length and SHA-256 of its coded stream, the bytes
// after the header up to entry_size. Field widths are those of the header.
struct GoldenEntry {
  std::string_view case_name;  // GoldenCase::name of the archive
  int index;                   // 0-based position of the entry in the archive
  std::string_view name;
  uint64_t uncompressed;
  uint8_t filter;
  uint8_t channels;
  uint8_t element_size;
  uint8_t lz_enabled;
  uint8_t hash_order;
  uint16_t match_keys;
  uint32_t buffer_size;
  uint8_t a;  // context_distance_a
  uint8_t b;  // context_distance_b
  uint32_t row_width;
  uint16_t method;
  uint64_t stream_bytes;
  std::string_view stream_sha256;
};

// Short names in test output instead of gtest's byte dumps.
inline void PrintTo(const GoldenInput& input, std::ostream* os) { *os << input.name; }
inline void PrintTo(const GoldenCase& golden_case, std::ostream* os) {
  *os << golden_case.name;
}
inline void PrintTo(const GoldenEntry& entry, std::ostream* os) {
  *os << entry.case_name << " #" << entry.index << " " << entry.name;
}

inline constexpr std::array<GoldenInput, 14> kGoldenInputs = {{
    {"notes.txt", 200000, "a8a48234c36a62903285519aaec74b00d9ccd581b585bdbb57a4c1451c6a8627"},
    {"prog.dll", 150000, "ac274768c9db878f575bffd693be6b0ac0ea431a1ab7029aa8088b49a346d3d0"},
    {"picture.bmp", 200054, "ae64105fd25979640de2ed96f57b916b9f400a6e685a67846727f42683b2b8d1"},
    {"image.ppm", 120015, "bcb8892179e237ef4e26be1da81ded9e803e71a0ff56585545fbd70058773e06"},
    {"gray.bmp", 162054, "de3877a9fce2494d520b56f930d873067abeeb0494c823e8aabeac059f10a70c"},
    {"picture.tga", 90018, "b9e0f6803287fed4a2d4a018ef74b0e2858a609766104cb834d8038667cbe550"},
    {"sound.wav", 160044, "d7c3e1cdefbf0090ef5f6c7dc71af6a98aad7feb74bac904b97639ed63168fd3"},
    {"noise.bin", 65536, "94dedd00256cd2a4f82a612afa023605f79e4c01cb3ff5b04b6cc09c2829a633"},
    {"zeros.dat", 100000, "9192c25b734fcbadbe32dadc28089c60db0e39f90cc20ce2e5733f57261acc0c"},
    {"empty.e0", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"one.e1", 1, "559aead08264d5795d3909718cdd05abd49572e84fe55590eef31a88a08fdffd"},
    {"s64.e2", 64, "e56abb6b83e946fb9f375039b93e54b807585b37b4dfb84d805a5447a05e01fe"},
    {"s65.e3", 65, "dad5fa44097c11a9e651b0c0b5e0ab0ae64ada971dc0627024434bf958fc69bc"},
    {"long.txt", 9000000, "19ba3b470c0993dac4426598cd89ed541e6bd5898145f9d28df85cb6664511fb"},
}};

// Defined in the header so that test registration in any file (ValuesIn) sees
// it initialised.
inline const std::vector<GoldenCase> kGoldenCases = {
    {"all -m0",
     {"-m0"},
     {"noise.bin", "picture.bmp", "gray.bmp", "zeros.dat", "prog.dll", "empty.e0", "one.e1", "s64.e2", "s65.e3", "image.ppm", "picture.tga", "notes.txt", "sound.wav"},
     486410,
     "fe19a844386fb782fa91b6c5c161deea918debd0016f50bf0610e2182d1fba39"},
    {"all -m1",
     {"-m1"},
     {"noise.bin", "picture.bmp", "gray.bmp", "zeros.dat", "prog.dll", "empty.e0", "one.e1", "s64.e2", "s65.e3", "image.ppm", "picture.tga", "notes.txt", "sound.wav"},
     483317,
     "1e3484dfdd09035cfb349098c0435a79cca3f7fca917755f2ac38b2a63a6be9c"},
    {"all -m2",
     {"-m2"},
     {"noise.bin", "picture.bmp", "gray.bmp", "zeros.dat", "prog.dll", "empty.e0", "one.e1", "s64.e2", "s65.e3", "image.ppm", "picture.tga", "notes.txt", "sound.wav"},
     482858,
     "868b5de8d555d501fb4455196a43e25a132e2ca6fe65ab90140e9d4e567420b9"},
    {"all -c1",
     {"-c1"},
     {"noise.bin", "picture.bmp", "gray.bmp", "zeros.dat", "prog.dll", "empty.e0", "one.e1", "s64.e2", "s65.e3", "image.ppm", "picture.tga", "notes.txt", "sound.wav"},
     487278,
     "d23b5191c40c7db7c8cdfaaaf37ad2dce3e65c020c211ada0069bbd78fc941ba"},
    {"all -c7 -m1",
     {"-c7", "-m1"},
     {"noise.bin", "picture.bmp", "gray.bmp", "zeros.dat", "prog.dll", "empty.e0", "one.e1", "s64.e2", "s65.e3", "image.ppm", "picture.tga", "notes.txt", "sound.wav"},
     483198,
     "0afca5cf0b0827fc785e07dd8f13a2a0f47454222ab7c05c01c12a0eb86640fd"},
    {"all -s",
     {"-s"},
     {"noise.bin", "picture.bmp", "gray.bmp", "zeros.dat", "prog.dll", "empty.e0", "one.e1", "s64.e2", "s65.e3", "image.ppm", "picture.tga", "notes.txt", "sound.wav"},
     484165,
     "b0374ee3e4ef566e9d0b0d5c006052fb65ce9fa708e1e527c8c55f8bc4cef10c"},
    {"all -s -m1",
     {"-s", "-m1"},
     {"noise.bin", "picture.bmp", "gray.bmp", "zeros.dat", "prog.dll", "empty.e0", "one.e1", "s64.e2", "s65.e3", "image.ppm", "picture.tga", "notes.txt", "sound.wav"},
     481147,
     "de6d5599434796715b42a682df711f66ed9911ff1fa11654853a308a16416f08"},
    {"all -s -m2 -c5",
     {"-s", "-m2", "-c5"},
     {"noise.bin", "picture.bmp", "gray.bmp", "zeros.dat", "prog.dll", "empty.e0", "one.e1", "s64.e2", "s65.e3", "image.ppm", "picture.tga", "notes.txt", "sound.wav"},
     479809,
     "ca74c1a0b8e0a40ce445a48443ec8bac86233488ea7e5e83eae65ba37b5ed631"},
    {"long -b1",
     {"-b1"},
     {"long.txt"},
     2516541,
     "fd5db47d39f5f71665267795abb9bfe7f78d13257e739a8cb009f48748e9e34e"},
    {"long -b1 -m1",
     {"-b1", "-m1"},
     {"long.txt"},
     2372998,
     "0bd9f18d1d912f81659fdcd27bf3b689fa6f2e0d0d5c498658baf8533450ac70"},
};

inline constexpr std::array<GoldenEntry, 106> kGoldenEntries = {{
    // case, index, name, uncompressed, filter, channels, element_size,
    // lz_enabled, hash_order, match_keys, buffer_size, a, b, row_width,
    // method, stream_bytes, stream_sha256
    {"all -m0", 0, "noise.bin", 65536, 0, 0, 0, 1, 2, 16, 16777216, 1, 2, 1, 0, 66278,
     "b926f5e6ac1a7525b83aa2eaeebae002eebdd3e0a95b0fed027a03b505b94e0b"},
    {"all -m0", 1, "picture.bmp", 200054, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 333, 0, 119520,
     "5722d4a7a2af105e19651c9bc57abc656a48ac2e8710d655b7d73b92793936e8"},
    {"all -m0", 2, "gray.bmp", 162054, 1, 1, 1, 0, 2, 16, 16777216, 3, 6, 300, 0, 18089,
     "da552d04088f96a315638799986e31fd7f5a8305dc7b2065838e66ee2988ce94"},
    {"all -m0", 3, "zeros.dat", 100000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 300, 0, 45,
     "50197c82efbe098141588425222c8a5ddc989b01fffc56c447836e993dec62c4"},
    {"all -m0", 4, "prog.dll", 150000, 2, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 85297,
     "35fea3eaee0a9a4c6374ed015a9efb602666adb02258371bc72928a9fd9f4d78"},
    {"all -m0", 5, "empty.e0", 0, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 5,
     "8855508aade16ec573d21e6a485dfd0a7624085c1a14b5ecdd6485de0c6839a4"},
    {"all -m0", 6, "one.e1", 1, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 5,
     "6f17f4bda46a044644081d87536ecc4e2fb05f20ab3a16b2970b5fc0030b0e00"},
    {"all -m0", 7, "s64.e2", 64, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 70,
     "11293a01e5ffc81a819ad78552964fea42274b2f374aa1d58e71aa3e3ad116b8"},
    {"all -m0", 8, "s65.e3", 65, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 71,
     "f762a17f9e0cc4c9977096419d85ee1138a203755e8fdaa5a775efbad3e06a93"},
    {"all -m0", 9, "image.ppm", 120015, 0, 1, 0, 0, 2, 16, 16777216, 3, 6, 250, 0, 27833,
     "c9fd9ed99dda6b82fa250b9ffcd7079baf4fa1446f53c202f57593afb1c91c58"},
    {"all -m0", 10, "picture.tga", 90018, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 200, 0, 22281,
     "fdecddc49bae0f078eb165bc37ad008a36985705fee9336f746c8b3b98d60494"},
    {"all -m0", 11, "notes.txt", 200000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 200, 0, 56816,
     "03b3df69992030e7cc918f39c209c63b425d51831d31e08e70ec389beadb918d"},
    {"all -m0", 12, "sound.wav", 160044, 1, 2, 2, 0, 2, 16, 16777216, 2, 4, 200, 0, 89445,
     "cb457aabe466d9b8b28675e37355c32b521eda74ec9943c822ecd445d25cf1e2"},
    {"all -m1", 0, "noise.bin", 65536, 0, 0, 0, 1, 2, 16, 16777216, 1, 2, 1, 1, 66278,
     "b926f5e6ac1a7525b83aa2eaeebae002eebdd3e0a95b0fed027a03b505b94e0b"},
    {"all -m1", 1, "picture.bmp", 200054, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 333, 1, 119520,
     "5722d4a7a2af105e19651c9bc57abc656a48ac2e8710d655b7d73b92793936e8"},
    {"all -m1", 2, "gray.bmp", 162054, 1, 1, 1, 0, 2, 16, 16777216, 3, 6, 300, 1, 18089,
     "da552d04088f96a315638799986e31fd7f5a8305dc7b2065838e66ee2988ce94"},
    {"all -m1", 3, "zeros.dat", 100000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 300, 1, 41,
     "47ec2c4938ef03bc27b508f80f080d4d980402a538fb114ce77e75daec1aa4d2"},
    {"all -m1", 4, "prog.dll", 150000, 2, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 85224,
     "0f8a617e16e1d7e53a76b1e61286350dabb015cf67b7ddc189a7817f65c73f9d"},
    {"all -m1", 5, "empty.e0", 0, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 5,
     "8855508aade16ec573d21e6a485dfd0a7624085c1a14b5ecdd6485de0c6839a4"},
    {"all -m1", 6, "one.e1", 1, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 5,
     "6f17f4bda46a044644081d87536ecc4e2fb05f20ab3a16b2970b5fc0030b0e00"},
    {"all -m1", 7, "s64.e2", 64, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 70,
     "11293a01e5ffc81a819ad78552964fea42274b2f374aa1d58e71aa3e3ad116b8"},
    {"all -m1", 8, "s65.e3", 65, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 71,
     "f762a17f9e0cc4c9977096419d85ee1138a203755e8fdaa5a775efbad3e06a93"},
    {"all -m1", 9, "image.ppm", 120015, 0, 1, 0, 0, 2, 16, 16777216, 3, 6, 250, 1, 27833,
     "c9fd9ed99dda6b82fa250b9ffcd7079baf4fa1446f53c202f57593afb1c91c58"},
    {"all -m1", 10, "picture.tga", 90018, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 200, 1, 22281,
     "fdecddc49bae0f078eb165bc37ad008a36985705fee9336f746c8b3b98d60494"},
    {"all -m1", 11, "notes.txt", 200000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 200, 1, 53800,
     "052c022aebee3103340f4485b6a7dc1e03964404ef2057a20453feae6ff31ffe"},
    {"all -m1", 12, "sound.wav", 160044, 1, 2, 2, 0, 2, 16, 16777216, 2, 4, 200, 1, 89445,
     "cb457aabe466d9b8b28675e37355c32b521eda74ec9943c822ecd445d25cf1e2"},
    {"all -m2", 0, "noise.bin", 65536, 0, 0, 0, 1, 2, 16, 16777216, 1, 2, 1, 1, 66278,
     "b926f5e6ac1a7525b83aa2eaeebae002eebdd3e0a95b0fed027a03b505b94e0b"},
    {"all -m2", 1, "picture.bmp", 200054, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 333, 1, 119520,
     "5722d4a7a2af105e19651c9bc57abc656a48ac2e8710d655b7d73b92793936e8"},
    {"all -m2", 2, "gray.bmp", 162054, 1, 1, 1, 0, 2, 16, 16777216, 3, 6, 300, 1, 18089,
     "da552d04088f96a315638799986e31fd7f5a8305dc7b2065838e66ee2988ce94"},
    {"all -m2", 3, "zeros.dat", 100000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 300, 1, 41,
     "47ec2c4938ef03bc27b508f80f080d4d980402a538fb114ce77e75daec1aa4d2"},
    {"all -m2", 4, "prog.dll", 150000, 2, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 85223,
     "5321b94b71c2fd83571f3969029cc5168214f83ddfd37c1ffbd1e8ff8457ed3a"},
    {"all -m2", 5, "empty.e0", 0, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 5,
     "8855508aade16ec573d21e6a485dfd0a7624085c1a14b5ecdd6485de0c6839a4"},
    {"all -m2", 6, "one.e1", 1, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 5,
     "6f17f4bda46a044644081d87536ecc4e2fb05f20ab3a16b2970b5fc0030b0e00"},
    {"all -m2", 7, "s64.e2", 64, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 70,
     "11293a01e5ffc81a819ad78552964fea42274b2f374aa1d58e71aa3e3ad116b8"},
    {"all -m2", 8, "s65.e3", 65, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 71,
     "f762a17f9e0cc4c9977096419d85ee1138a203755e8fdaa5a775efbad3e06a93"},
    {"all -m2", 9, "image.ppm", 120015, 0, 1, 0, 0, 2, 16, 16777216, 3, 6, 250, 1, 27833,
     "c9fd9ed99dda6b82fa250b9ffcd7079baf4fa1446f53c202f57593afb1c91c58"},
    {"all -m2", 10, "picture.tga", 90018, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 200, 1, 22281,
     "fdecddc49bae0f078eb165bc37ad008a36985705fee9336f746c8b3b98d60494"},
    {"all -m2", 11, "notes.txt", 200000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 200, 1, 53342,
     "fcc1dcc7a1a7a4ee6c1d9b54a6a5aaa3727c6902361ad297a74624dfd01b6641"},
    {"all -m2", 12, "sound.wav", 160044, 1, 2, 2, 0, 2, 16, 16777216, 2, 4, 200, 1, 89445,
     "cb457aabe466d9b8b28675e37355c32b521eda74ec9943c822ecd445d25cf1e2"},
    {"all -c1", 0, "noise.bin", 65536, 0, 0, 0, 1, 2, 4, 16777216, 1, 2, 1, 0, 66278,
     "b926f5e6ac1a7525b83aa2eaeebae002eebdd3e0a95b0fed027a03b505b94e0b"},
    {"all -c1", 1, "picture.bmp", 200054, 0, 1, 1, 0, 2, 4, 16777216, 3, 6, 333, 0, 119520,
     "5722d4a7a2af105e19651c9bc57abc656a48ac2e8710d655b7d73b92793936e8"},
    {"all -c1", 2, "gray.bmp", 162054, 1, 1, 1, 0, 2, 4, 16777216, 3, 6, 300, 0, 18089,
     "da552d04088f96a315638799986e31fd7f5a8305dc7b2065838e66ee2988ce94"},
    {"all -c1", 3, "zeros.dat", 100000, 0, 1, 1, 1, 3, 4, 16777216, 1, 2, 300, 0, 45,
     "50197c82efbe098141588425222c8a5ddc989b01fffc56c447836e993dec62c4"},
    {"all -c1", 4, "prog.dll", 150000, 2, 1, 1, 1, 2, 4, 16777216, 1, 2, 300, 0, 85292,
     "a6f9397f1b4a51a199cde3b6416095dfa2580756c7c53954eef711fc45075606"},
    {"all -c1", 5, "empty.e0", 0, 0, 1, 1, 1, 2, 4, 16777216, 1, 2, 300, 0, 5,
     "8855508aade16ec573d21e6a485dfd0a7624085c1a14b5ecdd6485de0c6839a4"},
    {"all -c1", 6, "one.e1", 1, 0, 1, 1, 1, 2, 4, 16777216, 1, 2, 300, 0, 5,
     "6f17f4bda46a044644081d87536ecc4e2fb05f20ab3a16b2970b5fc0030b0e00"},
    {"all -c1", 7, "s64.e2", 64, 0, 1, 1, 1, 2, 4, 16777216, 1, 2, 300, 0, 70,
     "11293a01e5ffc81a819ad78552964fea42274b2f374aa1d58e71aa3e3ad116b8"},
    {"all -c1", 8, "s65.e3", 65, 0, 1, 1, 1, 2, 4, 16777216, 1, 2, 300, 0, 71,
     "f762a17f9e0cc4c9977096419d85ee1138a203755e8fdaa5a775efbad3e06a93"},
    {"all -c1", 9, "image.ppm", 120015, 0, 1, 0, 0, 2, 4, 16777216, 3, 6, 250, 0, 27833,
     "c9fd9ed99dda6b82fa250b9ffcd7079baf4fa1446f53c202f57593afb1c91c58"},
    {"all -c1", 10, "picture.tga", 90018, 0, 1, 1, 0, 2, 4, 16777216, 3, 6, 200, 0, 22281,
     "fdecddc49bae0f078eb165bc37ad008a36985705fee9336f746c8b3b98d60494"},
    {"all -c1", 11, "notes.txt", 200000, 0, 1, 1, 1, 3, 4, 16777216, 1, 2, 200, 0, 57689,
     "2ea75cfb275be1e502ed8a8658ba098e30a43318ea4887b704257de62640997d"},
    {"all -c1", 12, "sound.wav", 160044, 1, 2, 2, 0, 2, 4, 16777216, 2, 4, 200, 0, 89445,
     "cb457aabe466d9b8b28675e37355c32b521eda74ec9943c822ecd445d25cf1e2"},
    {"all -c7 -m1", 0, "noise.bin", 65536, 0, 0, 0, 1, 2, 256, 16777216, 1, 2, 1, 1, 66278,
     "b926f5e6ac1a7525b83aa2eaeebae002eebdd3e0a95b0fed027a03b505b94e0b"},
    {"all -c7 -m1", 1, "picture.bmp", 200054, 0, 1, 1, 0, 2, 256, 16777216, 3, 6, 333, 1, 119520,
     "5722d4a7a2af105e19651c9bc57abc656a48ac2e8710d655b7d73b92793936e8"},
    {"all -c7 -m1", 2, "gray.bmp", 162054, 1, 1, 1, 0, 2, 256, 16777216, 3, 6, 300, 1, 18089,
     "da552d04088f96a315638799986e31fd7f5a8305dc7b2065838e66ee2988ce94"},
    {"all -c7 -m1", 3, "zeros.dat", 100000, 0, 1, 1, 1, 3, 256, 16777216, 1, 2, 300, 1, 41,
     "47ec2c4938ef03bc27b508f80f080d4d980402a538fb114ce77e75daec1aa4d2"},
    {"all -c7 -m1", 4, "prog.dll", 150000, 2, 1, 1, 1, 2, 256, 16777216, 1, 2, 300, 1, 85850,
     "cce93c3cb0fb5b385be6789acadbcd813980b8da2076ca1291ac458588719a29"},
    {"all -c7 -m1", 5, "empty.e0", 0, 0, 1, 1, 1, 2, 256, 16777216, 1, 2, 300, 1, 5,
     "8855508aade16ec573d21e6a485dfd0a7624085c1a14b5ecdd6485de0c6839a4"},
    {"all -c7 -m1", 6, "one.e1", 1, 0, 1, 1, 1, 2, 256, 16777216, 1, 2, 300, 1, 5,
     "6f17f4bda46a044644081d87536ecc4e2fb05f20ab3a16b2970b5fc0030b0e00"},
    {"all -c7 -m1", 7, "s64.e2", 64, 0, 1, 1, 1, 2, 256, 16777216, 1, 2, 300, 1, 70,
     "11293a01e5ffc81a819ad78552964fea42274b2f374aa1d58e71aa3e3ad116b8"},
    {"all -c7 -m1", 8, "s65.e3", 65, 0, 1, 1, 1, 2, 256, 16777216, 1, 2, 300, 1, 71,
     "f762a17f9e0cc4c9977096419d85ee1138a203755e8fdaa5a775efbad3e06a93"},
    {"all -c7 -m1", 9, "image.ppm", 120015, 0, 1, 0, 0, 2, 256, 16777216, 3, 6, 250, 1, 27833,
     "c9fd9ed99dda6b82fa250b9ffcd7079baf4fa1446f53c202f57593afb1c91c58"},
    {"all -c7 -m1", 10, "picture.tga", 90018, 0, 1, 1, 0, 2, 256, 16777216, 3, 6, 200, 1, 22281,
     "fdecddc49bae0f078eb165bc37ad008a36985705fee9336f746c8b3b98d60494"},
    {"all -c7 -m1", 11, "notes.txt", 200000, 0, 1, 1, 1, 3, 256, 16777216, 1, 2, 200, 1, 53055,
     "c75ebf5d31bb94c6a5950173214855cf0f6f6ef3efdb2cfbf2b735a6369b8e56"},
    {"all -c7 -m1", 12, "sound.wav", 160044, 1, 2, 2, 0, 2, 256, 16777216, 2, 4, 200, 1, 89445,
     "cb457aabe466d9b8b28675e37355c32b521eda74ec9943c822ecd445d25cf1e2"},
    {"all -s", 0, "noise.bin", 65536, 0, 0, 0, 1, 2, 16, 16777216, 1, 2, 1, 0, 66278,
     "b926f5e6ac1a7525b83aa2eaeebae002eebdd3e0a95b0fed027a03b505b94e0b"},
    {"all -s", 1, "picture.bmp", 200054, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 333, 0, 119564,
     "8a889b963f9f36247b6d52187b1c944ed05d70b3787d2d6ab8bb1dff7a5bf117"},
    {"all -s", 2, "gray.bmp", 162054, 1, 1, 1, 0, 2, 16, 16777216, 3, 6, 300, 0, 18075,
     "a730a46e1a7b3c852f97c6dde0169760bd4b3f1cac39ed1839efad176824e439"},
    {"all -s", 3, "zeros.dat", 100000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 300, 0, 42,
     "4d4c5492f5541cfc760d5a1384802f2bdd537ecb75d5f1555b5c5ac844a25455"},
    {"all -s", 4, "prog.dll", 150000, 2, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 84906,
     "201c6c2d8547677563f7739c74003eab889adabeef10f28b07f2871c9b6db573"},
    {"all -s", 5, "empty.e0", 0, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 5,
     "8855508aade16ec573d21e6a485dfd0a7624085c1a14b5ecdd6485de0c6839a4"},
    {"all -s", 6, "one.e1", 1, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 6,
     "96798491730406edb29e1577226cab70b63390dbc03f6df0919843030b1c4fdf"},
    {"all -s", 7, "s64.e2", 64, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 95,
     "abcd7a5b12bf346b05e18e6ea81e1da452b16c139a1c02dba1cd79450b3cd2f5"},
    {"all -s", 8, "s65.e3", 65, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 0, 80,
     "987550070ba852b9c2afbe3cca1c536c37be27e7a78abdf07dc3e97fb4fde08a"},
    {"all -s", 9, "image.ppm", 120015, 0, 1, 0, 0, 2, 16, 16777216, 3, 6, 250, 0, 26987,
     "8afb3723d42e4430fee6594f8668117b48f2c9f3d759a5d4e32c412d351918b7"},
    {"all -s", 10, "picture.tga", 90018, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 200, 0, 19717,
     "53fe003c8782efc8c3adda8a19fa6df71bc60742020ea0eb110c897a6afa6ea8"},
    {"all -s", 11, "notes.txt", 200000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 200, 0, 56727,
     "f3e5d36ab1497c9190d18bf685abf15a01b3504f35f58ca0d358d84b4a6ef507"},
    {"all -s", 12, "sound.wav", 160044, 1, 2, 2, 0, 2, 16, 16777216, 2, 4, 200, 0, 91028,
     "6d89a0ecc21291b06517d1bf9fbb426443f21f3baf7cab1b11cedaa7a5b13ee5"},
    {"all -s -m1", 0, "noise.bin", 65536, 0, 0, 0, 1, 2, 16, 16777216, 1, 2, 1, 1, 66278,
     "b926f5e6ac1a7525b83aa2eaeebae002eebdd3e0a95b0fed027a03b505b94e0b"},
    {"all -s -m1", 1, "picture.bmp", 200054, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 333, 1, 119564,
     "8a889b963f9f36247b6d52187b1c944ed05d70b3787d2d6ab8bb1dff7a5bf117"},
    {"all -s -m1", 2, "gray.bmp", 162054, 1, 1, 1, 0, 2, 16, 16777216, 3, 6, 300, 1, 18075,
     "a730a46e1a7b3c852f97c6dde0169760bd4b3f1cac39ed1839efad176824e439"},
    {"all -s -m1", 3, "zeros.dat", 100000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 300, 1, 41,
     "aa27a57e7758d46ea1c2c01ce5af8d919769025bcff869624b69c1bd9c0ee551"},
    {"all -s -m1", 4, "prog.dll", 150000, 2, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 84873,
     "aa600ea54fa9fa1c08bd535f5f1132bb83444caf265b160f645c3748c4728260"},
    {"all -s -m1", 5, "empty.e0", 0, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 5,
     "8855508aade16ec573d21e6a485dfd0a7624085c1a14b5ecdd6485de0c6839a4"},
    {"all -s -m1", 6, "one.e1", 1, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 6,
     "158feff7f976a8d39bc9a030fd5d95800d453fcb2800c635490037860344452f"},
    {"all -s -m1", 7, "s64.e2", 64, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 95,
     "45cc883fbbac3e04ccf62cea54bc030c0e2a319f29c10fcb63a8cd3001bf5ca6"},
    {"all -s -m1", 8, "s65.e3", 65, 0, 1, 1, 1, 2, 16, 16777216, 1, 2, 300, 1, 80,
     "d1183b89cdcd5dc41659e82514682be6b352fdd0a5e4aa7556489617fbbc9ccc"},
    {"all -s -m1", 9, "image.ppm", 120015, 0, 1, 0, 0, 2, 16, 16777216, 3, 6, 250, 1, 26983,
     "6012b727e6118e3c89f9d135f7398ea1e0f8dec5c50c0beb58fa893af6d8f3b6"},
    {"all -s -m1", 10, "picture.tga", 90018, 0, 1, 1, 0, 2, 16, 16777216, 3, 6, 200, 1, 19717,
     "7590e4192bb0e1ac3a98b824ee28b2100557cb26efcf1ef18fd81caca91e3aa7"},
    {"all -s -m1", 11, "notes.txt", 200000, 0, 1, 1, 1, 3, 16, 16777216, 1, 2, 200, 1, 53752,
     "d16308db6da691ace8a6736f6a46a721607dfd8d2b71db783b410e01547d9962"},
    {"all -s -m1", 12, "sound.wav", 160044, 1, 2, 2, 0, 2, 16, 16777216, 2, 4, 200, 1, 91023,
     "20950a6ca7b7dd489dd8602e6e6d0bb41566e94a094224ef57ef1a053f2bfd19"},
    {"all -s -m2 -c5", 0, "noise.bin", 65536, 0, 0, 0, 1, 2, 64, 16777216, 1, 2, 1, 1, 66278,
     "b926f5e6ac1a7525b83aa2eaeebae002eebdd3e0a95b0fed027a03b505b94e0b"},
    {"all -s -m2 -c5", 1, "picture.bmp", 200054, 0, 1, 1, 0, 2, 64, 16777216, 3, 6, 333, 1, 119564,
     "8a889b963f9f36247b6d52187b1c944ed05d70b3787d2d6ab8bb1dff7a5bf117"},
    {"all -s -m2 -c5", 2, "gray.bmp", 162054, 1, 1, 1, 0, 2, 64, 16777216, 3, 6, 300, 1, 18075,
     "a730a46e1a7b3c852f97c6dde0169760bd4b3f1cac39ed1839efad176824e439"},
    {"all -s -m2 -c5", 3, "zeros.dat", 100000, 0, 1, 1, 1, 3, 64, 16777216, 1, 2, 300, 1, 41,
     "aa27a57e7758d46ea1c2c01ce5af8d919769025bcff869624b69c1bd9c0ee551"},
    {"all -s -m2 -c5", 4, "prog.dll", 150000, 2, 1, 1, 1, 2, 64, 16777216, 1, 2, 300, 1, 85073,
     "a51938cefdbc7ccb4ff821d9187011e1696dcbd4f6bd5183fa2f20e71a8b226a"},
    {"all -s -m2 -c5", 5, "empty.e0", 0, 0, 1, 1, 1, 2, 64, 16777216, 1, 2, 300, 1, 5,
     "8855508aade16ec573d21e6a485dfd0a7624085c1a14b5ecdd6485de0c6839a4"},
    {"all -s -m2 -c5", 6, "one.e1", 1, 0, 1, 1, 1, 2, 64, 16777216, 1, 2, 300, 1, 6,
     "158feff7f976a8d39bc9a030fd5d95800d453fcb2800c635490037860344452f"},
    {"all -s -m2 -c5", 7, "s64.e2", 64, 0, 1, 1, 1, 2, 64, 16777216, 1, 2, 300, 1, 95,
     "a6ec8201954c87adca6b1e6e01d6277348969edc3b6be8b294e90646bad8763e"},
    {"all -s -m2 -c5", 8, "s65.e3", 65, 0, 1, 1, 1, 2, 64, 16777216, 1, 2, 300, 1, 80,
     "ae8ed602a1fd337e878581d05089f76a5f238214f069c9247b64c17b270b7e03"},
    {"all -s -m2 -c5", 9, "image.ppm", 120015, 0, 1, 0, 0, 2, 64, 16777216, 3, 6, 250, 1, 26982,
     "7ba0df99ee2d1c5c56b36ee3f8b4b842cc148290b124887c146de6460e5e8d9b"},
    {"all -s -m2 -c5", 10, "picture.tga", 90018, 0, 1, 1, 0, 2, 64, 16777216, 3, 6, 200, 1, 19716,
     "6fa2b21402bfae22405f8ee9569cb149200d61e06a5bb5ba2c039ca89b0a89c1"},
    {"all -s -m2 -c5", 11, "notes.txt", 200000, 0, 1, 1, 1, 3, 64, 16777216, 1, 2, 200, 1, 52225,
     "f593ed4620d08d29abd5a8974db7674bc4270fb758672a20868eca4cead9b104"},
    {"all -s -m2 -c5", 12, "sound.wav", 160044, 1, 2, 2, 0, 2, 64, 16777216, 2, 4, 200, 1, 91014,
     "eb6b0b26c6fea4cb85189a4d179e75d4fc674d670bb55b7ab50e322d275ac8cc"},
    {"long -b1", 0, "long.txt", 9000000, 0, 0, 0, 1, 3, 16, 4194304, 1, 2, 1, 0, 2516491,
     "bc23342d416d7bba8cae9ef5ed484d05b348a67fa14a51131de671b2307068d8"},
    {"long -b1 -m1", 0, "long.txt", 9000000, 0, 0, 0, 1, 3, 16, 4194304, 1, 2, 1, 1, 2372948,
     "3e961238eff0bd37849edcbd2fc0421af4dd57e7a1ca7cc956859566cffcdea0"},
}};

}  // namespace tessarca::test

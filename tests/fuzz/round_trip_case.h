#pragma once
// The round-trip harness takes its whole case from the fuzzer's bytes: the
// run's switches first, then the files. make_seeds writes its seeds through
// WriteRoundTripCase, so both ends share one layout:
//
//   byte 0   bit 0: method 1; bit 1: deep parse; bit 2: solid;
//            bits 3..6: block size 2^(7 + v % 14), 128 bytes to 1 MiB;
//            bit 7: every file shrinks while it is read (its source ends
//            after three quarters of its size)
//   byte 1   slots per bucket, 4 << (v % 7)
//   then up to kMaxFiles files, each:
//     shape      bits 0..2: the head put before the body (Shape below);
//                bits 3..7: how often the body repeats, less one
//     parameter  2 bytes, little-endian: the head's variable fields
//     length     2 bytes, little-endian: body bytes (cut to what is left)
//     body
//   Files are cut where all of them together reach kMaxCaseBytes.
//
// Blocks far below the 4 MiB that archives use let a few kilobytes cross
// block boundaries, restart the solid window, and outgrow the 1 MiB head;
// the heads give classification its images, audio and executables, with
// the fields it reads (widths, channels, sample sizes) chosen by the input.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codec/compressor.h"

namespace tessarca::fuzz {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxFiles = 4;
inline constexpr std::size_t kMaxCaseBytes = 128u << 10;  // all files together: one run stays quick

enum class Shape : std::uint8_t {
  kPlain,     // the body alone
  kBitmap,    // "BM" header, width = parameter
  kWave,      // RIFF/WAVE header, channels = low byte, bits per sample = high byte
  kCode,      // executable signature; the body is the code
  kTarga,     // uncompressed true-colour header, width = parameter
  kAnymap,    // "P6" (or "P5" when bit 15 is set) with the width as text
  kAiff,      // FORM/AIFF header, channels = low byte, bits per sample = high byte
  kSignature, // one of the other signatures classification knows (parameter picks)
};

struct FileRecipe {
  Shape shape = Shape::kPlain;
  std::uint8_t repeat = 1;  // 1..32
  std::uint16_t parameter = 0;
  Bytes body;  // at most 65,535 bytes
};

struct RoundTripCase {
  CompressorSettings settings;
  bool files_shrink = false;
  std::vector<Bytes> files;
};

// The bytes a file's source yields: all of them, or three quarters when
// the files shrink.
inline std::size_t YieldedBytes(const RoundTripCase& round_trip, const Bytes& file) {
  return round_trip.files_shrink ? file.size() - file.size() / 4 : file.size();
}

namespace detail {

inline void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

inline Bytes HeadFor(Shape shape, std::uint16_t parameter) {
  Bytes head;
  const std::uint32_t low = parameter & 0xFF;
  const std::uint32_t high = parameter >> 8;
  switch (shape) {
    case Shape::kPlain:
      break;
    case Shape::kBitmap:
      PutText(head, "BM");
      Put32(head, 0);
      Put32(head, 0);
      Put32(head, 54);
      Put32(head, 40);
      Put32(head, parameter);  // width
      Put32(head, 1);
      Put16(head, 1);
      Put16(head, 24);
      head.resize(54, 0);
      break;
    case Shape::kWave:
      PutText(head, "RIFF");
      Put32(head, 0);
      PutText(head, "WAVEfmt ");
      Put32(head, 16);
      Put16(head, 1);
      Put16(head, low);  // channels
      Put32(head, 44100);
      Put32(head, 0);
      Put16(head, 0);
      Put16(head, high);  // bits per sample
      PutText(head, "data");
      Put32(head, 0);
      break;
    case Shape::kCode:
      head = {'M', 'Z', 0x90, 0x00, 0x03, 0x00, 0x00, 0x00};
      break;
    case Shape::kTarga:
      head = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      Put16(head, parameter);  // width
      Put16(head, 1);
      head.push_back(24);
      head.push_back(0);
      break;
    case Shape::kAnymap:
      PutText(head, (parameter & 0x8000) ? "P5\n" : "P6\n");
      PutText(head, std::to_string(parameter & 0x7FFF) + " 1\n255\n");
      break;
    case Shape::kAiff:
      PutText(head, "FORM");
      Put32(head, 0);
      PutText(head, "AIFFCOMM");
      Put32(head, 0x12000000);  // chunk size 18, big-endian
      head.push_back(0);
      head.push_back(static_cast<std::uint8_t>(low));  // channels, big-endian
      Put32(head, 0);
      head.push_back(0);
      head.push_back(static_cast<std::uint8_t>(high));  // bits per sample, big-endian
      break;
    case Shape::kSignature: {
      using namespace std::literals;
      static constexpr std::string_view kSignatures[] = {
          "\x89PNG\x0D\x0A"sv, "\xFF\xD8\xFF\xE0\x00\x10JFIF"sv, "\xFF\xFB\xA0\x00"sv, "GIF89a"sv,
          "%PDF-1.4"sv, "\x30\x26\xB2\x75"sv, "\x00\x00\x01\xBA\x44"sv, "II*\x00"sv,
          "\xD0\xCF\x11\xE0"sv, "RIFF\x00\x00\x00\x00" "AVI "sv, "\x3F\x5F\x03\x00"sv};
      const std::string_view signature = kSignatures[parameter % std::size(kSignatures)];
      head.assign(signature.begin(), signature.end());
      break;
    }
  }
  return head;
}

}  // namespace detail

// The case the bytes describe. Any bytes give a case; missing ones read as 0.
inline RoundTripCase ReadRoundTripCase(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  RoundTripCase out;
  const std::uint8_t switches = next();
  out.settings.method = switches & 1;
  out.settings.deep_parse = (switches & 2) != 0;
  out.settings.solid = (switches & 4) != 0;
  out.settings.buffer_size = 1u << (7 + ((switches >> 3) & 15) % 14);
  out.files_shrink = (switches & 0x80) != 0;
  out.settings.match_keys = 4u << (next() % 7);
  std::size_t room = kMaxCaseBytes;
  while (at < size && out.files.size() < kMaxFiles) {
    const std::uint8_t shape = next();
    const std::uint16_t parameter = static_cast<std::uint16_t>(next() | (next() << 8));
    std::size_t length = next();
    length |= std::size_t{next()} << 8;
    length = std::min(length, size - at);
    Bytes file = detail::HeadFor(static_cast<Shape>(shape & 7), parameter);
    const std::size_t repeat = 1 + (shape >> 3);
    for (std::size_t r = 0; r < repeat && file.size() < room; ++r) {
      file.insert(file.end(), data + at, data + at + length);
    }
    file.resize(std::min(file.size(), room));
    room -= file.size();
    at += length;
    out.files.push_back(std::move(file));
  }
  return out;
}

// The bytes that ReadRoundTripCase turns into `settings` (block size a power
// of two from 128 bytes to 1 MiB, 4 to 256 slots), `files` and `files_shrink`.
inline Bytes WriteRoundTripCase(const CompressorSettings& settings, const std::vector<FileRecipe>& files,
                                bool files_shrink = false) {
  auto log2 = [](std::uint32_t v) {
    std::uint8_t bits = 0;
    while (v > 1) {
      v >>= 1;
      ++bits;
    }
    return bits;
  };
  Bytes out;
  out.push_back(static_cast<std::uint8_t>((settings.method & 1) | (settings.deep_parse ? 2 : 0) |
                                          (settings.solid ? 4 : 0) | ((log2(settings.buffer_size) - 7) << 3) |
                                          (files_shrink ? 0x80 : 0)));
  out.push_back(static_cast<std::uint8_t>(log2(settings.match_keys) - 2));
  for (const FileRecipe& file : files) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(file.shape) | ((file.repeat - 1) << 3)));
    detail::Put16(out, file.parameter);
    detail::Put16(out, static_cast<std::uint32_t>(file.body.size()));
    out.insert(out.end(), file.body.begin(), file.body.end());
  }
  return out;
}

}  // namespace tessarca::fuzz

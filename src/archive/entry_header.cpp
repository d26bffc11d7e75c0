#include "archive/entry_header.h"

#include <cstring>

namespace tessarca {

namespace {

template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  Put<std::uint16_t>(out, static_cast<std::uint16_t>(text.size() + 1));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool short_read = false;

  template <typename T>
  T Get() {
    if (size - at < sizeof(T)) {
      short_read = true;
      at = size;
      return 0;
    }
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{data[at + i]} << (8 * i));
    at += sizeof(T);
    return value;
  }
};

// A stored text: its length counts the NUL, which must be where it says.
HeaderStatus GetText(Reader& reader, std::string& text) {
  const std::uint16_t length = reader.Get<std::uint16_t>();
  if (reader.short_read) return HeaderStatus::kTruncated;
  if (length == 0 || length > kMaxStoredText + 1) return HeaderStatus::kDamaged;
  if (reader.size - reader.at < length) return HeaderStatus::kTruncated;
  const std::uint8_t* bytes = reader.data + reader.at;
  const void* nul = std::memchr(bytes, 0, length);
  if (nul == nullptr) return HeaderStatus::kDamaged;
  text.assign(reinterpret_cast<const char*>(bytes), static_cast<const std::uint8_t*>(nul) - bytes);
  reader.at += length;
  return HeaderStatus::kOk;
}

}  // namespace

std::vector<std::uint8_t> SerializeEntryHeader(const EntryHeader& h) {
  std::vector<std::uint8_t> out;
  out.reserve(HeaderBytes(h));
  Put(out, h.entry_size);
  Put(out, h.solid);
  PutText(out, h.name);
  PutText(out, h.dir);
  Put(out, h.uncompressed_size);
  const CodingParameters& p = h.params;
  Put(out, static_cast<std::uint8_t>(p.filter));
  Put(out, p.channels);
  Put(out, p.element_size);
  Put(out, p.lz_enabled);
  Put(out, p.hash_order);
  Put(out, p.match_keys);
  Put(out, p.buffer_size);
  Put(out, p.context_distance_a);
  Put(out, p.context_distance_b);
  Put(out, p.row_width);
  Put(out, p.method);
  return out;
}

HeaderStatus ParseEntryHeader(const std::uint8_t* data, std::size_t size, EntryHeader& h) {
  Reader reader{data, size};
  h.entry_size = reader.Get<std::uint64_t>();
  h.solid = reader.Get<std::uint8_t>();
  if (reader.short_read) return HeaderStatus::kTruncated;
  if (HeaderStatus status = GetText(reader, h.name); status != HeaderStatus::kOk) return status;
  if (HeaderStatus status = GetText(reader, h.dir); status != HeaderStatus::kOk) return status;
  h.uncompressed_size = reader.Get<std::uint64_t>();
  CodingParameters& p = h.params;
  p.filter = static_cast<BlockFilter>(reader.Get<std::uint8_t>());  // any byte: see BlockFilter
  p.channels = reader.Get<std::uint8_t>();
  p.element_size = reader.Get<std::uint8_t>();
  p.lz_enabled = reader.Get<std::uint8_t>();
  p.hash_order = reader.Get<std::uint8_t>();
  p.match_keys = reader.Get<std::uint16_t>();
  p.buffer_size = reader.Get<std::uint32_t>();
  p.context_distance_a = reader.Get<std::uint8_t>();
  p.context_distance_b = reader.Get<std::uint8_t>();
  p.row_width = reader.Get<std::uint32_t>();
  p.method = reader.Get<std::uint16_t>();
  h.header_length = reader.at;
  return reader.short_read ? HeaderStatus::kTruncated : HeaderStatus::kOk;
}

}  // namespace tessarca

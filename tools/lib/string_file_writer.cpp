/*
 * Builds a string file from a map of checksum to text. Write emits a 12-byte header and one 8-byte
 * entry per text in ascending key order. It then appends the texts in that same order, each
 * entry's offset counted from the start of the file; Options can replace the version, the count or
 * single offsets without moving the texts.
 */
#include "tools/lib/string_file_writer.h"

#include <string>

namespace StringTool {

namespace {

constexpr uint32_t kMagic = 0x53545242;  // 'S' 'T' 'R' 'B'
constexpr size_t kHeaderSize = 12;
constexpr size_t kEntrySize = 8;

void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, Bytes::Order order) {
  if (order == Bytes::Order::Big) {
    Bytes::StoreBE32(bytes.data() + offset, value);
  } else {
    Bytes::StoreLE32(bytes.data() + offset, value);
  }
}

}  // namespace

bool StringFileWriter::Add(std::string_view identifier, std::string_view text) {
  const std::string name(identifier);
  // A zero-terminated copy is made because the checksum is taken from a C string.
  return Add(Crc::GenerateCRCFromString(name.c_str()), text);
}

bool StringFileWriter::Add(checksum32 key, std::string_view text) {
  // A text holding a zero byte would end early in the file, so it is refused.
  if (text.find('\0') != std::string_view::npos) return false;
  // emplace keeps an existing entry, so a duplicate key returns false and the first text stays.
  return entries_.emplace(key, std::string(text)).second;
}

std::vector<uint8_t> StringFileWriter::Write(const Options& options) const {
  const auto count = static_cast<uint32_t>(entries_.size());
  // The table is sized by the true number of entries, even when the header's count is overridden.
  std::vector<uint8_t> bytes(kHeaderSize + kEntrySize * count);
  put32(bytes, 0, kMagic, options.order);
  put32(bytes, 4, options.version, options.order);
  put32(bytes, 8, options.count.value_or(count), options.order);
  uint32_t index = 0;
  for (const auto& [key, text] : entries_) {
    const size_t entry = kHeaderSize + kEntrySize * index;
    // The text will start at the current end of the buffer. For example, with two entries the
    // first text is at 12 + 16 = 28; if it is "ab", the second is at 31.
    const auto offset = static_cast<uint32_t>(bytes.size());
    const auto given = options.offsets.find(index);
    put32(bytes, entry, key, options.order);
    // An override changes only this stored word; the text is still appended in the same place.
    put32(bytes, entry + 4, given == options.offsets.end() ? offset : given->second, options.order);
    bytes.insert(bytes.end(), text.begin(), text.end());
    // "Last" is judged against the true entry count, not against any overridden header count.
    const bool last = ++index == count;
    if (!(last && options.unterminated_last)) bytes.push_back(0);
  }
  return bytes;
}

}  // namespace StringTool

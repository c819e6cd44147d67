#pragma once
// Writes string files: a table of {checksum32 of the identifier, offset of the text} sorted
// by checksum, then the zero-terminated texts. Either byte order; the version, the count
// and any entry's offset can be given as they should not be, so that damaged files can be
// made. The project's own string tool builds the disc's files with it, and the tests make
// theirs with it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/crc.h"

namespace StringTool {

class StringFileWriter {
 public:
  struct Options {
    Bytes::Order order = Bytes::Order::Big;
    uint32_t version = 1;
    // The count written in the header; none: the number of entries.
    std::optional<uint32_t> count;
    // Offsets written in place of the true ones, by the entry's index in the sorted table.
    std::map<uint32_t, uint32_t> offsets;
    // Leaves the last text without its zero byte.
    bool unterminated_last = false;
  };

  // Adds a text under the checksum of the identifier, or under the checksum itself. False,
  // adding nothing, when the checksum names an entry already or the text holds a zero byte.
  bool Add(std::string_view identifier, std::string_view text);
  bool Add(checksum32 key, std::string_view text);
  size_t Count() const { return entries_.size(); }

  std::vector<uint8_t> Write(const Options& options) const;

 private:
  std::map<checksum32, std::string> entries_;  // sorted as unsigned numbers
};

}  // namespace StringTool

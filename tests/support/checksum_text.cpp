#include "tests/support/checksum_text.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace Support {

namespace {

// Bytes that survive as they are in a script identifier and in the case folding.
bool is_plain(uint8_t byte) { return byte > 0x20 && byte < 0x7F && !(byte >= 'A' && byte <= 'Z') && byte != '\''; }

// The four bytes that take the checksum from `from` to `to`: every step's table entry is
// fixed by the top byte left to explain, working back from `to`; the bytes then follow
// from the register as it runs forward.
std::array<uint8_t, 4> bytes_between(checksum32 from, checksum32 to) {
  std::array<uint8_t, 256> entry_by_top{};
  for (int index = 0; index < 256; ++index) entry_by_top[Crc::s_CRCTable[index] >> 24] = static_cast<uint8_t>(index);
  std::array<uint8_t, 4> entries{};
  checksum32 rest = to;
  for (int step = 3; step >= 0; --step) {
    entries[step] = entry_by_top[rest >> 24];
    rest = (rest ^ Crc::s_CRCTable[entries[step]]) << 8;
  }
  std::array<uint8_t, 4> bytes{};
  checksum32 state = from;
  for (int step = 0; step < 4; ++step) {
    bytes[step] = static_cast<uint8_t>((state ^ entries[step]) & 0xFF);
    state = (state >> 8) ^ Crc::s_CRCTable[entries[step]];
  }
  return bytes;
}

}  // namespace

std::string TextWithChecksum(checksum32 checksum) {
  for (uint32_t attempt = 0;; ++attempt) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "n%u_", attempt);
    const std::array<uint8_t, 4> tail = bytes_between(Crc::GenerateCRCFromString(prefix), checksum);
    bool plain = true;
    for (uint8_t byte : tail) plain = plain && is_plain(byte);
    if (!plain) continue;
    std::string text = prefix;
    for (uint8_t byte : tail) text += static_cast<char>(byte);
    return text;
  }
}

}  // namespace Support

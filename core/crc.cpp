#include "core/crc.h"

namespace Crc {
namespace {

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    table[i] = crc;
  }
  return table;
}

uint8_t fold_case(uint8_t byte) { return (byte >= 'A' && byte <= 'Z') ? static_cast<uint8_t>(byte + 0x20) : byte; }

}  // namespace

constexpr std::array<uint32_t, 256> s_CRCTable = make_table();

checksum32 GenerateCRCFromString(const char* text, checksum32 initial) {
  if (text == nullptr) {
    return initial;
  }
  uint32_t crc = initial;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
    crc = (crc >> 8) ^ s_CRCTable[(crc ^ fold_case(*p)) & 0xFF];
  }
  return crc;
}

checksum32 GenerateCaseCRCFromString(const char* text, checksum32 initial) {
  if (text == nullptr) {
    return initial;
  }
  uint32_t crc = initial;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
    crc = (crc >> 8) ^ s_CRCTable[(crc ^ *p) & 0xFF];
  }
  return crc;
}

}  // namespace Crc

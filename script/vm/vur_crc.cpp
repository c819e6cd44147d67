/*
 * Forwards the script machine's two string checksums to the engine's CRC routines, and gives a
 * script identifier its checksum from the start value 0xFFFFFFFF.
 */
#include "script/vm/vur_crc.h"

#include "core/crc.h"

namespace VUR {

uint32_t StringCRC32(const char* text, uint32_t start) {
  return Crc::GenerateCaseCRCFromString(text, start);
}

uint32_t StringiCRC32(const char* text, uint32_t start) {
  return Crc::GenerateCRCFromString(text, start);
}

}  // namespace VUR

namespace Qel {

uint32_t GetIdentCRC(const char* text) { return VUR::StringiCRC32(text, 0xFFFFFFFF); }

}  // namespace Qel

#pragma once
// checksum32: the identifier of every named thing. A reflected CRC-32 (polynomial
// 0xEDB88320) of the text with A to Z folded to lower case, started at 0xFFFFFFFF and
// without a final inversion, so it equals the complement of the standard CRC-32 of the
// lower-cased text.

#include <array>
#include <cstddef>
#include <cstdint>

using checksum32 = uint32_t;

namespace Crc {

inline constexpr checksum32 kStart = 0xFFFFFFFF;

// The standard byte table of the reflected CRC-32; entry 1 is 0x77073096.
extern const std::array<uint32_t, 256> s_CRCTable;

// Checksum of a zero-terminated text, A to Z folded to lower case. Passing an earlier
// result as `initial` continues that checksum; a null text returns `initial`.
checksum32 GenerateCRCFromString(const char* text, checksum32 initial = kStart);

// The same without case folding.
checksum32 GenerateCaseCRCFromString(const char* text, checksum32 initial = kStart);

// The same checksum over `length` bytes, none folded: for pictures, sound and files.
checksum32 GenerateCRCFromBytes(const void* bytes, size_t length, checksum32 initial = kStart);

}  // namespace Crc

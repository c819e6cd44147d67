#pragma once
// String checksums of the script machine. The case-folding one is the identifier
// checksum of every script name and is the engine's own name checksum.

#include <cstdint>

namespace VUR {

// Reflected CRC-32 of the text from the start value, no final inversion; a null text
// gives the start value.
uint32_t StringCRC32(const char* text, uint32_t start);
// The same with A to Z folded to lower case.
uint32_t StringiCRC32(const char* text, uint32_t start);

}  // namespace VUR

namespace Qel {

// The checksum of a script identifier; strings use VUR::StringCRC32 from 0xFFFFFFFF.
uint32_t GetIdentCRC(const char* text);

}  // namespace Qel

#pragma once
// Byte-order helpers of the support library.

namespace VUR {

// Reverse the 4 or 8 bytes at the address in place.
void Swap32(void* value);
void Swap64(void* value);

// 1 on a big-endian host, 0 on a little-endian one.
int GetHostEndian();

}  // namespace VUR

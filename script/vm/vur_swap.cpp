/*
 * Reverses the bytes of a 4- or 8-byte value in place, and reports host byte order: 1 for
 * big-endian, 0 otherwise.
 */
#include "script/vm/vur_swap.h"

#include <algorithm>
#include <bit>

namespace VUR {

void Swap32(void* value) {
  auto* b = static_cast<unsigned char*>(value);
  std::reverse(b, b + 4);
}

void Swap64(void* value) {
  auto* b = static_cast<unsigned char*>(value);
  std::reverse(b, b + 8);
}

int GetHostEndian() { return std::endian::native == std::endian::big ? 1 : 0; }

}  // namespace VUR

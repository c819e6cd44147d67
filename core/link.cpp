#include "core/link.h"

namespace Link {

unsigned int FindHashIndex(unsigned int bits, unsigned int key) {
  if (bits >= 32) {
    return key;
  }
  if (bits == 0) {
    return 0;  // one bucket; folding down to width 0 would leave a stray bit
  }
  // Halve the width while the excess is at least half of it, then fold the rest in one go.
  unsigned int width = 32;
  unsigned int excess = 32 - bits;
  while (excess != 0) {
    if (excess >= width / 2) {
      width /= 2;
      key = (key >> width) ^ (key & ((1u << width) - 1));
      excess = width - bits;
    } else {
      key = (key >> excess) ^ (key & ((1u << bits) - 1));
      excess = 0;
    }
  }
  return key;
}

}  // namespace Link

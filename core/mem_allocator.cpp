/*
 * Holds the wall size that heaps and pools share, a bounded name copy, and the Allocator base
 * constructor that stores the region, identifier and name.
 */
#include "core/mem_allocator.h"

namespace Mem {

uint8_t g_WallSize = 0;

void CopyName(char* out, size_t capacity, const char* name) {
  size_t length = 0;
  if (name != nullptr) {
    while (length + 1 < capacity && name[length] != '\0') {
      out[length] = name[length];
      ++length;
    }
  }
  out[length] = '\0';
}

Allocator::Allocator(Region* region, checksum32 id, const char* name) : id_(id), region_(region) {
  CopyName(name_, kNameCapacity, name);
}

}  // namespace Mem

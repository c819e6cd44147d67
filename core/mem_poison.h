#pragma once
// Marks memory of the engine's own allocators for AddressSanitizer: free blocks and the
// unused parts of used ones are poisoned, so a stray access into them is reported as it
// would be for the C library heap. Without the sanitizer these do nothing.

#include <cstddef>

// g++ defines __SANITIZE_ADDRESS__ under -fsanitize=address; clang says so only through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define RUKO_MEM_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUKO_MEM_POISON 1
#endif
#endif

#if defined(RUKO_MEM_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace Mem {

inline void Poison(const void* address, size_t size) {
#if defined(RUKO_MEM_POISON)
  __asan_poison_memory_region(address, size);
#else
  (void)address;
  (void)size;
#endif
}

inline void Unpoison(const void* address, size_t size) {
#if defined(RUKO_MEM_POISON)
  __asan_unpoison_memory_region(address, size);
#else
  (void)address;
  (void)size;
#endif
}

// Whether the bytes may be read without a sanitizer report (always, without it).
inline bool IsReadable(const void* address, size_t size) {
#if defined(RUKO_MEM_POISON)
  return __asan_region_is_poisoned(const_cast<void*>(address), size) == nullptr;
#else
  (void)address;
  (void)size;
  return true;
#endif
}

}  // namespace Mem

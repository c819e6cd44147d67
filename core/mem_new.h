#pragma once
// The entry points engine code allocates by: raw blocks and objects of any type from the
// allocator on top of the memory manager's stack (the C library heap while no manager
// exists). Kept apart from the manager so the engine's own containers, which the manager
// itself is built from, can allocate through it.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace Mem {

// Every block the engine's allocators hand out starts on this boundary (the host's
// strictest fundamental alignment), and every region block size is a multiple of it.
inline constexpr size_t kBlockAlign = 16;

// A block from the current allocator (the C library heap without a manager), or null. A
// 0-byte request gives kZeroSizeBlock.
void* Alloc(size_t size);
// A block from the allocator with that identifier, then from `fallback` (when not 0), in
// one step: for code that must not push on the allocator stack every thread shares (the
// C library heap without a manager).
void* AllocFrom(uint32_t id, uint32_t fallback, size_t size);
// Frees a block from any allocator; null and kZeroSizeBlock are ignored.
void Free(void* block);

template <class T, class... Args>
T* New(Args&&... args) {
  static_assert(alignof(T) <= kBlockAlign, "the engine's blocks are 16-aligned");
  void* memory = Alloc(sizeof(T));
  if (memory == nullptr) return nullptr;
  return ::new (memory) T(std::forward<Args>(args)...);
}

// Destroys and frees an object made by New (or built in place: then the range reference
// is given back). A pointer to a polymorphic base frees the whole object.
template <class T>
void Delete(T* object) {
  if (object == nullptr) return;
  void* memory;
  if constexpr (std::is_polymorphic_v<T>) {
    memory = const_cast<void*>(dynamic_cast<const volatile void*>(object));
  } else {
    memory = const_cast<void*>(static_cast<const volatile void*>(object));
  }
  object->~T();
  Free(memory);
}

// Room in front of an array whose elements need destroying: the element count.
inline constexpr size_t kArrayPrefix = kBlockAlign;

// `count` default-initialised elements (the same as `new T[count]`), or null. An array of
// a type with a trivial destructor is exactly count x sizeof(T) bytes.
template <class T>
T* NewArray(size_t count) {
  static_assert(alignof(T) <= kBlockAlign, "the engine's blocks are 16-aligned");
  constexpr bool counted = !std::is_trivially_destructible_v<T>;
  const size_t prefix = counted ? kArrayPrefix : 0;
  if (count > (SIZE_MAX - prefix) / sizeof(T)) return nullptr;
  auto* memory = static_cast<std::byte*>(Alloc(prefix + count * sizeof(T)));
  if (memory == nullptr) return nullptr;
  if constexpr (counted) ::new (memory) size_t(count);
  T* items = reinterpret_cast<T*>(memory + prefix);
  for (size_t i = 0; i < count; ++i) ::new (static_cast<void*>(items + i)) T;
  return items;
}

template <class T>
void DeleteArray(T* items) {
  if (items == nullptr) return;
  if constexpr (std::is_trivially_destructible_v<T>) {
    Free(const_cast<void*>(static_cast<const volatile void*>(items)));
  } else {
    auto* memory = reinterpret_cast<std::byte*>(const_cast<std::remove_cv_t<T>*>(items)) - kArrayPrefix;
    const size_t count = *std::launder(reinterpret_cast<size_t*>(memory));
    for (size_t i = count; i-- > 0;) items[i].~T();
    Free(memory);
  }
}

}  // namespace Mem

#pragma once
// The library's memory: one heap over two callbacks of the client. Every block starts with
// a small head; the object or array after it starts 16 bytes in, so members that need
// 8-byte (pointer) or 16-byte alignment stay aligned.

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace ZiDivu {

// Head of a single object's block: the object's size in bytes.
struct chunkHead {
  uint32_t size;
};

// Head of an array's block: element size in bytes, then element count.
struct arrayChunkHead {
  uint32_t elementSize;
  uint32_t count;
};

// Runs on one object (or array element) in place: a constructor or a destructor.
using elementFunction = void (*)(void* object);

class heapmm {
 public:
  // Alignment must be a power of two; anything else halts the program.
  explicit heapmm(uint32_t alignment);
  virtual ~heapmm() = default;
  heapmm(const heapmm&) = delete;
  heapmm& operator=(const heapmm&) = delete;

  // Each returns null when no memory was to be had.
  virtual void* allocate(const chunkHead& head) = 0;
  virtual void* allocateArray(const arrayChunkHead& head, elementFunction make) = 0;
  // Null is ignored. destroy may be null: the block is released and nothing runs.
  virtual void deallocate(void* object, elementFunction destroy) = 0;
  virtual void deallocateArray(void* first, elementFunction destroy) = 0;

  uint32_t heapNum() const { return heap_num_; }
  uint32_t alignment() const { return alignment_; }
  uint32_t objectOffset() const { return object_offset_; }
  uint32_t arrayOffset() const { return array_offset_; }

  static uint32_t globalHeapNum;

 protected:
  void setLayout(uint32_t objectOffset, uint32_t arrayOffset, uint32_t objectHeadPos,
                 uint32_t arrayHeadPos);

  uint32_t heap_num_;
  uint32_t object_offset_ = 0;
  uint32_t array_offset_ = 0;
  uint32_t object_head_pos_ = 0;
  uint32_t array_head_pos_ = 0;
  uint32_t alignment_;
};

// The heap over the client's allocate and release callbacks.
class genericmm final : public heapmm {
 public:
  using allocateFunction = void* (*)(uint32_t size);
  using releaseFunction = void (*)(void* block);

  // Where the payload starts inside a block; the heads sit at the block's start.
  static constexpr uint32_t payloadOffset = 16;

  genericmm(uint32_t alignment, allocateFunction allocate, releaseFunction release);

  void* allocate(const chunkHead& head) override;
  void* allocateArray(const arrayChunkHead& head, elementFunction make) override;
  void deallocate(void* object, elementFunction destroy) override;
  void deallocateArray(void* first, elementFunction destroy) override;

 private:
  uint8_t* request_block(uint64_t size);

  allocateFunction allocate_;
  releaseFunction release_;
};

// The library heap: null while the library is closed.
extern heapmm* __defaultHeap;
inline heapmm* heap() { return __defaultHeap; }

// Releases an object's block through the library heap without running its destructor.
void ZiDivuFree(void* object);

template <class T>
struct heapConstructor {
  static void make(void* object) { ::new (object) T(); }
};

template <class T>
struct heapDestructor {
  static void destroy(void* object) { static_cast<T*>(object)->~T(); }
};

// A new T on the library heap, or null (the library closed, or the client gave nothing).
template <class T, class... Args>
T* heapNew(Args&&... args) {
  heapmm* h = heap();
  if (h == nullptr) return nullptr;
  void* block = h->allocate(chunkHead{static_cast<uint32_t>(sizeof(T))});
  if (block == nullptr) return nullptr;
  return ::new (block) T(std::forward<Args>(args)...);
}

// Destroys and frees an object made by heapNew, also when given a pointer to a base.
template <class T>
void heapDelete(T* object) {
  if (object == nullptr || heap() == nullptr) return;
  void* block;
  if constexpr (std::is_polymorphic_v<T>) {
    block = dynamic_cast<void*>(object);
  } else {
    block = object;
  }
  object->~T();
  heap()->deallocate(block, nullptr);
}

// count default-constructed Ts on the library heap, first to last; null on failure.
template <class T>
T* heapNewArray(uint32_t count) {
  heapmm* h = heap();
  if (h == nullptr) return nullptr;
  const arrayChunkHead head{static_cast<uint32_t>(sizeof(T)), count};
  return static_cast<T*>(h->allocateArray(head, &heapConstructor<T>::make));
}

// Destroys an array made by heapNewArray, last to first, and frees it.
template <class T>
void heapDeleteArray(T* first) {
  if (first == nullptr || heap() == nullptr) return;
  heap()->deallocateArray(first, &heapDestructor<T>::destroy);
}

}  // namespace ZiDivu

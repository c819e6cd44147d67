/*
 * Heap managers that place a header in front of every payload. heapmm holds each heap's number,
 * alignment and layout offsets, and genericmm serves blocks through a client's allocate and
 * release callbacks. allocate and allocateArray copy the chunk head into the block and return the
 * payload address. deallocate and deallocateArray step back by the same offset, and the array path
 * reads the head again to learn the element count it must destroy.
 */
#include "motion/heap.h"

#include <cmath>
#include <cstring>

#include "motion/console.h"
#include "platform/os.h"

namespace ZiDivu {

heapmm* __defaultHeap = nullptr;
// Heaps are numbered 0, 1, 2 and so on, in construction order.
uint32_t heapmm::globalHeapNum = 0;

heapmm::heapmm(uint32_t alignment) : heap_num_(globalHeapNum++), alignment_(alignment) {
  // Example: 16 gives a log2 of 4.0 and passes; 24 gives about 4.585, and its fractional part
  // stops the program.
  const double result = std::log(static_cast<double>(alignment)) / std::log(2.0);
  double integer_part = 0.0;
  const double fractional_part = std::modf(result, &integer_part);
  if (fractional_part != 0.0) {
    ikPrintF("Expected byte aligment to be a power of 2\n");
    ikPrintF("result = %f\tinteger part = %f\tfractional part = %f\n", result, integer_part,
             fractional_part);
    Plat::Os::Panic("heapmm", 42, "alignment is not a power of two");
  }
}

void heapmm::setLayout(uint32_t objectOffset, uint32_t arrayOffset, uint32_t objectHeadPos,
                       uint32_t arrayHeadPos) {
  object_offset_ = objectOffset;
  array_offset_ = arrayOffset;
  object_head_pos_ = objectHeadPos;
  array_head_pos_ = arrayHeadPos;
}

genericmm::genericmm(uint32_t alignment, allocateFunction allocate, releaseFunction release)
    : heapmm(alignment), allocate_(allocate), release_(release) {
  setLayout(payloadOffset, payloadOffset, 0, 0);
}

uint8_t* genericmm::request_block(uint64_t size) {
  // The client's callback counts in 32 bits; a larger request cannot be served.
  if (size > UINT32_MAX) return nullptr;
  return static_cast<uint8_t*>(allocate_(static_cast<uint32_t>(size)));
}

void* genericmm::allocate(const chunkHead& head) {
  // The sum is done in 64 bits, so a size near the 32-bit limit plus the offset is refused instead
  // of wrapping to a small block.
  uint8_t* block = request_block(uint64_t{head.size} + object_offset_);
  if (block == nullptr) return nullptr;
  std::memcpy(block + object_head_pos_, &head, sizeof head);
  return block + object_offset_;
}

void* genericmm::allocateArray(const arrayChunkHead& head, elementFunction make) {
  const uint64_t bytes = uint64_t{head.elementSize} * head.count;
  uint8_t* block = request_block(bytes + array_offset_);
  if (block == nullptr) return nullptr;
  std::memcpy(block + array_head_pos_, &head, sizeof head);
  uint8_t* first = block + array_offset_;
  if (make != nullptr) {
    for (uint32_t i = 0; i < head.count; ++i) make(first + uint64_t{i} * head.elementSize);
  }
  return first;
}

void genericmm::deallocate(void* object, elementFunction destroy) {
  if (object == nullptr) return;
  if (destroy != nullptr) destroy(object);
  release_(static_cast<uint8_t*>(object) - object_offset_);
}

void genericmm::deallocateArray(void* first, elementFunction destroy) {
  if (first == nullptr) return;
  uint8_t* block = static_cast<uint8_t*>(first) - array_offset_;
  arrayChunkHead head;
  std::memcpy(&head, block + array_head_pos_, sizeof head);
  if (destroy != nullptr) {
    // Elements are destroyed last first, the reverse of their construction.
    for (uint32_t i = head.count; i-- > 0;) {
      destroy(static_cast<uint8_t*>(first) + uint64_t{i} * head.elementSize);
    }
  }
  release_(block);
}

void ZiDivuFree(void* object) {
  // Frees without a destructor through the default heap, and does nothing when there is none.
  if (heap() != nullptr) heap()->deallocate(object, nullptr);
}

}  // namespace ZiDivu

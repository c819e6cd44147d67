/*
 * Keeps one heap byte array in which the written bytes fill [0, size_) and reads advance
 * readPosition_ through them. request grants space at size_, write commits it, and takeData hands
 * the array out and resets every count.
 */
#include "motion/heap_serial_ipc.h"

#include <cstring>

#include "motion/heap.h"

namespace ZiDivu {

consoleHeapSerialIPC::consoleHeapSerialIPC() : serialIPC(0, 0, "") {}

consoleHeapSerialIPC::~consoleHeapSerialIPC() { heapDeleteArray(data_); }

uint8_t* consoleHeapSerialIPC::request(uint32_t n) {
  // Cleared first, so a refused request leaves no grant that write could accept.
  requested_ = 0;
  if (n > UINT32_MAX - size_) return nullptr;
  const uint32_t needed = size_ + n;
  if (needed > capacity_) {
    // Doubles from 1024 until needed fits, or jumps straight to needed once doubling would
    // overflow; e.g. 1000 bytes held plus 100 asked in 1024 gives 2048.
    uint32_t capacity = capacity_ == 0 ? 1024 : capacity_;
    while (capacity < needed) capacity = capacity > UINT32_MAX / 2 ? needed : capacity * 2;
    uint8_t* grown = heapNewArray<uint8_t>(capacity);
    if (grown == nullptr) return nullptr;
    if (size_ > 0) std::memcpy(grown, data_, size_);
    heapDeleteArray(data_);
    data_ = grown;
    capacity_ = capacity;
  }
  requested_ = n;
  return data_ + size_;
}

bool consoleHeapSerialIPC::write(uint8_t* space, uint32_t n) {
  // Only the exact end of the held bytes, and no more than was granted, is accepted.
  if (data_ == nullptr || space != data_ + size_ || n > requested_) return false;
  size_ += n;
  requested_ = 0;
  release(space);
  return true;
}

void consoleHeapSerialIPC::read(const uint8_t*& data, uint32_t& n) {
  peek(data, n);
  readPosition_ += n;
}

void consoleHeapSerialIPC::peek(const uint8_t*& data, uint32_t& n) {
  data = data_ != nullptr ? data_ + readPosition_ : nullptr;
  n = size_ - readPosition_;
  if (n == 0) status_ |= noDataLeft;
}

uint8_t* consoleHeapSerialIPC::takeData() {
  uint8_t* taken = size_ > 0 ? data_ : nullptr;
  if (taken == nullptr) heapDeleteArray(data_);
  data_ = nullptr;
  size_ = capacity_ = requested_ = readPosition_ = 0;
  return taken;
}

}  // namespace ZiDivu

/*
 * Implements the channel base and a channel over a caller's memory block. In that channel a cursor
 * only moves forward, remaining counts the bytes left, and consumed counts the bytes passed.
 * Writing takes request and then write, while read and peek hand out everything that remains at
 * once.
 */
#include "motion/serial_ipc.h"

namespace ZiDivu {

serialIPC::serialIPC(uint8_t flag, int32_t mode, const char* name) : flag_(flag), mode_(mode) {
  name_.add(name);
}

consoleMemorySerialIPC::consoleMemorySerialIPC(void* buffer, uint32_t size, uint8_t flag)
    : serialIPC(flag, 0, ""),
      cursor_(static_cast<uint8_t*>(buffer)),
      remaining_(size),
      writable_(true) {
  status_ |= memoryChannel;
}

// The block is never written through a read-only channel: request grants no space.
consoleMemorySerialIPC::consoleMemorySerialIPC(const void* buffer, uint32_t size, uint8_t flag)
    : serialIPC(flag, 0, ""),
      cursor_(const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer))),
      remaining_(size),
      writable_(false) {
  status_ |= memoryChannel;
}

void consoleMemorySerialIPC::advance(uint32_t n) {
  cursor_ += n;
  remaining_ -= n;
  consumed_ += n;
}

// Grants the cursor without moving it, and nothing counts as written until write. With 8 bytes
// left, request(9) gives null.
uint8_t* consoleMemorySerialIPC::request(uint32_t n) {
  if (!writable_ || n > remaining_) return nullptr;
  return cursor_;
}

bool consoleMemorySerialIPC::write(uint8_t* space, uint32_t n) {
  if (!writable_ || space != cursor_ || n > remaining_) return false;
  advance(n);
  release(space);
  return true;
}

void consoleMemorySerialIPC::read(const uint8_t*& data, uint32_t& n) {
  peek(data, n);
  advance(n);
}

void consoleMemorySerialIPC::peek(const uint8_t*& data, uint32_t& n) {
  data = cursor_;
  n = remaining_;
  // The noDataLeft bit is set only here and is never cleared by this class.
  if (remaining_ == 0) status_ |= noDataLeft;
}

}  // namespace ZiDivu

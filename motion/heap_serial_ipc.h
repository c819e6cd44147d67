#pragma once
// A serial channel that collects what is written to it in one block on the library heap,
// growing as needed, for writing archives whose size is not known beforehand. What it holds
// can be read back, or taken whole.

#include <cstdint>

#include "motion/serial_ipc.h"

namespace ZiDivu {

class consoleHeapSerialIPC final : public serialIPC {
 public:
  consoleHeapSerialIPC();
  ~consoleHeapSerialIPC() override;

  // Space for n bytes after what is held; null when the heap cannot give it. Space asked
  // for earlier and not written is given up.
  uint8_t* request(uint32_t n) override;
  bool write(uint8_t* space, uint32_t n) override;
  // Consumes everything not read yet, whatever n asked.
  void read(const uint8_t*& data, uint32_t& n) override;
  // Shows everything not read yet, whatever n asked.
  void peek(const uint8_t*& data, uint32_t& n) override;

  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  // Hands over the bytes written, an array of bytes on the library heap for the caller to
  // free with heapDeleteArray (null when nothing was written); the channel is empty again.
  uint8_t* takeData();

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  uint32_t requested_ = 0;  // space granted after size_ and not written yet
  uint32_t readPosition_ = 0;
};

}  // namespace ZiDivu

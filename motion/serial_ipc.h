#pragma once
// Serial channels: what carries the bytes of an archive stream.

#include <cstdint>

#include "motion/sstring.h"

namespace ZiDivu {

class serialIPC {
 public:
  // Status bits.
  static constexpr uint32_t stopTransfers = 1;  // the streams stop moving data
  static constexpr uint32_t memoryChannel = 2;
  static constexpr uint32_t noDataLeft = 4;  // a peek found nothing more to read

  serialIPC(uint8_t flag, int32_t mode, const char* name);
  virtual ~serialIPC() = default;
  serialIPC(const serialIPC&) = delete;
  serialIPC& operator=(const serialIPC&) = delete;

  virtual void connect() {}
  // Space for n bytes to be written, or null when the channel cannot take n more bytes.
  virtual uint8_t* request(uint32_t n) = 0;
  // Gives back bytes obtained from request or read.
  virtual void release(const uint8_t* /*bytes*/) {}
  // The n bytes placed at a requested pointer become part of the data; false when they
  // do not fit.
  virtual bool write(uint8_t* space, uint32_t n) = 0;
  // Consumes bytes: data points at them, n becomes the number consumed.
  virtual void read(const uint8_t*& data, uint32_t& n) = 0;
  // Shows bytes without consuming them: n asks for a number, and becomes the number shown.
  virtual void peek(const uint8_t*& data, uint32_t& n) = 0;

  uint32_t getStatus() const { return status_; }
  void setStatus(uint32_t status) { status_ = status; }
  uint8_t getFlag() const { return flag_; }
  int32_t getMode() const { return mode_; }
  const char* getName() const { return name_.c_str(); }

 protected:
  uint32_t status_ = 0;

 private:
  uint8_t flag_;
  int32_t mode_;
  sstring name_;
};

// A channel over a block of the caller's memory, which it neither copies nor frees.
class consoleMemorySerialIPC final : public serialIPC {
 public:
  // A channel that reads and writes the block.
  consoleMemorySerialIPC(void* buffer, uint32_t size, uint8_t flag = 0);
  // A channel that only reads the block: it grants no space to write.
  consoleMemorySerialIPC(const void* buffer, uint32_t size, uint8_t flag = 0);

  uint8_t* request(uint32_t n) override;
  bool write(uint8_t* space, uint32_t n) override;
  // Consumes everything that remains, whatever n asked.
  void read(const uint8_t*& data, uint32_t& n) override;
  // Shows everything that remains, whatever n asked.
  void peek(const uint8_t*& data, uint32_t& n) override;

  uint32_t remaining() const { return remaining_; }
  uint32_t consumed() const { return consumed_; }

 private:
  void advance(uint32_t n);

  uint8_t* cursor_;
  uint32_t remaining_;
  uint32_t consumed_ = 0;
  bool writable_;
};

}  // namespace ZiDivu

#pragma once
// The byte streams between a formatter and its serial channel. Both move data in chunks of
// 10240 bytes; a read past the end of the data or a write the channel refuses fails the
// stream, and a failed stream stays failed.

#include <cstddef>
#include <cstdint>

#include "motion/aptr.h"
#include "motion/serial_ipc.h"

namespace ZiDivu {

class dataStream {
 public:
  static constexpr uint32_t chunkSize = 0x2800;

  dataStream() = default;
  virtual ~dataStream() = default;
  dataStream(const dataStream&) = delete;
  dataStream& operator=(const dataStream&) = delete;

  virtual void flush() = 0;
  virtual void close() = 0;

  // Shares the channel, giving up the one held before.
  void setIPC(const aptr<serialIPC>& channel) { channel_ = channel; }
  serialIPC* getIPC() const { return channel_.get(); }
  bool isOpen() const { return open_; }
  bool failed() const { return failed_; }

 protected:
  bool stopped() const { return (channel_->getStatus() & serialIPC::stopTransfers) != 0; }

  aptr<serialIPC> channel_;
  bool open_ = true;
  bool failed_ = false;
};

class inputDataStream final : public dataStream {
 public:
  explicit inputDataStream(const aptr<serialIPC>& channel) { setIPC(channel); }

  // Copies the next n bytes out. False when the data ends first (or the channel stops
  // transfers); the bytes not filled are zeroed.
  bool readCopy(void* destination, size_t n);
  // The bytes the channel shows from the cursor on without waiting: for a memory channel,
  // all that remain.
  uint32_t bytesAvailable();
  // Consumes the used part of the current chunk from the channel.
  void commit();

  void flush() override {}
  void close() override;

 private:
  // Takes the next chunk from the channel; false when it shows nothing.
  bool get_data();

  const uint8_t* chunk_ = nullptr;
  const uint8_t* cursor_ = nullptr;
  uint32_t left_ = 0;
};

class outputDataStream final : public dataStream {
 public:
  explicit outputDataStream(const aptr<serialIPC>& channel) { setIPC(channel); }
  ~outputDataStream() override;

  // Appends n bytes. False when the channel refuses space (or stops transfers).
  bool writeCopy(const void* source, size_t n);

  // Hands the current chunk over to the channel.
  void flush() override;
  void close() override;

 private:
  bool hand_over();
  // One whole chunk straight from the source to the channel.
  bool write_piece(const uint8_t* source);
  bool new_chunk(size_t needed);

  uint8_t* chunk_ = nullptr;
  uint8_t* cursor_ = nullptr;
  uint32_t space_ = 0;
};

}  // namespace ZiDivu

#pragma once
// A read-only stream over a file record that is held in memory.

#include <cstdint>
#include <utility>

#include "core/filesys.h"
#include "core/wad_file.h"

namespace Wad {

class MemFile : public File::Stream {
 public:
  explicit MemFile(FileDataRef data) : data_(std::move(data)) {}

  // Keeps the mode; there is nothing to open.
  bool Open(const char* path, uint32_t mode) override;
  bool IsOpen() const override { return true; }
  bool Close() override { return true; }
  // Up to the end of the record: the rest, then 0 (0 too when the record has no bytes).
  int Read(char* buffer, int size, int count) override;
  int Write(const char*, int, int) override { return -1; }
  // From the end, the position is size - 1 - offset; any position is kept within the size.
  uint32_t Seek(uint32_t offset, BaseType origin) override;
  uint32_t Tell() const override { return position_; }
  uint32_t GetLength() const override;

 private:
  FileDataRef data_;
  uint32_t position_ = 0;
};

}  // namespace Wad

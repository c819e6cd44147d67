#pragma once
// Reads the fields of a terrain object list from its stream: big-endian numbers, and
// strings of a one-byte length followed by that many bytes, the last of them the
// terminating zero. The file is outside input: a short read or a string without its
// terminator fails the reader, and every read after a failure gives zero.

#include <cstddef>
#include <cstdint>

#include "core/filesys.h"

namespace Obj {

class TerrainReader {
 public:
  // The longest string's bytes, its terminator included.
  static constexpr size_t kMaxString = 255;

  explicit TerrainReader(File::Stream& stream) : stream_(stream) {}

  uint8_t U8();
  uint32_t U32();
  int32_t S32() { return static_cast<int32_t>(U32()); }
  float F32();
  // Fills `count` floats.
  void F32s(float* out, int count);
  // The string into `text`, zero-terminated; "" once failed.
  void String(char (&text)[kMaxString + 1]);

  // A count of records still to read: false, failing the reader, when it is more than the
  // bytes left in the file could hold (every record takes at least one).
  bool CheckCount(int32_t count);

  bool Ok() const { return ok_; }

 private:
  bool read(void* out, size_t size);

  File::Stream& stream_;
  bool ok_ = true;
};

}  // namespace Obj

#pragma once
// The decompressor behind compressed archives: an archive's data area is stored as one
// compressed stream that inflates to a known size.

#include "core/mem.h"

namespace Wad {

class Decompressor : public Mem::Allocated {
 public:
  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Inflates `source_size` bytes into at most `destination_size` bytes; the number written.
  // The caller compares it with the size it expects: a short count is the only sign of
  // failure.
  virtual int Decompress(const void* source, int source_size, void* destination,
                         int destination_size) = 0;
  virtual ~Decompressor() = default;
  // True when the source may lie inside the destination, after its start (the compressed
  // bytes at the tail of the very buffer they inflate into).
  virtual bool SingleBufferOK() = 0;
};

}  // namespace Wad

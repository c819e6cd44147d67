#pragma once
// The zlib decompressor. It can inflate in place: the compressed bytes may sit at the end of
// the buffer they inflate into. zlib's own memory comes from the engine's current allocator.

#include "core/wad_decompressor.h"

namespace Wad {

class ZDecomp : public Decompressor {
 public:
  // With the input at most this long, an in-place inflate copies the rest of it here.
  static constexpr int kStackTailSize = 5'120;
  // With the output closer than this to an input longer than that, the rest of the input is
  // copied to the heap.
  static constexpr int kHeapCopyGap = 1'024;

  // 0 (and no inflating) when the destination starts inside the source.
  int Decompress(const void* source, int source_size, void* destination,
                 int destination_size) override;
  bool SingleBufferOK() override { return true; }
};

// A new ZDecomp owned by the caller.
Decompressor* CreateZLibDecompressor();

}  // namespace Wad

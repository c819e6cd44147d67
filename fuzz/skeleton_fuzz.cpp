// Skeleton files loaded over counted memory, then let go with their last reference.

#include <cstddef>
#include <cstdint>

#include "fuzz/counted_file.h"
#include "gfx/skeleton_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Fuzz::CountedFile file(data, size);
  if (Gfx::SkeletonData* skeleton = Gfx::SkeletonData::Load(file.Bytes())) {
    skeleton->Acquire();
    skeleton->Release();
  }
  return 0;
}

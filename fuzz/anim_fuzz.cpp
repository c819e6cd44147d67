// Animation key files loaded over counted memory, then let go with their last reference.

#include <cstddef>
#include <cstdint>

#include "fuzz/counted_file.h"
#include "gfx/anim_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Fuzz::CountedFile file(data, size);
  if (Gfx::AnimData* anim = Gfx::AnimData::Load(file.Bytes())) {
    anim->Acquire();
    anim->Release();
  }
  return 0;
}

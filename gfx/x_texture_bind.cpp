// The console back end's texture binding, with the palette cache over the 16 palette slots.

#include "gfx/x_gfx3d.h"
#include "gfx/x_image.h"

namespace Gfx {

void WiiManager3D::SetTexture(int stage, WiiImage* image) {
  if (image == nullptr || stage < 0 || stage >= static_cast<int>(Plat::Gx::kMaxTexMaps)) return;
  Plat::Gx::TexObj& texture = image->GetTexObj();
  if (image->GetPaletteEntryCount() < 1) {
    Plat::Gx::LoadTexObj(texture, static_cast<uint8_t>(stage));
    ++s_stamp;
    return;
  }
  const uint32_t key = image->GetChecksum();
  int slot = -1;
  // An image never bound (stamp 0) holds no slot, whatever its checksum: the empty slots
  // start with key 0 and stamp 0 too.
  for (int i = 0; i < kPaletteCacheSize && slot < 0 && image->GetPaletteStamp() != 0; ++i) {
    if (palette_cache_[i].key == key && palette_cache_[i].stamp == image->GetPaletteStamp()) slot = i;
  }
  if (slot >= 0) {
    palette_cache_[slot].stamp = s_stamp;
    image->SetPaletteStamp(s_stamp);
  } else {
    slot = 0;
    for (int i = 1; i < kPaletteCacheSize; ++i) {
      if (palette_cache_[i].stamp < palette_cache_[slot].stamp) slot = i;
    }
    palette_cache_[slot] = {key, s_stamp};
    image->SetPaletteStamp(s_stamp);
    Plat::Gx::LoadTlut(image->GetTlutObj(), static_cast<uint32_t>(slot));
    Plat::Gx::InitTexObjTlut(texture, static_cast<uint32_t>(slot));
  }
  Plat::Gx::LoadTexObj(texture, static_cast<uint8_t>(stage));
  ++s_stamp;
}

}  // namespace Gfx

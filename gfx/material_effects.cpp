/*
 * Decodes the effect blocks of a material record from big-endian fields at each effect's fixed
 * offset. The base effect reads its pass count first, then its pass slots in turn.
 */
#include "gfx/material_effects.h"

#include "core/bytes.h"

namespace Gfx {

BaseEffect::BaseEffect(const uint8_t* record) : num_passes(Bytes::LoadBE32(record + kOffset)) {
  const uint8_t* pass = record + kOffset + 4;
  // All kMaxPasses slots are decoded whatever the stored count says, each starting
  // PerPassData::kSize bytes after the one before.
  for (PerPassData& data : passes) {
    data.Decode(pass);
    pass += PerPassData::kSize;
  }
}

LightmapEffect::LightmapEffect(const uint8_t* record)
    : texture_checksum(Bytes::LoadBE32(record + kOffset)), uv_channel(Bytes::LoadBE32(record + kOffset + 4)) {}

SpecularEffect::SpecularEffect(const uint8_t* record)
    : texture_checksum(Bytes::LoadBE32(record + kOffset)),
      uv_channel(Bytes::LoadBE32(record + kOffset + 4)),
      shininess(Bytes::LoadBEF32(record + kOffset + 8)) {}

IntensityMapEffect::IntensityMapEffect(const uint8_t* record)
    : texture_checksum(Bytes::LoadBE32(record + kOffset)) {}

}  // namespace Gfx

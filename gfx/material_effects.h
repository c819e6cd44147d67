#pragma once
// The effect blocks of a material record: the passes (the base effect), a lightmap, a
// specular highlight with an optional gloss map, and an intensity map that replaces the
// lighting's brightness by a lookup texture. Each sits at a fixed offset of the record and
// is switched on by a material flag; the console material binds each effect's texture into
// a slot of its own and adds the effect's stages when the material is applied.
//   base effect, offset 68: pass count (u32), four 80-byte pass records
//   lightmap, 392: texture checksum, UV channel
//   specular, 400: texture checksum, UV channel, shininess (f32)
//   intensity map, 412: texture checksum, 8 bytes not read
// A texture checksum of 0 binds no texture.

#include <cstdint>

#include "gfx/material.h"

namespace Gfx {

struct BaseEffect {
  static constexpr uint32_t kOffset = 68;

  BaseEffect() = default;
  // Takes the stored count and passes.
  explicit BaseEffect(const uint8_t* record);

  uint32_t num_passes = 0;
  PerPassData passes[Material::kMaxPasses];
};

struct LightmapEffect {
  static constexpr uint32_t kOffset = 392;

  LightmapEffect() = default;
  explicit LightmapEffect(const uint8_t* record);

  uint32_t texture_checksum = 0;
  uint32_t uv_channel = 0;
};

struct SpecularEffect {
  static constexpr uint32_t kOffset = 400;

  SpecularEffect() = default;
  explicit SpecularEffect(const uint8_t* record);

  uint32_t texture_checksum = 0;
  uint32_t uv_channel = 0;
  float shininess = 0.0f;
};

struct IntensityMapEffect {
  static constexpr uint32_t kOffset = 412;

  IntensityMapEffect() = default;
  explicit IntensityMapEffect(const uint8_t* record);

  uint32_t texture_checksum = 0;
};

}  // namespace Gfx

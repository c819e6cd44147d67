#pragma once
// Writes material records and material-library blocks as the material readers take them:
// each 452-byte big-endian record followed by the key tracks of its animated passes (pass,
// then track order; a track without keys takes no bytes). The run-time fields of a record
// are filled with a marker byte, which readers must not take for anything. Model files open
// with such a block.

#include <array>
#include <cstdint>
#include <vector>

namespace Support {

struct MaterialKey {
  uint32_t time = 0;
  float value = 0.0f;
};

struct MaterialPassDesc {
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  uint32_t texture_checksum = 0;
  uint8_t blend_mode = 0;
  uint8_t blend_factor_source = 0;
  uint8_t has_uv_anim = 0;
  uint8_t fixed_blend_factor = 0;
  float base_offset_u = 0.0f;
  float base_offset_v = 0.0f;
  // Scroll U, V, wave frequency U, V, wave amplitude U, V.
  std::array<std::vector<MaterialKey>, 6> tracks;
  float offset_u = 0.0f;
  float offset_v = 0.0f;
  float scroll_pos_u = 0.0f;
  float scroll_pos_v = 0.0f;
  uint32_t uv_channel = 0;
};

struct MaterialDesc {
  uint32_t checksum = 0;
  uint32_t name_checksum = 0;
  uint32_t flags = 0;
  uint8_t alpha_cutoff = 0;
  int8_t z_push = 0;
  uint16_t num_static_uv_channels = 1;
  uint16_t num_tex_gens = 1;
  uint32_t num_passes = 1;
  std::array<MaterialPassDesc, 4> passes;
  uint32_t lightmap_checksum = 0;
  uint32_t lightmap_uv_channel = 0;
  uint32_t specular_checksum = 0;
  uint32_t specular_uv_channel = 0;
  float shininess = 0.0f;
  uint32_t intensity_map_checksum = 0;
};

inline constexpr uint8_t kMaterialRunTimeMarker = 0xCD;

// The record and its tracks.
std::vector<uint8_t> WriteMaterial(const MaterialDesc& material);
// A block: the header (first word `first_word`, the count) and the materials.
std::vector<uint8_t> WriteMaterialBlock(const std::vector<MaterialDesc>& materials, uint32_t first_word = 0);

}  // namespace Support

#pragma once
// The console's material: the portable material plus the effect blocks and the seven
// texture slots (0-3 the passes, 4 the lightmap, 5 the specular map, 6 the intensity map),
// and the code that turns it into graphics state. BindTextures resolves the texture
// checksums when the material is loaded and gives every image of each texture its sampling
// settings; ApplyStateChanges programs colour channels, texture-coordinate generation, the
// TEV stages that combine passes and effects, depth, culling, alpha test and blending before
// a mesh is drawn.

#include <cstdint>

#include "core/spt.h"
#include "gfx/material.h"
#include "gfx/material_effects.h"
#include "gfx/texture.h"
#include "platform/gx.h"

namespace Gfx {

class Image;

class WiiMaterial final : public Material {
 public:
  static constexpr int kTextureSlots = 7;
  static constexpr int kLightmapSlot = 4;
  static constexpr int kSpecularSlot = 5;
  static constexpr int kIntensityMapSlot = 6;
  static constexpr uint32_t kMaxTexGens = Plat::Gx::kMaxTexCoords;

  // A run-time material with no passes; its creator fills them.
  WiiMaterial() = default;
  // A material over the 452-byte record at `record`.
  explicit WiiMaterial(const uint8_t* record);
  ~WiiMaterial() override = default;

  uint32_t Sizeof() const override { return kRecordSize; }
  void PostLoad() override {}
  void BindTextures(TextureLib* library) override;
  int GetNumBasePasses() const override { return static_cast<int>(base_.num_passes); }
  PerPassData* GetBasePass(int index) override;
  int GetNumTextureSlots() const override { return kTextureSlots; }
  Texture* GetTexture(int slot) const override;
  int GetNumStaticUVChannels() const override { return num_static_uv_channels_; }
  void ApplyStateChanges(int light_count) override { ApplyStateChanges(light_count, true); }
  bool IsRecordUsable() const override;

  void ApplyStateChanges(int light_count, bool vertex_colors);
  // The texture-coordinate set slot `slot` samples: -1 for the intensity map and others.
  int get_uv_channel(int slot) const;
  // Alpha test and frame-buffer blend from pass 0.
  void set_base_blend_mode();

  uint16_t GetNumTexGens() const { return num_tex_gens_; }
  BaseEffect& GetBaseEffect() { return base_; }
  LightmapEffect& GetLightmap() { return lightmap_; }
  SpecularEffect& GetSpecular() { return specular_; }
  IntensityMapEffect& GetIntensityMap() { return intensity_map_; }
  void SetNumTexGens(uint16_t count) { num_tex_gens_ = count; }

 private:
  struct TevProgram;

  void bind_slot(int slot, uint32_t checksum, TextureLib* library);
  void set_channels(int light_count, bool vertex_colors);
  void set_specular_channel();
  void set_depth_and_raster();
  void add_intensity_map_stages(TevProgram& program);
  void add_pass_stages(TevProgram& program);
  void set_pass_coordinates(TevProgram& program, int pass, Texture* texture);
  void add_lighting_stage(TevProgram& program);
  void add_lightmap_stage(TevProgram& program);
  void add_specular_stage(TevProgram& program);
  Image* current_image(int slot) const;

  uint16_t num_static_uv_channels_ = 0;
  uint16_t num_tex_gens_ = 0;
  BaseEffect base_;
  LightmapEffect lightmap_;
  SpecularEffect specular_;
  IntensityMapEffect intensity_map_;
  Spt::Ref<Texture> textures_[kTextureSlots];
};

}  // namespace Gfx

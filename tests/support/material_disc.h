#pragma once
// Materials over a graphics test disc: file bytes copied into counted memory ranges (as a
// loader finds them), a zone material library behind the 3D manager's two material lookups,
// and a texture library read from texture records whose images lie on the disc.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/mem.h"
#include "gfx/material_lib.h"
#include "gfx/texture.h"
#include "tests/support/gfx_disc.h"
#include "tests/support/material_writer.h"

namespace Support {

class MaterialDiscTest : public GfxDiscTest {
 protected:
  void TearDown() override;

  // A copy of the bytes in a counted range, which the test holds one reference on until it
  // ends: References gives 1 once everything built over them has let go.
  const uint8_t* Counted(const std::vector<uint8_t>& bytes);
  static uint32_t References(const void* address);
  // Lets go of the test's references on every copy so far (the manager's range table is
  // finite: loops over many copies drop each when done).
  void DropCounted() { holds_.clear(); }

  // The 3D manager's lookups answer from `zone` (null: no hooks).
  static void UseZone(Gfx::MaterialLib* zone);

  // Reads the texture records into Textures(); each names one 4 x 4 image (checksum: the
  // record's checksum + 1000), put on the disc first.
  void LoadTextures(const std::vector<GfxTool::TextureRecord>& records);
  static GfxTool::TextureRecord TextureWithImage(uint32_t checksum, uint32_t mip_levels = 1);
  Gfx::TextureLib* Textures() { return textures_.get(); }

  // The state the graphics processor drew a point with, after what was sent so far.
  static Plat::Gx::State DrawnState();

 private:
  static Gfx::Material* by_checksum(checksum32 checksum);
  static Gfx::Material* by_name(checksum32 name);

  static inline Gfx::MaterialLib* zone_ = nullptr;
  std::vector<Mem::RangeRef> holds_;
  std::unique_ptr<Gfx::TextureLib> textures_;
  std::vector<uint8_t> texture_file_;
};

}  // namespace Support

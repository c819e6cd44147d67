// Material-library blocks as a zone reads them: the block, copied into counted memory as a
// loader's file buffer, builds the zone's materials, then a model's over the same bytes
// (whose materials the zone already holds are shared through the 3D manager's lookups), with
// textures that name the harness's images; the zone's materials are updated at two times,
// then everything is let go.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/gfx_harness.h"
#include "gfx/material_lib.h"
#include "gfx/texture.h"

namespace {

void read_block(Fuzz::GfxHarness& harness, const std::vector<uint8_t>& bytes, Gfx::TextureLib& textures) {
  Gfx::MaterialLib zone;
  harness.UseZone(&zone);
  const uint8_t* block = harness.Counted(bytes);
  if (block == nullptr) std::abort();
  {
    Gfx::MaterialLib zone_block;
    Gfx::MaterialLib model_block;
    zone_block.Pip(block, block + bytes.size(), &textures, &zone);
    model_block.Pip(block, block + bytes.size(), &textures, &zone);
    zone.Update(1000);
    zone.Update(1250);
  }
  harness.UseZone(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  Fuzz::GfxHarness& harness = Fuzz::GfxHarness::Get();
  static const std::vector<uint8_t> texture_file = Fuzz::GfxHarness::SeedTextureFile();
  const Fuzz::GfxCounts counts;
  {
    Gfx::TextureLib textures;
    if (!textures.Read(texture_file.data(), static_cast<uint32_t>(texture_file.size()))) std::abort();
    read_block(harness, std::vector<uint8_t>(data, data + size), textures);
  }
  harness.DropCounted();
  counts.ExpectReturned();
  return 0;
}

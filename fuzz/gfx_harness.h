#pragma once
// The graphics managers over a test disc (memory with "Assets Heap", file layers, archives,
// the console back end with its material lookups, the 2D manager with its image registry,
// fonts, and counted copies of file bytes; see Support::MaterialDiscTest), set up once for a
// fuzz target's whole run, with the texel files of the images the seeds name on the disc:
// images 1 to kImages, 4 x 4 true-colour texels each, and a texture file whose textures
// name them. The counts a target checks after each input are the assets heap's used blocks
// and the blackout ranges, with the image registry emptied first.

#include <cstdint>
#include <vector>

#include "tests/support/material_disc.h"
#include "tools/lib/image_writer.h"

namespace Fuzz {

class GfxHarness : public Support::MaterialDiscTest {
 public:
  static constexpr uint32_t kImages = 3;
  // The textures of SeedTextureFile: a still one of image 1, a flip book of images 2 and 3.
  static constexpr uint32_t kStillTexture = 0xA;
  static constexpr uint32_t kFlipBookTexture = 0xF1;

  // The layers stay set up until the process ends: libFuzzer never returns.
  static GfxHarness& Get();
  // The image the seeds use for checksum `checksum` (1 to kImages).
  static GfxTool::ImageFiles SeedImage(uint32_t checksum);
  static std::vector<uint8_t> SeedTextureFile();

  using Support::MaterialDiscTest::Counted;
  using Support::MaterialDiscTest::DropCounted;
  using Support::MaterialDiscTest::Registry;
  using Support::MaterialDiscTest::UseZone;

 private:
  void TestBody() override {}
};

class GfxCounts {
 public:
  GfxCounts();
  // Empties the image registry, then checks.
  void ExpectReturned() const;

 private:
  long long blocks_;
  long long blackouts_;
};

}  // namespace Fuzz

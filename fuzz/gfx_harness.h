#pragma once
// The graphics managers over a test disc (memory with "Assets Heap", file layers, archives,
// the console back end, the 2D manager with its image registry, fonts), set up once for a
// fuzz target's whole run, with the texel files of the images the seeds name on the disc:
// images 1 to kImages, 4 x 4 true-colour texels each. The counts a target checks after each
// input are the assets heap's used blocks and the blackout ranges, with the image registry
// emptied first.

#include <cstdint>

#include "tests/support/gfx_disc.h"
#include "tools/lib/image_writer.h"

namespace Fuzz {

class GfxHarness : public Support::GfxDiscTest {
 public:
  static constexpr uint32_t kImages = 3;

  // The layers stay set up until the process ends: libFuzzer never returns.
  static GfxHarness& Get();
  // The image the seeds use for checksum `checksum` (1 to kImages).
  static GfxTool::ImageFiles SeedImage(uint32_t checksum);

  using Support::GfxDiscTest::Registry;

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

// Texture files, with the image headers inside their records, as a zone reads them into its
// texture library: read, every texture animated, then the library let go.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/gfx_harness.h"
#include "gfx/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  Fuzz::GfxHarness::Get();
  const Fuzz::GfxCounts counts;
  {
    // A copy, as a file buffer would be.
    const std::vector<uint8_t> file(data, data + size);
    Gfx::TextureLib lib;
    if (lib.Read(file.data(), static_cast<uint32_t>(file.size()))) {
      for (Gfx::Texture* texture : lib.GetTextures()) {
        texture->Animate(0);
        texture->Animate(150);
      }
    }
  }
  counts.ExpectReturned();
  return 0;
}

// Image headers as the 2D layer reads them: a new console image reads the header and fetches
// its texel file (images 1 to 3 are on the disc), then is let go.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/gfx_harness.h"
#include "gfx/gfx2d.h"
#include "gfx/x_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::GfxHarness::Get();
  const Fuzz::GfxCounts counts;
  {
    const std::vector<uint8_t> header(data, data + size);
    Spt::Ref<Gfx::Image> image(Gfx::Manager2D::CreateImage());
    if (image) image->Read(header.data(), header.data() + header.size());
  }
  counts.ExpectReturned();
  return 0;
}

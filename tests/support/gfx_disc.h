#pragma once
// The graphics managers over a test disc, for the length of a test: a memory manager with
// "Assets Heap" and "String Heap", the file layers and the archive manager over a disc
// folder, the console back end of the 3D manager, the 2D manager with a small image
// registry by checksum behind its hooks, and the font manager.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/spt.h"
#include "core/zlib_decompressor.h"
#include "gfx/image.h"
#include "platform/gx_record.h"
#include "tests/support/disc_folder.h"
#include "tests/support/x_gfx3d_fixture.h"
#include "tools/lib/image_writer.h"

namespace Support {

using ArchiveFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

class GfxDiscTest : public WiiManager3DTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the files into a new archive on the disc and loads it whole; false when the
  // load failed.
  bool LoadArchive(const ArchiveFiles& files);
  // The texel file of an image, as an archive entry.
  static std::pair<std::string, std::vector<uint8_t>> TexelEntry(const GfxTool::ImageFiles& image);

  // The registry the 2D manager's hooks serve: images by checksum, each held once.
  static std::vector<Spt::Ref<Gfx::Image>>& Registry();
  static int AddedImages() { return added_images_; }

  const DiscFolder& Disc() const { return *disc_; }

  // Lets the graphics processor run what was sent and gives what it drew since the last take.
  static Plat::Test::GxRecord TakeDrawn();

 private:
  static Gfx::Image* find_image(checksum32 checksum);
  static void add_image(Gfx::Image* image);

  static inline int added_images_ = 0;
  int archives_ = 0;
  std::unique_ptr<DiscFolder> disc_;
  std::unique_ptr<Wad::ZDecomp> zlib_;
};

}  // namespace Support

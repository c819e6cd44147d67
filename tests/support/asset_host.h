#pragma once
// The asset manager on the engine's own start-up, for the length of a test: the script
// host of ScriptHostTest, the console 3D manager and the 2D manager, the game clock in the
// logic tasks, then the asset manager with its callbacks installed. Asset files are written
// to the disc as loose files, which the archive manager serves from the project root.

#include <cstdint>
#include <string>
#include <vector>

#include "core/crc.h"
#include "engine/assetman.h"
#include "tests/support/material_writer.h"
#include "tests/support/script_host.h"
#include "tools/lib/image_writer.h"

namespace Support {

class AssetHostTest : public ScriptHostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static Asset::Manager& Assets() { return *Asset::g_Manager; }
  static Asset::Zone& Current() { return *Asset::g_Manager->GetCurrentZone(); }
  static checksum32 Id(const char* name) { return Crc::GenerateCRCFromString(name); }

  // A 4 x 4 true-colour image with its texel file, as the disc holds it.
  static GfxTool::ImageFiles SmallImage(uint32_t checksum);
  // The image's texel file; "images/NAME.img.wii" holding its header, and its texel file.
  void WriteTexels(const GfxTool::ImageFiles& image) const;
  void WriteImage(const std::string& name, const GfxTool::ImageFiles& image) const;
  // A texture file of one texture with one image of that checksum, whose header is given.
  static std::vector<uint8_t> TextureFile(uint32_t texture, uint32_t image, const std::vector<uint8_t>& header);
  // "matlibs/NAME/NAME.mtl.wii" with the materials and, when given, its texture file.
  void WriteMaterialLibrary(const std::string& name, const std::vector<MaterialDesc>& materials,
                            const std::vector<uint8_t>& textures = {}) const;

  // One logic pass, `step` milliseconds of real time after the last.
  void Frame(uint32_t step);

 private:
  uint64_t now_ = 0;
};

}  // namespace Support

#pragma once
// The console's image: the header's fields, the texel data kept inside their file's buffer
// (whose memory range it holds a reference on), the palette copied into a 32-aligned block
// of its own, and the hardware texture and palette objects that sample them.

#include <cstdint>

#include "core/mem.h"
#include "gfx/image.h"
#include "platform/gx.h"

namespace Gfx {

class WiiImage final : public Image {
 public:
  // The size of a true-colour header; a palette header adds 12 bytes and the palette.
  static constexpr uint32_t kTrueColorHeaderSize = 29;
  static constexpr uint32_t kPaletteFieldsSize = 12;

  WiiImage() = default;
  ~WiiImage() override;

  // Everything is allocated from "Assets Heap". Besides a missing texel file, a header
  // fails when it is cut short, when its width or height is 0, when it names more mip
  // levels than halving its larger side gives, when its palette holds fewer bytes than its
  // entries need, or when its data size (or the texel file) is smaller than the levels
  // need: the hardware then never samples past the texels there are.
  const uint8_t* Read(const uint8_t* p, const uint8_t* end) override;

  Plat::Gx::TexObj& GetTexObj() { return texture_; }
  const Plat::Gx::TexObj& GetTexObj() const { return texture_; }
  const Plat::Gx::TlutObj& GetTlutObj() const { return palette_object_; }
  Plat::Gx::TexFormat GetHardwareFormat() const { return hardware_format_; }
  const uint8_t* GetTexels() const { return texels_; }
  const uint8_t* GetPalette() const { return palette_; }
  uint8_t GetCompressed() const { return compressed_; }

  // The palette cache's stamp of the last bind (0: never bound).
  uint32_t GetPaletteStamp() const { return palette_stamp_; }
  void SetPaletteStamp(uint32_t stamp) { palette_stamp_ = stamp; }

 private:
  // Reads the palette fields and copies the palette; false when they do not fit.
  bool read_palette(const uint8_t*& p, const uint8_t* end);
  // Whether the data size covers every level of the hardware format.
  bool data_size_fits(uint32_t data_size) const;
  // Fetches the texel file into "Assets Heap"; false when it is missing or too short.
  bool fetch_texels(uint32_t data_size);
  void init_texture_object();

  const uint8_t* texels_ = nullptr;
  Mem::RangeRef texel_reference_;
  uint8_t* palette_ = nullptr;
  void* palette_block_ = nullptr;
  Plat::Gx::TexObj texture_;
  Plat::Gx::TlutObj palette_object_;
  Plat::Gx::TexFormat hardware_format_ = Plat::Gx::TexFormat::Rgba8;
  uint8_t compressed_ = 0;
  uint32_t palette_stamp_ = 0;
};

}  // namespace Gfx

#pragma once
// Images: one bitmap ready for the graphics hardware, described by a small header (inside a
// texture file or alone in an image file) whose texel data live in a file of their own,
// named after the image's checksum, so an image shared by many textures is stored once.
//
// Images are counted: the Release that drops the last reference deletes the image. They sit
// in the image registry behind the 2D manager's hooks through their keyed node.

#include <cstdint>

#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"

namespace Gfx {

class Image : public Link::KeyedNode<Image>, public Spt::RefInterface<Image>, public Mem::Allocated {
 public:
  // Header formats at and above this carry no palette.
  static constexpr uint32_t kFirstTrueColorFormat = 24;
  // The header format whose palette indices take 4 bits; the other palette formats take 8.
  static constexpr uint32_t kFourBitFormat = 4;
  // The palette format of RGB5A3 entries; any other gives RGB565 entries.
  static constexpr uint32_t kRgb5a3PaletteFormat = 15;

  Image();
  ~Image() override;

  // Reads the header at `p`, reading nothing at or past `end`, and fetches the texel data.
  // The position just past the header, or null when the header does not fit, says more than
  // its bytes hold or its texel data cannot be had.
  virtual const uint8_t* Read(const uint8_t* p, const uint8_t* end) = 0;
  // Reads an image stored alone in the file at `path`; such images clamp. False when the
  // file is missing or its image cannot be read.
  bool Load(const char* path);

  uint32_t GetChecksum() const { return checksum_; }
  // An image loaded by name is known by the checksum of its name.
  void SetChecksum(uint32_t checksum) { checksum_ = checksum; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  uint32_t GetMipLevels() const { return mip_levels_; }
  uint32_t GetFormat() const { return format_; }
  uint32_t GetPaletteFormat() const { return palette_format_; }
  uint32_t GetPaletteEntryCount() const { return palette_entries_; }
  // 1 repeats, 0 clamps.
  uint8_t GetWrap() const { return wrap_; }

 protected:
  uint32_t checksum_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t mip_levels_ = 1;
  uint32_t format_ = 0;
  uint32_t palette_format_ = 0;
  uint32_t palette_entries_ = 0;
  uint8_t wrap_ = 1;
};

}  // namespace Gfx

/*
 * Parses a console image header from a byte range and makes it drawable. Read takes the big-endian
 * fixed fields, and for palette formats read_palette copies the palette into a 32-aligned block
 * padded to every index the texels can hold. data_size_fits then checks the declared size against
 * the whole mip chain, fetch_texels loads the texel file named after the checksum, and
 * init_texture_object builds the hardware texture. Read answers the position past the header, or
 * null on any failure.
 */
#include "gfx/x_image.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/wad_manager.h"
#include "gfx/gfx3d.h"
#include "platform/gx_texel_layout.h"

namespace Gfx {

namespace {

using Plat::Gx::TexFormat;

constexpr uint32_t kPaletteAlignment = 32;
constexpr int kTexelFileAlignment = 32;

// Copies the next big-endian word out; false when it is not all there.
bool take_u32(const uint8_t*& p, const uint8_t* end, uint32_t& out) {
  if (end - p < 4) return false;
  out = Bytes::LoadBE32(p);
  p += 4;
  return true;
}

uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

}  // namespace

WiiImage::~WiiImage() { Mem::Free(palette_block_); }

const uint8_t* WiiImage::Read(const uint8_t* p, const uint8_t* end) {
  Mem::ScopedAllocator assets(Mem::heap_assets);
  // 21 bytes must be there for the fields read at offsets 4 to 20; the two words after them are
  // checked by take_u32.
  if (p == nullptr || end - p < static_cast<ptrdiff_t>(kTrueColorHeaderSize - 8)) return nullptr;
  checksum_ = Bytes::LoadBE32(p + 4);
  width_ = Bytes::LoadBE32(p + 8);
  height_ = Bytes::LoadBE32(p + 12);
  format_ = Bytes::LoadBE32(p + 16);
  compressed_ = p[20];
  p += 21;
  if (format_ < kFirstTrueColorFormat) {
    if (!read_palette(p, end)) return nullptr;
    hardware_format_ = format_ == kFourBitFormat ? TexFormat::C4 : TexFormat::C8;
  } else {
    hardware_format_ = compressed_ != 0 ? TexFormat::Cmpr : TexFormat::Rgba8;
  }
  uint32_t data_size = 0;
  if (!take_u32(p, end, mip_levels_) || !take_u32(p, end, data_size)) return nullptr;
  if (!data_size_fits(data_size) || !fetch_texels(data_size)) return nullptr;
  init_texture_object();
  return p;
}

bool WiiImage::read_palette(const uint8_t*& p, const uint8_t* end) {
  uint32_t size = 0;
  if (!take_u32(p, end, palette_entries_) || !take_u32(p, end, palette_format_) || !take_u32(p, end, size)) {
    return false;
  }
  // An image without entries could never be drawn.
  if (static_cast<uint64_t>(end - p) < size || uint64_t{palette_entries_} * 2 > size || palette_entries_ == 0 ||
      palette_entries_ > UINT16_MAX) {
    return false;
  }
  // The texels are file bytes too: the palette covers every index they can hold, and an
  // index past the file's entries reads entry 0.
  const uint32_t entries = std::max(palette_entries_, format_ == kFourBitFormat ? 16u : 256u);
  const size_t block_size = std::max<size_t>(size, size_t{entries} * 2);
  Mem::Free(palette_block_);
  palette_block_ = Mem::Alloc(block_size + kPaletteAlignment - 1);
  if (palette_block_ == nullptr) return false;
  const auto address = reinterpret_cast<uintptr_t>(palette_block_);
  // This is the offset to the next 32-byte boundary: an address ending in 0x08 moves 24 bytes and
  // an aligned one moves 0. The 31 extra bytes allocated cover the shift.
  palette_ = static_cast<uint8_t*>(palette_block_) + ((kPaletteAlignment - address % kPaletteAlignment) % kPaletteAlignment);
  std::memcpy(palette_, p, size);
  for (size_t at = size_t{palette_entries_} * 2; at < size_t{entries} * 2; at += 2) std::memcpy(palette_ + at, palette_, 2);
  p += size;
  const auto format =
      palette_format_ == kRgb5a3PaletteFormat ? Plat::Gx::TlutFormat::Rgb5a3 : Plat::Gx::TlutFormat::Rgb565;
  Plat::Gx::InitTlutObj(palette_object_, palette_, format, static_cast<uint16_t>(entries));
  return true;
}

bool WiiImage::data_size_fits(uint32_t data_size) const {
  const uint16_t width = low16(width_);
  const uint16_t height = low16(height_);
  if (width == 0 || height == 0) return false;
  const uint32_t levels = mip_levels_ == 0 ? 1 : mip_levels_;
  // Levels are capped by halving the larger side down to 1: a 256-wide image has bit_width 9, so
  // it takes at most 9 levels (256 down to 1). A count of 0 means 1 level.
  if (levels > static_cast<uint32_t>(std::bit_width(std::max(width, height)))) return false;
  return data_size >= Plat::Gx::Texel::ChainSize(hardware_format_, width, height, levels);
}

bool WiiImage::fetch_texels(uint32_t data_size) {
  if (Wad::g_Manager == nullptr || g_Manager3D == nullptr) return false;
  char name[64];
  // The name is the checksum as 8 hex digits followed by the back end's extension, for example
  // ".wii".
  std::snprintf(name, sizeof name, "images/imgdat/%08x.imgdat%s", checksum_, g_Manager3D->GetFileExtension());
  Wad::FileDataRef file = Wad::g_Manager->GetFile(name, kTexelFileAlignment, Mem::heap_assets);
  // A negative size is rejected before the unsigned comparison could turn it into a huge value.
  if (!file || file->Data() == nullptr || file->Size() < 0 || static_cast<uint32_t>(file->Size()) < data_size) {
    return false;
  }
  texels_ = reinterpret_cast<const uint8_t*>(file->Data());
  texel_reference_.Reset(texels_);
  return true;
}

void WiiImage::init_texture_object() {
  // A nonzero wrap_ means repeat on both axes, and mipmapping needs more than one level.
  const auto wrap = wrap_ != 0 ? Plat::Gx::TexWrap::Repeat : Plat::Gx::TexWrap::Clamp;
  const bool mipmap = mip_levels_ > 1;
  if (format_ < kFirstTrueColorFormat) {
    Plat::Gx::InitTexObjCI(texture_, texels_, low16(width_), low16(height_), hardware_format_, wrap, wrap, mipmap, 0);
    // The colour-index texture takes its palette format from the palette object.
    texture_.tlut_format = palette_object_.format;
  } else {
    Plat::Gx::InitTexObj(texture_, texels_, low16(width_), low16(height_), hardware_format_, wrap, wrap, mipmap);
  }
}

}  // namespace Gfx

/*
 * Turns a loaded texture map into colours. Bind copies the map's image pointer, size, format, wrap
 * modes and magnification filter out of the State, plus the palette slot for colour-index formats.
 * Sample scales normalised coordinates to texel units and either takes one texel or blends four.
 * Each texel read goes through Texel, which wraps the coordinates, then decode, which finds the
 * byte offset with Texel::Locate and unpacks the format. Bind must come before sampling; until
 * then, and after a Bind to a map with no loaded texture, every read returns a zero colour.
 */
#include "platform/gx_sampler.h"

#include <cmath>

#include "platform/gx_texel_layout.h"
#include "platform/os.h"

namespace Plat::Gx {

namespace {

// Repeat adds n back so negative remainders land in range: x = -1, n = 4 gives -1 % 4 = -1, then
// 3. Mirror folds a period of 2n: n = 4, x = 5 gives 2*4-1-5 = 2, and x = -1 gives period 7, hence
// 0. Clamp, and any other value, reaches the final line. Bind rejects a zero size, so n is at
// least 1 here.
int32_t wrap(int32_t x, uint32_t size, TexWrap mode) {
  const auto n = static_cast<int32_t>(size);
  switch (mode) {
    case TexWrap::Repeat: return ((x % n) + n) % n;
    case TexWrap::Mirror: {
      const int32_t period = ((x % (2 * n)) + 2 * n) % (2 * n);
      return period < n ? period : 2 * n - 1 - period;
    }
    case TexWrap::Clamp: break;
  }
  return x < 0 ? 0 : (x >= n ? n - 1 : x);
}

// Only the magnification filter is passed here, since no level of detail is selected.
bool is_linear(TexFilter filter) {
  return filter == TexFilter::Linear || filter == TexFilter::LinMipNear ||
         filter == TexFilter::LinMipLin;
}

bool is_indexed(TexFormat format) {
  return format == TexFormat::C4 || format == TexFormat::C8 || format == TexFormat::C14x2;
}

// t is 0..1, so the result lies between a and b and rounds by adding a half.
uint8_t mix(uint8_t a, uint8_t b, float t) {
  // b - a is computed as int, so it may be negative: a = 10, b = 20, t = 0.25 gives 12.5 + 0.5,
  // which truncates to 13.
  return static_cast<uint8_t>(static_cast<float>(a) + static_cast<float>(b - a) * t + 0.5f);
}

Color mix(Color a, Color b, float t) {
  return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t), mix(a.a, b.a, t)};
}

Color grey(uint8_t i) { return {i, i, i, i}; }

// The four colours a CMPR block's selectors pick.
void cmpr_palette(uint16_t c0, uint16_t c1, Color out[4]) {
  // c0 > c1 compares the raw 16-bit values; it selects four opaque colours at 2/3 and 1/3 between
  // the endpoints, else three colours and a transparent black. part truncates: r 255 and 0 with
  // weights 2 and 1 give 510 / 3 = 170.
  out[0] = Texel::DecodeRgb565(c0);
  out[1] = Texel::DecodeRgb565(c1);
  auto part = [](uint8_t a, uint8_t b, int wa, int wb) {
    return static_cast<uint8_t>((a * wa + b * wb) / (wa + wb));
  };
  const Color a = out[0];
  const Color b = out[1];
  if (c0 > c1) {
    out[2] = {part(a.r, b.r, 2, 1), part(a.g, b.g, 2, 1), part(a.b, b.b, 2, 1), 255};
    out[3] = {part(a.r, b.r, 1, 2), part(a.g, b.g, 1, 2), part(a.b, b.b, 1, 2), 255};
  } else {
    out[2] = {part(a.r, b.r, 1, 1), part(a.g, b.g, 1, 1), part(a.b, b.b, 1, 1), 255};
    out[3] = {0, 0, 0, 0};
  }
}

}  // namespace

void TextureSampler::Bind(const State& state, uint32_t map) {
  // Cleared first, so every early return leaves the sampler unbound.
  image_ = nullptr;
  if (map >= kMaxTexMaps || !state.texture_loaded[map]) return;
  const TexObj& texture = state.textures[map];
  if (texture.image == nullptr || texture.width == 0 || texture.height == 0) {
    Os::Panic(__FILE__, __LINE__, "LoadTexObj: texture map %u holds no texels to sample", map);
  }
  image_ = static_cast<const uint8_t*>(texture.image);
  width_ = texture.width;
  height_ = texture.height;
  format_ = texture.format;
  wrap_s_ = texture.wrap_s;
  wrap_t_ = texture.wrap_t;
  linear_ = is_linear(texture.mag_filter);
  palette_ = nullptr;
  palette_entries_ = 0;
  if (!is_indexed(format_)) return;
  // The slot is read as 0 when out of range, so the array is never indexed past its end before the
  // check below panics.
  const TlutObj& tlut = state.tluts[texture.tlut < kMaxTluts ? texture.tlut : 0];
  if (texture.tlut >= kMaxTluts || tlut.lut == nullptr) {
    Os::Panic(__FILE__, __LINE__, "LoadTlut: texture map %u's palette slot %u holds no palette",
              map, texture.tlut);
  }
  palette_ = static_cast<const uint8_t*>(tlut.lut);
  palette_entries_ = tlut.entries;
  palette_format_ = tlut.format;
}

Color TextureSampler::Sample(float s, float t) const {
  if (image_ == nullptr) return {};
  // Nearest floors the texel-space position: s = 0.5 on width 4 gives u = 2, so texel 2.
  const float u = s * static_cast<float>(width_);
  const float v = t * static_cast<float>(height_);
  if (!linear_) {
    return Texel(static_cast<int32_t>(std::floor(u)), static_cast<int32_t>(std::floor(v)));
  }
  // Subtracting a half puts texel centres on whole numbers. For u = 2.25, x = 1.75, so texels 1
  // and 2 mix with fx = 0.75 toward texel 2. The +1 neighbours pass through Texel, so at the edges
  // they follow the wrap mode.
  const float x = u - 0.5f;
  const float y = v - 0.5f;
  const float x0 = std::floor(x);
  const float y0 = std::floor(y);
  const float fx = x - x0;
  const float fy = y - y0;
  const auto ix = static_cast<int32_t>(x0);
  const auto iy = static_cast<int32_t>(y0);
  const Color top = mix(Texel(ix, iy), Texel(ix + 1, iy), fx);
  const Color bottom = mix(Texel(ix, iy + 1), Texel(ix + 1, iy + 1), fx);
  return mix(top, bottom, fy);
}

Color TextureSampler::Texel(int32_t x, int32_t y) const {
  if (image_ == nullptr) return {};
  return decode(static_cast<uint32_t>(wrap(x, width_, wrap_s_)),
                static_cast<uint32_t>(wrap(y, height_, wrap_t_)));
}

uint16_t TextureSampler::be16(uint32_t offset) const {
  return static_cast<uint16_t>(image_[offset] << 8 | image_[offset + 1]);
}

Color TextureSampler::decode(uint32_t x, uint32_t y) const {
  // Locate yields the tile's byte offset and the texel's index within that tile.
  const Texel::Location at = Texel::Locate(format_, width_, x, y);
  const uint8_t* tile = image_ + at.tile_offset;
  switch (format_) {
    case TexFormat::I4: {
      const uint8_t byte = tile[at.index / 2];
      // Two texels share a byte; the even index is the high nibble.
      return grey(Texel::Expand4(at.index % 2 == 0 ? byte >> 4 : byte & 0xF));
    }
    case TexFormat::I8: return grey(tile[at.index]);
    case TexFormat::IA4: return Texel::DecodeIa4(tile[at.index]);
    // Sixteen-bit texels are read big-endian at two bytes per index.
    case TexFormat::IA8: return Texel::DecodeIa8(be16(at.tile_offset + at.index * 2));
    case TexFormat::Rgb565: return Texel::DecodeRgb565(be16(at.tile_offset + at.index * 2));
    case TexFormat::Rgb5a3: return Texel::DecodeRgb5a3(be16(at.tile_offset + at.index * 2));
    case TexFormat::Rgba8: return decode_rgba8(at.tile_offset, at.index);
    case TexFormat::C4: {
      const uint8_t byte = tile[at.index / 2];
      return palette_entry(at.index % 2 == 0 ? byte >> 4 : byte & 0xF);
    }
    case TexFormat::C8: return palette_entry(tile[at.index]);
    case TexFormat::C14x2: return palette_entry(be16(at.tile_offset + at.index * 2) & 0x3FFF);
    case TexFormat::Cmpr: return decode_cmpr(at.tile_offset, at.index);
    case TexFormat::Z8:
    case TexFormat::Z16:
    case TexFormat::Z24x8: break;
  }
  return {0, 0, 0, 255};
}

Color TextureSampler::decode_rgba8(uint32_t tile, uint32_t index) const {
  // An RGBA8 tile keeps alpha/red pairs in its first 32 bytes and green/blue pairs in the next 32,
  // both at the same index.
  const uint8_t* ar = image_ + tile + index * 2;
  const uint8_t* gb = image_ + tile + 32 + index * 2;
  return {ar[1], gb[0], gb[1], ar[0]};
}

Color TextureSampler::decode_cmpr(uint32_t tile, uint32_t index) const {
  // Each block starts with two big-endian endpoint colours; each texel then picks one of the four
  // palette colours with two selector bits.
  const uint32_t block = tile + Texel::CmprBlock(index);
  Color colors[4];
  cmpr_palette(be16(block), be16(block + 2), colors);
  const uint8_t row = image_[block + Texel::CmprSelectorByte(index)];
  return colors[(row >> Texel::CmprSelectorShift(index)) & 3];
}

Color TextureSampler::palette_entry(uint32_t index) const {
  // Palette entries are two big-endian bytes each. A C14x2 index is masked to 14 bits before it
  // reaches this check.
  if (index >= palette_entries_) {
    Os::Panic(__FILE__, __LINE__, "LoadTlut: a texel indexes entry %u of a palette of %u", index,
              palette_entries_);
  }
  const uint16_t v = static_cast<uint16_t>(palette_[index * 2] << 8 | palette_[index * 2 + 1]);
  switch (palette_format_) {
    case TlutFormat::IA8: return Texel::DecodeIa8(v);
    case TlutFormat::Rgb565: return Texel::DecodeRgb565(v);
    case TlutFormat::Rgb5a3: return Texel::DecodeRgb5a3(v);
  }
  return {};
}

}  // namespace Plat::Gx

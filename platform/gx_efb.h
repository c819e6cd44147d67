#pragma once
// The graphics stand-in's embedded frame buffer (EFB): 640 pixels across and as many lines
// as the largest render mode draws, a colour and a depth for each pixel, kept in the pixel
// format the program set. RGB8 with 24-bit Z keeps no alpha (it reads as 255); RGBA6 keeps
// 6 bits a channel; RGB565 with 16-bit Z keeps 5, 6 and 5 bits and quantises depth to 16 bits.
// Values go in and come out as 8-bit channels and 24-bit depths.

#include <cstdint>
#include <vector>

#include "platform/gx.h"

namespace Plat::Gx {

inline constexpr uint32_t kEfbWidth = 640;
inline constexpr uint32_t kEfbHeight = 528;
inline constexpr uint32_t kMaxDepth = 0xFFFFFF;

class Efb {
 public:
  Efb();

  void SetFormat(PixelFormat format) { format_ = format; }
  PixelFormat GetFormat() const { return format_; }

  // The colour as stored, and storing one in the current format.
  Color GetColor(uint32_t x, uint32_t y) const { return color_[index(x, y)]; }
  void PutColor(uint32_t x, uint32_t y, Color color) { color_[index(x, y)] = Quantise(color); }
  uint32_t GetDepth(uint32_t x, uint32_t y) const { return depth_[index(x, y)]; }
  void PutDepth(uint32_t x, uint32_t y, uint32_t z) { depth_[index(x, y)] = QuantiseDepth(z); }

  // What the current format keeps of a colour and of a 24-bit depth.
  Color Quantise(Color color) const;
  uint32_t QuantiseDepth(uint32_t z) const;

  // Sets the colour (its RGB, its alpha) and the depth of the pixels in [left, right) x
  // [top, bottom), each only when asked.
  struct ClearMask {
    bool color = true;
    bool alpha = true;
    bool depth = true;
  };
  void Clear(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, Color color,
             uint32_t z, ClearMask mask);
  // Back to black with every depth at its farthest, in RGB8 with 24-bit Z.
  void Reset();

 private:
  static uint32_t index(uint32_t x, uint32_t y) { return y * kEfbWidth + x; }

  PixelFormat format_ = PixelFormat::Rgb8Z24;
  std::vector<Color> color_;
  std::vector<uint32_t> depth_;
};

}  // namespace Plat::Gx

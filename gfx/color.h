#pragma once
// A colour of four float channels, each nominally 0 to 1.

namespace Gfx {

struct Color {
  float r, g, b, a;
};

inline constexpr Color g_White{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace Gfx

#pragma once
// What the console back end last sent to the graphics processor, so that the material,
// mesh, 2D and font code can skip state changes that would change nothing. Main thread only.

#include <cstdint>

#include "core/math.h"
#include "platform/gx.h"
#include "platform/mtx.h"

namespace Gfx {

class Material;

struct RenderStates {
  Math::Matrix camera;  // the current camera's render matrix
  Math::Matrix world;   // the last world matrix loaded
  Math::Matrix view;    // the last view matrix loaded; also carries lights into view space
  uint8_t texture_matrix = 0;
  Plat::Gx::Color light0_color{0, 0, 0, 0};
  Plat::Gx::Color ambient_color{255, 255, 255, 255};
  uint8_t tinted = 0;
  uint32_t tev_stage_count = 0;
  // The last material applied, with its light count and vertex-colour use; the frame start
  // forgets them so that the first mesh applies its material in full.
  const Material* last_material = nullptr;
  int last_light_count = -1;
  uint8_t vertex_color = 0;
  uint8_t previous_mesh_flags[2] = {0, 0};  // replaced the scene lighting, skinned
};

extern RenderStates g_RenderStates;

// The upper 3 x 4 of a row-vector matrix in the graphics processor's column form.
inline void ToColumnMatrix(const Math::Matrix& m, Plat::Mtx::Matrix34 out) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) out[row][column] = m[column][row];
  }
}

}  // namespace Gfx

#pragma once
// The graphics stand-in's transform unit: a vertex as the GP read it becomes a clip-space
// position, its two channel colours and its generated texture coordinates.
//
// The position goes through the position matrix of the vertex's matrix index (when the
// descriptor carries one) or the current matrix, then the projection; the normal through
// the normal matrix of the same slot. Texture coordinate i comes from its generation source
// (the object-space position or normal, or texture coordinate set k as (s, t, 1)) through
// its texture matrix (the vertex's texture matrix index when the descriptor carries one):
// a 2 x 4 matrix gives (s, t) with q = 1, a 3 x 4 matrix (s, t, q); identity leaves (s, t, 1).
// Then, when asked, (s, t, q) is made unit length and goes through its post matrix. A
// coordinate generated from a colour is the red and green of that channel's lit colour.

#include "platform/gx_state.h"

namespace Plat::Gx {

struct ClipVertex {
  float clip[4] = {};                    // x, y, z, w
  float color[2][4] = {};                // channel 0 and 1, 0..1
  float tex[kMaxTexCoords][3] = {};      // s, t, q
};

void TransformVertex(const State& state, const Vertex& vertex, ClipVertex& out);

}  // namespace Plat::Gx

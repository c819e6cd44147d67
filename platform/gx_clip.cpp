/*
 * Cuts a clip-space triangle against six planes in turn: the near plane, the far plane and the
 * four sides of the guard band. Each pass reads the polygon so far and writes a scratch polygon,
 * which is then copied back into the output. A triangle whose three corners lie inside every plane
 * is returned as it was. The result can have no corners when the triangle lies wholly outside.
 */
#include "platform/gx_clip.h"

namespace Plat::Gx {

namespace {

constexpr float kGuardBand = 4.0f;
constexpr int kPlanes = 6;

// Signed distance of the vertex to plane `plane` (inside when >= 0).
float distance(const ClipVertex& v, int plane) {
  const float* c = v.clip;
  switch (plane) {
    case 0: return c[2];
    case 1: return c[3] - c[2];
    // For example, with w = 1 a vertex at x = 3 gives 1 (inside), and one at x = 5 gives -1
    // (outside).
    case 2: return kGuardBand * c[3] - c[0];
    case 3: return kGuardBand * c[3] + c[0];
    case 4: return kGuardBand * c[3] - c[1];
    default: return kGuardBand * c[3] + c[1];
  }
}

void mix(const float* a, const float* b, float t, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

ClipVertex between(const ClipVertex& a, const ClipVertex& b, float t) {
  ClipVertex v;
  mix(a.clip, b.clip, t, v.clip, 4);
  // The colours are mixed as one run of 8 floats, starting from the first channel of the first
  // colour.
  mix(&a.color[0][0], &b.color[0][0], t, &v.color[0][0], 8);
  mix(&a.tex[0][0], &b.tex[0][0], t, &v.tex[0][0], 3 * kMaxTexCoords);
  return v;
}

void clip_to_plane(const ClippedPolygon& in, int plane, ClippedPolygon& out) {
  out.count = 0;
  for (uint32_t i = 0; i < in.count; ++i) {
    const ClipVertex& from = in.corners[i];
    // The modulo pairs the last corner with the first, so the closing edge is also clipped.
    const ClipVertex& to = in.corners[(i + 1) % in.count];
    const float d_from = distance(from, plane);
    const float d_to = distance(to, plane);
    if (d_from >= 0.0f) out.corners[out.count++] = from;
    // A crossing happens only when the two ends are on opposite sides, so the denominator below is
    // never zero.
    if ((d_from >= 0.0f) != (d_to >= 0.0f) && out.count < kMaxClippedCorners) {
      // With d_from = 2 and d_to = -1, t = 2 / 3, the point on the edge where the distance is
      // zero.
      out.corners[out.count++] = between(from, to, d_from / (d_from - d_to));
    }
  }
}

bool inside_all(const ClipVertex& v) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    if (distance(v, plane) < 0.0f) return false;
  }
  return true;
}

}  // namespace

void ClipTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                  ClippedPolygon& out) {
  out.corners[0] = a;
  out.corners[1] = b;
  out.corners[2] = c;
  out.count = 3;
  if (inside_all(a) && inside_all(b) && inside_all(c)) return;
  ClippedPolygon scratch;
  // Clipping stops once a plane has removed every corner.
  for (int plane = 0; plane < kPlanes && out.count != 0; ++plane) {
    clip_to_plane(out, plane, scratch);
    out.count = scratch.count;
    for (uint32_t i = 0; i < scratch.count; ++i) out.corners[i] = scratch.corners[i];
  }
}

}  // namespace Plat::Gx

/*
 * Turns a draw's vertices into shaded pixels. Rasterizer::Draw transforms each vertex, then splits
 * the primitive into triangles, lines or points. Triangles are clipped by ClipTriangle, projected
 * by to_screen, culled and fanned into TriangleScan. Lines and points become screen quads that
 * fill_quad draws without culling. TriangleScan walks each triangle's bounding box inside the
 * scissor and EFB bounds, tests every pixel centre with edge functions, and passes a
 * perspective-corrected Fragment to FragmentPipeline::Shade; each triangle or quad binds a new
 * pipeline.
 */
#include "platform/gx_raster.h"

#include <algorithm>
#include <cmath>

#include "platform/gx_clip.h"
#include "platform/gx_fragment.h"

namespace Plat::Gx {

namespace {

// Attributes interpolated across a triangle: 8 colour parts, then s, t, q of each coordinate.
constexpr uint32_t kColorParts = 8;
constexpr uint32_t kAttributes = kColorParts + 3 * kMaxTexCoords;

// A corner on screen, in picture coordinates: its attributes divided by w, for
// perspective-correct interpolation.
struct ScreenVertex {
  float x = 0.0f;
  float y = 0.0f;
  float depth = 0.0f;
  float inv_w = 0.0f;
  // Attributes are stored multiplied by 1/w and are multiplied back by the per-pixel w in
  // fragment.
  float attr[kAttributes] = {};
};

ScreenVertex to_screen(const State& state, const ClipVertex& v) {
  ScreenVertex s;
  // A w of zero is replaced by a tiny value to avoid dividing by zero. The corner lands far off
  // screen, and scan clamps it.
  const float w = v.clip[3] != 0.0f ? v.clip[3] : 1e-20f;
  s.inv_w = 1.0f / w;
  const Viewport& vp = state.viewport;
  // x/w from -1 to 1 maps to vp.x to vp.x + width, and y is flipped so +1 lands at vp.y. Example:
  // vp.x 0, width 640 and x/w 0.5 give (1.5) x 0.5 x 640 = 480.
  s.x = vp.x + (v.clip[0] * s.inv_w + 1.0f) * 0.5f * vp.width;
  s.y = vp.y + (1.0f - v.clip[1] * s.inv_w) * 0.5f * vp.height;
  s.depth = vp.near + v.clip[2] * s.inv_w * (vp.far - vp.near);
  const float* colors = &v.color[0][0];
  for (uint32_t i = 0; i < kColorParts; ++i) s.attr[i] = colors[i] * s.inv_w;
  const float* tex = &v.tex[0][0];
  for (uint32_t i = 0; i < 3 * kMaxTexCoords; ++i) s.attr[kColorParts + i] = tex[i] * s.inv_w;
  return s;
}

// A pixel coordinate as an integer in [lo, hi], NaN giving lo: a vertex close to the eye
// plane projects far beyond what an int holds.
int32_t clamped(float v, int32_t lo, int32_t hi) {
  // The compares are negated so a NaN fails both tests and comes out as lo.
  if (!(v > static_cast<float>(lo))) return lo;
  if (!(v < static_cast<float>(hi))) return hi;
  return static_cast<int32_t>(v);
}

// The pixels a draw may touch, in picture coordinates: the scissor box, and the EFB moved by
// the scissor offset.
struct Bounds {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
  int32_t offset_x = 0;
  int32_t offset_y = 0;
};

Bounds bounds_of(const State& state) {
  Bounds b;
  b.offset_x = state.scissor_offset[0];
  b.offset_y = state.scissor_offset[1];
  const Rect& s = state.scissor;
  // The scissor is cut to the EFB area shifted by the offset. Example: offset x 100 and scissor x
  // 50 give left 100, since picture columns below 100 have no EFB pixel.
  b.left = std::max<int32_t>(static_cast<int32_t>(s.x), b.offset_x);
  b.top = std::max<int32_t>(static_cast<int32_t>(s.y), b.offset_y);
  b.right = std::min<int32_t>(static_cast<int32_t>(s.x + s.width), b.offset_x + static_cast<int32_t>(kEfbWidth));
  b.bottom = std::min<int32_t>(static_cast<int32_t>(s.y + s.height), b.offset_y + static_cast<int32_t>(kEfbHeight));
  return b;
}

float eye_depth(const State& state, const ScreenVertex& corner_interp, float inv_w) {
  // For perspective, 1 / inv_w is w, the view depth. Otherwise the depth maps linearly between the
  // fog's near and far.
  if (state.projection_type == ProjectionType::Perspective) return 1.0f / inv_w;
  return state.fog.near + corner_interp.depth * (state.fog.far - state.fog.near);
}

// Edge function of a -> b at p; positive inside a clockwise (on screen) triangle.
double edge(const ScreenVertex& a, const ScreenVertex& b, double px, double py) {
  // Example: a (0, 0), b (4, 0) and p (1, 2) give 4 x 2 - 0 = 8; a point below a rightward edge is
  // positive.
  return (double{b.x} - a.x) * (py - a.y) - (double{b.y} - a.y) * (px - a.x);
}

// Pixels on an edge belong to the triangle only on its top or left edges.
bool owns_edge(const ScreenVertex& a, const ScreenVertex& b) {
  const float dy = b.y - a.y;
  // A shared edge runs in opposite directions in its two triangles, so a pixel centre lying
  // exactly on it goes to only one of them.
  return dy < 0.0f || (dy == 0.0f && b.x > a.x);
}

class TriangleScan {
 public:
  TriangleScan(const State& state, FragmentPipeline& pipeline, const Bounds& bounds)
      : state_(state), pipeline_(pipeline), bounds_(bounds) {}

  void Draw(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    const double area = edge(a, b, c.x, c.y);
    // A zero area (degenerate) or a non-finite one (from huge coordinates) draws nothing.
    if (area == 0.0 || !std::isfinite(area)) return;
    v_[0] = &a;
    // Swapping b and c when the area is negative makes all three edge values positive inside,
    // whatever the winding; culling was decided before this.
    v_[1] = area > 0.0 ? &b : &c;
    v_[2] = area > 0.0 ? &c : &b;
    area_ = std::abs(area);
    scan();
  }

 private:
  void scan() {
    const float min_x = std::min({v_[0]->x, v_[1]->x, v_[2]->x});
    const float max_x = std::max({v_[0]->x, v_[1]->x, v_[2]->x});
    const float min_y = std::min({v_[0]->y, v_[1]->y, v_[2]->y});
    const float max_y = std::max({v_[0]->y, v_[1]->y, v_[2]->y});
    const int32_t left = clamped(std::floor(min_x), bounds_.left, bounds_.right);
    // The +1 after ceil keeps right exclusive yet includes the last column: max_x 10.3 gives 11,
    // then 12. The lower clamp of left - 1 makes a box lying left of the bounds give right equal
    // to left, so the loop is empty.
    const int32_t right = std::min(bounds_.right, clamped(std::ceil(max_x), bounds_.left - 1, bounds_.right) + 1);
    const int32_t top = clamped(std::floor(min_y), bounds_.top, bounds_.bottom);
    const int32_t bottom = std::min(bounds_.bottom, clamped(std::ceil(max_y), bounds_.top - 1, bounds_.bottom) + 1);
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) visit(x, y);
    }
  }

  bool covers(double e, int edge_index) const {
    if (e > 0.0) return true;
    if (e < 0.0) return false;
    // Edge i runs from v_[i] to v_[i + 1], so e0, taken on v_[1] to v_[2], is edge 1.
    return owns_edge(*v_[edge_index], *v_[(edge_index + 1) % 3]);
  }

  void visit(int32_t x, int32_t y) {
    const double px = x + 0.5;
    const double py = y + 0.5;
    // Each edge value divided by the area is the weight of the opposite corner, and the three
    // weights sum to 1.
    const double e0 = edge(*v_[1], *v_[2], px, py);  // weight of corner 0
    const double e1 = edge(*v_[2], *v_[0], px, py);
    const double e2 = edge(*v_[0], *v_[1], px, py);
    if (!covers(e0, 1) || !covers(e1, 2) || !covers(e2, 0)) return;
    const float l[3] = {static_cast<float>(e0 / area_), static_cast<float>(e1 / area_),
                        static_cast<float>(e2 / area_)};
    // Shade takes EFB coordinates. Bounds never start below the offset, so these differences are
    // not negative.
    pipeline_.Shade(static_cast<uint32_t>(x - bounds_.offset_x),
                    static_cast<uint32_t>(y - bounds_.offset_y), fragment(l));
  }

  Fragment fragment(const float l[3]) const {
    ScreenVertex at;
    // Depth was already divided by w in to_screen, so it interpolates linearly.
    at.depth = l[0] * v_[0]->depth + l[1] * v_[1]->depth + l[2] * v_[2]->depth;
    const float inv_w = l[0] * v_[0]->inv_w + l[1] * v_[1]->inv_w + l[2] * v_[2]->inv_w;
    // Multiplying the interpolated attr/w by w gives the perspective-correct value. A zero inv_w
    // gives w 0, which zeroes the colours.
    const float w = inv_w != 0.0f ? 1.0f / inv_w : 0.0f;
    Fragment f;
    f.depth = at.depth;
    f.eye_depth = eye_depth(state_, at, inv_w);
    float* colors = &f.color[0][0];
    for (uint32_t i = 0; i < kColorParts; ++i) colors[i] = interpolate(i, l) * w;
    // Only coordinates below num_tex_gens are filled, and the rest stay 0. Dividing s/w and t/w by
    // q/w gives s/q and t/q, so w cancels.
    for (uint32_t coord = 0; coord < state_.num_tex_gens && coord < kMaxTexCoords; ++coord) {
      const uint32_t base = kColorParts + 3 * coord;
      const float q = interpolate(base + 2, l);
      const float scale = q != 0.0f ? 1.0f / q : 0.0f;
      f.tex[coord][0] = interpolate(base, l) * scale;
      f.tex[coord][1] = interpolate(base + 1, l) * scale;
    }
    return f;
  }

  float interpolate(uint32_t attr, const float l[3]) const {
    return l[0] * v_[0]->attr[attr] + l[1] * v_[1]->attr[attr] + l[2] * v_[2]->attr[attr];
  }

  const State& state_;
  FragmentPipeline& pipeline_;
  const Bounds& bounds_;
  const ScreenVertex* v_[3] = {};
  double area_ = 1.0;
};

bool culled(CullMode mode, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
  const double area = edge(a, b, c.x, c.y);
  // front means a positive, clockwise-on-screen area. Front culls those and Back culls the others.
  const bool front = area > 0.0;
  switch (mode) {
    case CullMode::None: return false;
    case CullMode::Front: return front;
    case CullMode::Back: return !front;
    case CullMode::All: return true;
  }
  // An unknown mode culls nothing.
  return false;
}

// Lines and points are not clipped: one end at or behind the eye plane drops the whole primitive.
bool visible(const ClipVertex& v) { return v.clip[3] > 0.0f; }

void fill_quad(const State& state, Efb& efb, const ScreenVertex (&corners)[4]) {
  FragmentPipeline pipeline;
  pipeline.Bind(state, efb);
  const Bounds bounds = bounds_of(state);
  TriangleScan scan(state, pipeline, bounds);
  // The two triangles share the diagonal 0-2, and owns_edge gives each pixel on it to only one of
  // them.
  scan.Draw(corners[0], corners[1], corners[2]);
  scan.Draw(corners[0], corners[2], corners[3]);
}

}  // namespace

void Rasterizer::Draw(const State& state, Primitive primitive, const std::vector<Vertex>& vertices) {
  // The pixel format is set before any pixel of the draw is written.
  efb_.SetFormat(state.pixel_format);
  transformed_.resize(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) TransformVertex(state, vertices[i], transformed_[i]);
  const std::vector<ClipVertex>& v = transformed_;
  const size_t n = v.size();
  switch (primitive) {
    case Primitive::Quads:
      // Vertices left over past a whole quad or triangle are ignored.
      for (size_t i = 0; i + 3 < n; i += 4) {
        draw_triangle(state, v[i], v[i + 1], v[i + 2], true);
        draw_triangle(state, v[i], v[i + 2], v[i + 3], true);
      }
      break;
    case Primitive::Triangles:
      for (size_t i = 0; i + 2 < n; i += 3) draw_triangle(state, v[i], v[i + 1], v[i + 2], true);
      break;
    case Primitive::TriangleStrip:
      for (size_t i = 0; i + 2 < n; ++i) {
        // Odd triangles swap their first two vertices to keep the winding: five vertices give
        // (0,1,2), (2,1,3), (2,3,4).
        if (i % 2 == 0) {
          draw_triangle(state, v[i], v[i + 1], v[i + 2], true);
        } else {
          draw_triangle(state, v[i + 1], v[i], v[i + 2], true);
        }
      }
      break;
    case Primitive::TriangleFan:
      // Five vertices give (0,1,2), (0,2,3), (0,3,4).
      for (size_t i = 1; i + 1 < n; ++i) draw_triangle(state, v[0], v[i], v[i + 1], true);
      break;
    case Primitive::Lines:
      for (size_t i = 0; i + 1 < n; i += 2) draw_line(state, v[i], v[i + 1]);
      break;
    case Primitive::LineStrip:
      // Four vertices give the lines (0,1), (1,2), (2,3); Lines would give only (0,1) and (2,3).
      for (size_t i = 0; i + 1 < n; ++i) draw_line(state, v[i], v[i + 1]);
      break;
    case Primitive::Points:
      for (size_t i = 0; i < n; ++i) draw_point(state, v[i]);
      break;
  }
}

void Rasterizer::draw_triangle(const State& state, const ClipVertex& a, const ClipVertex& b,
                               const ClipVertex& c, bool cull) {
  ClippedPolygon polygon;
  ClipTriangle(a, b, c, polygon);
  // Fewer than three corners means the triangle was clipped away entirely.
  if (polygon.count < 3) return;
  ScreenVertex screen[kMaxClippedCorners];
  for (uint32_t i = 0; i < polygon.count; ++i) screen[i] = to_screen(state, polygon.corners[i]);
  // Culling is decided once, on the first three corners, so the whole fan shares the decision.
  if (cull && culled(state.cull_mode, screen[0], screen[1], screen[2])) return;
  FragmentPipeline pipeline;
  pipeline.Bind(state, efb_);
  const Bounds bounds = bounds_of(state);
  TriangleScan scan(state, pipeline, bounds);
  // Fans the clipped polygon from corner 0: five corners give (0,1,2), (0,2,3), (0,3,4).
  for (uint32_t i = 1; i + 1 < polygon.count; ++i) scan.Draw(screen[0], screen[i], screen[i + 1]);
}

// A line is the quad one pixel wide around it, drawn from both sides.
void Rasterizer::draw_line(const State& state, const ClipVertex& a, const ClipVertex& b) {
  if (!visible(a) || !visible(b)) return;
  const ScreenVertex sa = to_screen(state, a);
  const ScreenVertex sb = to_screen(state, b);
  const float dx = sb.x - sa.x;
  const float dy = sb.y - sa.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A zero-length line draws nothing.
  if (length == 0.0f) return;
  // This is half a pixel along the normal: dx 10 and dy 0 give (0, 0.5), so the corners sit at y ±
  // 0.5, one pixel wide.
  const float nx = -dy / length * 0.5f;
  const float ny = dx / length * 0.5f;
  ScreenVertex corners[4] = {sa, sb, sb, sa};
  const float side[4] = {1.0f, 1.0f, -1.0f, -1.0f};
  for (int i = 0; i < 4; ++i) {
    corners[i].x += nx * side[i];
    corners[i].y += ny * side[i];
  }
  fill_quad(state, efb_, corners);
}

void Rasterizer::draw_point(const State& state, const ClipVertex& a) {
  if (!visible(a)) return;
  const ScreenVertex s = to_screen(state, a);
  ScreenVertex corners[4] = {s, s, s, s};
  // The corners run clockwise on screen from the top-left, making a one-pixel square centred on
  // the point.
  const float dx[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
  const float dy[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
  for (int i = 0; i < 4; ++i) {
    corners[i].x += dx[i];
    corners[i].y += dy[i];
  }
  fill_quad(state, efb_, corners);
}

}  // namespace Plat::Gx

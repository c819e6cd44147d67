/*
 * Configures the graphics library for test drawing, then sends vertices in the one format that
 * configuration declares. The constructor must run before any drawing: it points the library at a
 * 64 KiB FIFO the canvas owns, sets the projection, viewport and scissor, and declares vertex
 * format 0. Draw writes each vertex as position, colour, then texture coordinate, which is the
 * declared order. Quad and BackQuad supply four corners in opposite windings. TextureStage swaps
 * the pass-through TEV stage for a textured one, and At reads a pixel back from the frame buffer.
 */
#include "tests/support/gx_canvas.h"

#include "platform/gx_raster.h"
#include "platform/mtx.h"

namespace Support {

namespace Gx = Plat::Gx;

// The library writes into fifo_, so the canvas must outlive everything drawn through it.
GxCanvas::GxCanvas() : fifo_(1 << 16) {
  Gx::Init(fifo_.data(), static_cast<uint32_t>(fifo_.size()));
  Plat::Mtx::Matrix44 projection;
  // Spans the same 640 x 448 as the viewport and scissor below, so one unit of x or y is one
  // pixel.
  Plat::Mtx::Ortho(projection, 0.0f, 448.0f, 0.0f, 640.0f, 0.0f, 1.0f);
  Gx::SetProjection(projection, Gx::ProjectionType::Orthographic);
  Gx::SetViewport(0.0f, 0.0f, 640.0f, 448.0f, 0.0f, 1.0f);
  Gx::SetScissor(0, 0, 640, 448);
  Gx::ClearVtxDesc();
  Gx::SetVtxDesc(Gx::Attr::Position, Gx::AttrType::Direct);
  Gx::SetVtxDesc(Gx::Attr::Color0, Gx::AttrType::Direct);
  Gx::SetVtxDesc(Gx::Attr::Tex0, Gx::AttrType::Direct);
  // Attribute formats must follow the order in which Draw writes them: position, colour, texture
  // coordinate.
  Gx::SetVtxAttrFmt(0, Gx::Attr::Position, Gx::CompCount::Three, Gx::CompType::F32, 0);
  Gx::SetVtxAttrFmt(0, Gx::Attr::Color0, Gx::CompCount::Four, Gx::CompType::Rgba8, 0);
  Gx::SetVtxAttrFmt(0, Gx::Attr::Tex0, Gx::CompCount::Two, Gx::CompType::F32, 0);
  Gx::SetNumChans(1);
  // Lighting is off and the material colour comes from the vertex, so drawn colours equal the
  // vertex colours.
  Gx::SetChanCtrl(Gx::Channel::Color0A0, false, Gx::ColorSrc::Register, Gx::ColorSrc::Vertex, 0,
                  Gx::DiffuseFn::None, Gx::AttnFn::None);
  Gx::SetNumTexGens(0);
  Gx::SetNumTevStages(1);
  Gx::SetTevOrder(0, Gx::kTexCoordNull, Gx::kTexMapNull, Gx::RasColor::Color0A0);
  Gx::SetTevOp(0, Gx::TevMode::PassColor);
  Gx::SetCullMode(Gx::CullMode::None);
  Gx::SetZMode(false, Gx::Compare::Always, false);
  Gx::SetBlendMode(Gx::BlendMode::None, Gx::BlendFactor::One, Gx::BlendFactor::Zero,
                   Gx::LogicOp::Copy);
}

void GxCanvas::Draw(Gx::Primitive primitive, const std::vector<CanvasVertex>& vertices) {
  // Begin takes a 16-bit count, so one call covers at most 65535 vertices.
  Gx::Begin(primitive, 0, static_cast<uint16_t>(vertices.size()));
  for (const CanvasVertex& v : vertices) {
    Gx::Position3f32(v.x, v.y, -v.z);  // the projection takes view z 0..-1 to depth 0..1
    Gx::Color4u8(v.color.r, v.color.g, v.color.b, v.color.a);
    Gx::TexCoord2f32(v.s, v.t);
  }
  Gx::End();
}

void GxCanvas::Quad(float left, float top, float right, float bottom, float z, Gx::Color color) {
  // Corners run top-left, top-right, bottom-right, bottom-left. For example, Quad(10, 20, 30, 40,
  // ...) sends (10,20), (30,20), (30,40) and (10,40).
  Draw(Gx::Primitive::Quads, {{left, top, z, color, 0.0f, 0.0f},
                              {right, top, z, color, 1.0f, 0.0f},
                              {right, bottom, z, color, 1.0f, 1.0f},
                              {left, bottom, z, color, 0.0f, 1.0f}});
}

void GxCanvas::BackQuad(float left, float top, float right, float bottom, float z,
                        Gx::Color color) {
  // The same corners are visited in the reverse cycle, and each corner keeps its own texture
  // coordinate.
  Draw(Gx::Primitive::Quads, {{left, top, z, color, 0.0f, 0.0f},
                              {left, bottom, z, color, 0.0f, 1.0f},
                              {right, bottom, z, color, 1.0f, 1.0f},
                              {right, top, z, color, 1.0f, 0.0f}});
}

void GxCanvas::TextureStage() {
  Gx::SetNumTexGens(1);
  // Set 0 passes through the identity matrix, so the s and t that Draw sends sample the texture
  // unchanged.
  Gx::SetTexCoordGen(0, Gx::TexGenType::Mtx2x4, Gx::TexGenSrc::Tex0, Gx::kIdentityTexMtx);
  Gx::SetTevOrder(0, 0, 0, Gx::RasColor::Color0A0);
  Gx::SetTevOp(0, Gx::TevMode::Modulate);
}

Gx::Color GxCanvas::At(uint32_t x, uint32_t y) { return Plat::Test::GetEfbColor(x, y); }

}  // namespace Support

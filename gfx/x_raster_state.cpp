// The console back end's per-draw state: transforms, viewport and projection, the ambient
// and specular lights, fog, culling, alpha test, Z, and the debug-line pass.

#include "core/convert.h"
#include "gfx/camera.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_render_states.h"
#include "platform/mtx.h"

namespace Gfx {

// World and view are kept here as well as in the base class because the loaded model-view is their
// product; mesh drawing reads them for skinning palettes and reads the previous-mesh flags, tint,
// ambient colour and texture-matrix flag it leaves here.
RenderStates g_RenderStates;

namespace {

// Wide screen multiplies the aspect ratio by 4/3: a 640 by 480 viewport gives 1.333, stretched to
// 1.778.
constexpr float kWideScreenStretch = 4.0f / 3.0f;
// The specular light lives in hardware light slot 7, loaded with the mask 1 << 7, 0x80.
constexpr uint32_t kSpecularLight = 7;
// Debug lines use vertex format 0, the one meshes use; both set the format's attributes each time
// they draw.
constexpr uint8_t kDebugLineFormat = 0;

// The channel of an RGBA word, 0 to 1.
float tint_channel(uint32_t tint, int shift) { return static_cast<float>((tint >> shift) & 0xFF) / 255.0f; }

}  // namespace

// Each channel from 0 to 1 is scaled to 255 and converted by Convert::ToU8.
Plat::Gx::Color WiiManager3D::bytes_of(const Color& color) {
  return {Convert::ToU8(color.r * 255.0f), Convert::ToU8(color.g * 255.0f), Convert::ToU8(color.b * 255.0f),
          Convert::ToU8(color.a * 255.0f)};
}

bool WiiManager3D::SetMatrix(MatrixType type, const Math::Matrix& matrix, bool force) {
  // When the base class declines the matrix, nothing goes to the hardware and false is returned.
  if (!Manager3D::SetMatrix(type, matrix, force)) return false;
  switch (type) {
    case MatrixType::World:
      g_RenderStates.world = matrix;
      // Changing either world or view reloads their product, so both are kept current here.
      load_model_view();
      break;
    case MatrixType::View:
      g_RenderStates.view = matrix;
      load_model_view();
      break;
    case MatrixType::Projection: {
      Plat::Mtx::Matrix44 projection;
      for (int row = 0; row < 4; ++row) {
        // The projection is copied element by element into the platform's 4 by 4 type.
        for (int column = 0; column < 4; ++column) projection[row][column] = matrix[row][column];
      }
      Plat::Gx::SetProjection(projection, Plat::Gx::ProjectionType::Perspective);
      break;
    }
  }
  return true;
}

// Model-view is world times view; its inverse transpose serves normals, both go to slot kPnMtx0
// and that slot is made current. Skinned meshes load their palette into the slots from kPnMtx0 up,
// which is why the next unskinned mesh sends world and view again.
void WiiManager3D::load_model_view() {
  const Math::Matrix model_view = g_RenderStates.world * g_RenderStates.view;
  Plat::Mtx::Matrix34 position;
  ToColumnMatrix(model_view, position);
  Plat::Mtx::Matrix34 normal;
  Plat::Mtx::Copy(position, normal);
  Plat::Mtx::InvXpose(position, normal);
  Plat::Gx::LoadPosMtxImm(position, Plat::Gx::kPnMtx0);
  Plat::Gx::LoadNrmMtxImm(normal, Plat::Gx::kPnMtx0);
  Plat::Gx::SetCurrentMtx(Plat::Gx::kPnMtx0);
}

// The camera's matrix is one object kept here, so it is always sent again.
void WiiManager3D::UseCamera(Camera* camera) {
  if (camera == nullptr) return;
  g_RenderStates.camera = camera->GetRenderMatrix();
  SetMatrix(MatrixType::View, g_RenderStates.camera, true);
  Manager3D::UseCamera(camera);
}

void WiiManager3D::SetProjection(float fov, float width, float height, float near_clip, float far_clip) {
  float aspect = width / height;
  if (widescreen_) aspect *= kWideScreenStretch;
  Plat::Mtx::Matrix44 perspective;
  Plat::Mtx::Perspective(perspective, fov, aspect, near_clip, far_clip);
  Math::Matrix projection;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) projection[row][column] = perspective[row][column];
  }
  // Forced, so the projection is sent even when the base class holds the same matrix.
  SetMatrix(MatrixType::Projection, projection, true);
  // The near and far planes are stored for EnableFog, which places the fog range between them.
  set_projection_depths(near_clip, far_clip);
}

void WiiManager3D::UseViewportImmediate(Viewport* viewport) {
  const auto width = static_cast<float>(viewport->width);
  const auto height = static_cast<float>(viewport->height);
  Plat::Gx::SetViewport(static_cast<float>(viewport->x), static_cast<float>(viewport->y), width, height, 0.0f, 1.0f);
  Plat::Gx::SetScissor(viewport->x, viewport->y, viewport->width, viewport->height);
  // The aspect ratio gets the same 4/3 stretch as the projection in wide screen.
  SetAspectRatio(widescreen_ ? width / height * kWideScreenStretch : width / height);
}

// Bright ambient sums saturate at white instead of wrapping round to dark.
void WiiManager3D::UpdateAmbientLight() {
  const Color& scene = GetSceneAmbientColor();
  const Color& mesh = GetMeshAmbientColor();
  const uint32_t tint = GetCurrentTint();
  // Each channel is (scene + mesh) x tint channel x 255; the tint holds red in its top byte. Scene
  // red 0.6, mesh red 0.3 and tint red 0x80 give 255 x 0.9 x 0.502, about 115. Alpha is always
  // 255.
  const auto channel = [tint](float a, float b, int shift) {
    return Convert::ToU8(255.0f * (a + b) * tint_channel(tint, shift));
  };
  ambient_color_ = {channel(scene.r, mesh.r, 24), channel(scene.g, mesh.g, 16), channel(scene.b, mesh.b, 8), 255};
  // The sum is kept in the shared state so restore_after_draw can put it back after a tint or an
  // intensity map.
  g_RenderStates.ambient_color = ambient_color_;
  Plat::Gx::SetChanAmbColor(Plat::Gx::Channel::Color0A0, ambient_color_);
}

void WiiManager3D::SetSpecularLight(Plat::Gx::Color color, const float vector[4]) {
  // Only stored here; the hardware sees it on the next UpdateSpecularLight.
  specular_color_ = color;
  for (int i = 0; i < 4; ++i) specular_vector_[i] = vector[i];
}

void WiiManager3D::UpdateSpecularLight() {
  Plat::Gx::LightObj& light = lights_[kSpecularLight];
  Plat::Gx::InitLightColor(light, specular_color_);
  Plat::Gx::InitSpecularDir(light, specular_vector_[0], specular_vector_[1], specular_vector_[2]);
  Plat::Gx::LoadLightObjImm(light, 1u << kSpecularLight);
}

void WiiManager3D::SetBackgroundColor(const Color& color) {
  Manager3D::SetBackgroundColor(color);
  // The copy clear takes the background colour and the depth 0xFFFFFF, the largest 24-bit value;
  // fog takes the same colour.
  Plat::Gx::SetCopyClear(bytes_of(color), 0xFFFFFF);
  Plat::Gx::SetFogColor(bytes_of(color));
}

void WiiManager3D::EnableFog(bool on, bool remember) {
  Manager3D::EnableFog(on, remember);
  if (!on) {
    Plat::Gx::SetFog(Plat::Gx::FogType::None, 0.0f, 0.0f, 0.0f, 0.0f, bytes_of(GetBackgroundColor()));
    return;
  }
  // The base class may still report fog off after an on request; then nothing is programmed.
  if (!IsFogEnabled()) return;
  const float near_clip = GetProjectionNear();
  const float far_clip = GetProjectionFar();
  const float span = far_clip - near_clip;
  Plat::Gx::Color color = bytes_of(GetBackgroundColor());
  color.a = 255;
  // Start and end are fractions of the near-to-far span: near 1, far 101, start 0.25 and end 0.75
  // put fog from 26 to 76. Fog colour alpha is forced to 255.
  Plat::Gx::SetFog(Plat::Gx::FogType::PerspectiveLinear, near_clip + GetFogStart() * span,
                   near_clip + GetFogEnd() * span, near_clip, far_clip, color);
}

void WiiManager3D::SetFogDepths(float start, float end) {
  Manager3D::SetFogDepths(start, end);
  // Re-applying with the current on state and the new depths reprograms the fog range.
  EnableFog(IsFogEnabled(), true);
}

void WiiManager3D::SetCullMode(CullMode mode) {
  const Plat::Gx::CullMode cull = mode == CullMode::None    ? Plat::Gx::CullMode::None
                                  : mode == CullMode::Front ? Plat::Gx::CullMode::Front
                                                            : Plat::Gx::CullMode::Back;
  // The mode is sent and flushed only when it differs from the hardware's current mode.
  if (Plat::Gx::GetCullMode() == cull) return;
  Plat::Gx::SetCullMode(cull);
  Plat::Gx::Flush();
}

void WiiManager3D::SetAlphaCutoff(int cutoff) {
  // A pixel passes when its alpha is at least the low 8 bits of the cutoff (300 gives 44); the
  // second test is Always, so the AND depends on the first alone.
  Plat::Gx::SetAlphaCompare(Plat::Gx::Compare::GreaterEqual, static_cast<uint8_t>(cutoff & 0xFF),
                            Plat::Gx::AlphaOp::And, Plat::Gx::Compare::Always, 0);
}

void WiiManager3D::EnableZWrite(bool on) {
  // Test and write are stored separately because each hardware call sets both together.
  z_write_ = on;
  Plat::Gx::SetZMode(z_test_, Plat::Gx::Compare::LessEqual, z_write_);
}

void WiiManager3D::EnableZTest(bool on) {
  z_test_ = on;
  Plat::Gx::SetZMode(z_test_, Plat::Gx::Compare::LessEqual, z_write_);
}

// The clear of a texture copy resets the depth of the whole buffer.
void WiiManager3D::ClearZBuffer() {
  // Colour writes are off during the copy so only depth is cleared, and are turned back on after
  // it.
  Plat::Gx::SetColorUpdate(false);
  Plat::Gx::SetTexCopySrc(0, 0, static_cast<uint16_t>(GetBufferWidth()), static_cast<uint16_t>(GetBufferHeight()));
  Plat::Gx::SetTexCopyDst(1, 1, Plat::Gx::TexFormat::Z8, false);
  Plat::Gx::CopyTex(zclear_, true);
  Plat::Gx::SetColorUpdate(true);
}

void WiiManager3D::render_lines() {
  const DebugLineQueue& lines = GetDebugLines();
  Camera* camera = GetCurrentCamera();
  // No lines or no camera means nothing is drawn and no state is touched.
  if (lines.GetCount() == 0 || camera == nullptr) return;
  // Using the camera again sends its view matrix before the lines are drawn.
  UseCamera(camera);
  // One colour channel and one stage that passes the rasterised colour, with no texture: the
  // vertex colour reaches the screen, with the ambient register set to white.
  Plat::Gx::SetNumChans(1);
  Plat::Gx::SetNumTexGens(0);
  Plat::Gx::SetNumTevStages(1);
  Plat::Gx::SetTevOrder(0, Plat::Gx::kTexCoordNull, Plat::Gx::kTexMapNull, Plat::Gx::RasColor::Color0A0);
  Plat::Gx::SetTevOp(0, Plat::Gx::TevMode::PassColor);
  Plat::Gx::SetChanCtrl(Plat::Gx::Channel::Color0A0, false, Plat::Gx::ColorSrc::Register, Plat::Gx::ColorSrc::Vertex,
                        0, Plat::Gx::DiffuseFn::None, Plat::Gx::AttnFn::None);
  ambient_color_ = {255, 255, 255, 255};
  g_RenderStates.ambient_color = ambient_color_;
  Plat::Gx::SetChanAmbColor(Plat::Gx::Channel::Color0A0, ambient_color_);
  Plat::Gx::ClearVtxDesc();
  Plat::Gx::SetVtxDesc(Plat::Gx::Attr::Position, Plat::Gx::AttrType::Direct);
  Plat::Gx::SetVtxDesc(Plat::Gx::Attr::Color0, Plat::Gx::AttrType::Direct);
  Plat::Gx::SetVtxAttrFmt(kDebugLineFormat, Plat::Gx::Attr::Position, Plat::Gx::CompCount::Three,
                          Plat::Gx::CompType::F32, 0);
  Plat::Gx::SetVtxAttrFmt(kDebugLineFormat, Plat::Gx::Attr::Color0, Plat::Gx::CompCount::Four,
                          Plat::Gx::CompType::Rgba8, 0);
  // Two vertices for each line; the count is cast to 16 bits.
  Plat::Gx::Begin(Plat::Gx::Primitive::Lines, kDebugLineFormat, static_cast<uint16_t>(2 * lines.GetCount()));
  for (int i = 0; i < lines.GetCount(); ++i) {
    const ColorLine& line = lines.GetLine(i);
    const Plat::Gx::Color color = bytes_of(line.GetColor());
    // Each endpoint sends position then colour, the order the description above declares.
    for (const Math::Vector* point : {&line.start, &line.end}) {
      Plat::Gx::Position3f32(point->x, point->y, point->z);
      Plat::Gx::Color4u8(color.r, color.g, color.b, color.a);
    }
  }
  Plat::Gx::End();
}

}  // namespace Gfx

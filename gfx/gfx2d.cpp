/*
 * Draws the 2D layer through the console graphics pipeline. Each rectangle sets the projection,
 * lighting channel and texture stage, then emits one quad. AddTextEntry fills a fixed table during
 * the frame, and the render task run by the 3D manager walks it in render_text_entries between
 * PreRender2D and PostRender2D, drawing each entry with the font named by its checksum. Image
 * lookups go through hooks set from outside, which return null or do nothing while unset.
 */
#include "gfx/gfx2d.h"

#include <cstring>

#include "core/convert.h"
#include "gfx/font.h"
#include "gfx/gfx3d.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_image.h"
#include "gfx/x_render_states.h"
#include "platform/mtx.h"

namespace Gfx {

Manager2D* g_Manager2D = nullptr;

namespace {

using namespace Plat::Gx;

constexpr uint32_t kRectMatrix = 1;
constexpr uint8_t kVtxFormat = 0;
constexpr float kFarPlane = -1000.0f;

// Left, top, right, bottom texture coordinates of one rectangle, and its wrap modes.
struct TexRect {
  float uv[4];
  TexWrap wrap_s;
  TexWrap wrap_t;
};

// With stretch the image spans the rectangle and repeats only on a mirrored (negative)
// scale; without it one texel covers one pixel, clamping only an exact 0..1 span.
TexRect texture_rect(const Image& image, const Math::Vector& size, bool stretch, const Math::Vector& offset,
                     const Math::Vector& scale) {
  const float width = static_cast<float>(image.GetWidth());
  const float height = static_cast<float>(image.GetHeight());
  TexRect rect{};
  rect.uv[0] = offset.x / width;
  rect.uv[1] = offset.y / height;
  if (stretch) {
    // With stretch, the right and bottom edges sit at 1 whatever the size, so the rectangle shows
    // the image from the offset to its far edge.
    rect.uv[2] = 1.0f;
    rect.uv[3] = 1.0f;
    rect.wrap_s = scale.x < 0.0f ? TexWrap::Repeat : TexWrap::Clamp;
    rect.wrap_t = scale.y < 0.0f ? TexWrap::Repeat : TexWrap::Clamp;
  } else {
    // Example: a 64 x 32 image with offset (16, 8), size 32 x 16 and no stretch gives uv 0.25,
    // 0.25, 0.75, 0.75 and repeats on both axes. Offset 0 with size 64 x 32 gives exactly 0..1 and
    // clamps.
    rect.uv[2] = (offset.x + size.x) / width;
    rect.uv[3] = (offset.y + size.y) / height;
    rect.wrap_s = rect.uv[0] == 0.0f && rect.uv[2] == 1.0f ? TexWrap::Clamp : TexWrap::Repeat;
    rect.wrap_t = rect.uv[1] == 0.0f && rect.uv[3] == 1.0f ? TexWrap::Clamp : TexWrap::Repeat;
  }
  // The scale multiplies every coordinate, the offset included: scale 2 turns 0.25..0.75 into
  // 0.5..1.5.
  rect.uv[0] *= scale.x;
  rect.uv[2] *= scale.x;
  rect.uv[1] *= scale.y;
  rect.uv[3] *= scale.y;
  return rect;
}

}  // namespace

Plat::Gx::Color ColorBytes(const Color& color) {
  return {Convert::ToU8(color.r * 255.0f), Convert::ToU8(color.g * 255.0f), Convert::ToU8(color.b * 255.0f),
          Convert::ToU8(color.a * 255.0f)};
}

void UseScreenSpace(uint32_t matrix_slot) {
  Plat::Mtx::Matrix44 projection;
  Plat::Mtx::Ortho(projection, 0.0f, static_cast<float>(g_Manager3D->GetBufferHeight()), 0.0f,
                   static_cast<float>(g_Manager3D->GetBufferWidth()), 0.0f, kFarPlane);
  SetProjection(projection, ProjectionType::Orthographic);
  Plat::Mtx::Matrix34 identity;
  Plat::Mtx::Identity(identity);
  LoadPosMtxImm(identity, matrix_slot);
  SetCurrentMtx(matrix_slot);
}

Manager2D::Manager2D() : render_task_(&s_render_task_code, *this, kRenderTaskPriority) {}

void Manager2D::Setup() {
  g_Manager2D = new Manager2D;
  // If there is no 3D manager at this point, the task is never added and queued text is never
  // drawn.
  if (g_Manager2D != nullptr && g_Manager3D != nullptr) g_Manager3D->AddRenderTask(g_Manager2D->render_task_);
}

void Manager2D::Shutdown() {
  delete g_Manager2D;
  g_Manager2D = nullptr;
}

Image* Manager2D::GetImage(char* name) const {
  if (image_loader_ == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  return image_loader_(name);
}

Image* Manager2D::GetImageByChecksum(checksum32 name) const {
  return image_loader_by_checksum_ != nullptr ? image_loader_by_checksum_(name) : nullptr;
}

void Manager2D::AddImage(Image* image) const {
  if (image_adder_ != nullptr) image_adder_(image);
}

WiiImage* Manager2D::CreateImage() { return new WiiImage; }

void Manager2D::AddTextEntry(const char* text, int x, int y, const Color& color, checksum32 font) {
  if (entry_count_ >= kMaxTextEntries) return;
  TextEntry& entry = entries_[entry_count_++];
  entry.text = text;
  entry.x = x;
  entry.y = y;
  entry.color = color;
  entry.font = font;
}

void Manager2D::s_render_task_code(Task& task) { task.GetData().render_text_entries(); }

void Manager2D::render_text_entries() {
  // Entries are not cleared here, so they are drawn again on every pass until ClearTextEntries.
  if (entry_count_ == 0) return;
  PreRender2D();
  Font::Font* font = nullptr;
  checksum32 font_name = 0;
  // looked_up forces the first lookup even when the first entry's font checksum equals the
  // starting font_name of 0.
  bool looked_up = false;
  for (int i = 0; i < entry_count_; ++i) {
    const TextEntry& entry = entries_[i];
    // A lookup happens only when the font differs from the previous entry's: fonts A, A, B, A take
    // three.
    if (!looked_up || entry.font != font_name) {
      font = Font::g_Manager != nullptr ? Font::g_Manager->GetFont(entry.font) : nullptr;
      font_name = entry.font;
      looked_up = true;
    }
    // An entry whose font is not loaded is skipped, and so is every entry when there is no font
    // manager.
    if (font == nullptr) continue;
    font->DrawString(entry.text.GetText(), entry.x, entry.y, g_White, entry.color, Math::Vector(1.0f, 1.0f, 1.0f, 1.0f),
                     false);
  }
  PostRender2D();
}

void Manager2D::PreRender2D() {
  g_Manager3D->EnableZTest(false);
  g_Manager3D->EnableZWrite(false);
  SetBlendMode(BlendMode::Blend, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, LogicOp::Copy);
  g_Manager3D->SetAlphaCutoff(1);
  Plat::Mtx::Matrix34 identity;
  Plat::Mtx::Identity(identity);
  LoadPosMtxImm(identity, kRectMatrix);
  SetCurrentMtx(kRectMatrix);
}

void Manager2D::PostRender2D() {
  g_Manager3D->SetAlphaCutoff(0);
  g_Manager3D->EnableZTest(true);
  g_Manager3D->EnableZWrite(true);
  // The last material is forgotten because blend, Z and stage state were changed after it was
  // applied.
  g_RenderStates.last_material = nullptr;
}

void Manager2D::begin_rect(const Plat::Gx::Color& color) {
  UseScreenSpace(kRectMatrix);
  g_Manager3D->EnableZTest(false);
  SetNumChans(1);
  // Both colour sources are the register and there is no diffuse or attenuation function, so every
  // vertex takes the colour set next, unlit.
  SetChanCtrl(Channel::Color0A0, false, ColorSrc::Register, ColorSrc::Register, 0, DiffuseFn::None, AttnFn::None);
  SetChanMatColor(Channel::Color0A0, color);
  SetNumTevStages(1);
}

// Corners in the order (x, y), (x, y + h), (x + w, y + h), (x + w, y); with texture
// coordinates when `uv` (left, top, right, bottom) is given.
void Manager2D::emit_quad(const Math::Vector& position, const Math::Vector& size, const float* uv) {
  const float xs[4] = {position.x, position.x, position.x + size.x, position.x + size.x};
  const float ys[4] = {position.y, position.y + size.y, position.y + size.y, position.y};
  // us and vs index into uv, so the corners take (left, top), (left, bottom), (right, bottom) and
  // (right, top).
  const int us[4] = {0, 0, 2, 2};
  const int vs[4] = {1, 3, 3, 1};
  Begin(Primitive::Quads, kVtxFormat, 4);
  for (int i = 0; i < 4; ++i) {
    Position2f32(xs[i], ys[i]);
    if (uv != nullptr) TexCoord2f32(uv[us[i]], uv[vs[i]]);
  }
  End();
  // begin_rect turned the Z test off, and it is turned on again after each quad, so a rectangle
  // leaves it on even inside a PreRender2D bracket.
  g_Manager3D->EnableZTest(true);
}

void Manager2D::DrawRect(const Math::Vector& position, const Math::Vector& size, const Color& color) {
  const Plat::Gx::Color bytes = ColorBytes(color);
  // A transparent colour returns before any pipeline state is changed.
  if (bytes.a == 0) return;
  begin_rect(bytes);
  SetNumTexGens(0);
  SetTevOrder(0, kTexCoordNull, kTexMapNull, RasColor::Color0A0);
  SetTevOp(0, TevMode::PassColor);
  ClearVtxDesc();
  SetVtxDesc(Attr::Position, AttrType::Direct);
  SetVtxAttrFmt(kVtxFormat, Attr::Position, CompCount::Two, CompType::F32, 0);
  emit_quad(position, size, nullptr);
}

void Manager2D::DrawTexturedRect(Image* image, const Math::Vector& position, const Math::Vector& size, bool stretch,
                                 const Color& color, const Math::Vector& texel_offset,
                                 const Math::Vector& texture_scale) {
  const Plat::Gx::Color bytes = ColorBytes(color);
  // A zero width or height would make texture_rect divide by zero.
  if (bytes.a == 0 || image == nullptr || image->GetWidth() == 0 || image->GetHeight() == 0) return;
  // Every image that reaches this point is taken to be a console image.
  auto* console_image = static_cast<WiiImage*>(image);
  const TexRect rect = texture_rect(*image, size, stretch, texel_offset, texture_scale);
  begin_rect(bytes);
  InitTexObjWrapMode(console_image->GetTexObj(), rect.wrap_s, rect.wrap_t);
  if (g_WiiManager3D != nullptr) g_WiiManager3D->SetTexture(0, console_image);
  SetNumTexGens(1);
  SetTexCoordGen(0, TexGenType::Mtx2x4, TexGenSrc::Tex0, kIdentityTexMtx);
  SetTevOrder(0, 0, 0, RasColor::Color0A0);
  // Modulate multiplies each texel by the colour, so white shows the image unchanged.
  SetTevOp(0, TevMode::Modulate);
  ClearVtxDesc();
  SetVtxDesc(Attr::Position, AttrType::Direct);
  SetVtxDesc(Attr::Tex0, AttrType::Direct);
  SetVtxAttrFmt(kVtxFormat, Attr::Position, CompCount::Two, CompType::F32, 0);
  SetVtxAttrFmt(kVtxFormat, Attr::Tex0, CompCount::Two, CompType::F32, 0);
  emit_quad(position, size, rect.uv);
}

}  // namespace Gfx

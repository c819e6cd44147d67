// The 3D manager's effect switches, effect objects, blur requests and the effect passes.

#include <utility>

#include "gfx/effect_object.h"
#include "gfx/gfx3d.h"
#include "gfx/instance.h"
#include "gfx/volume_manager.h"

namespace Gfx {

namespace {

// An effect index counts only in 0..kEffectCount-1. EnableEffect and IsEffectEnabled check it, so
// an out-of-range index is ignored or reads as off and never indexes effects_.
bool valid_effect(int effect) { return effect >= 0 && effect < kEffectCount; }

}  // namespace

void Manager3D::EnableEffect(int effect, bool on) {
  if (valid_effect(effect)) effects_[effect] = on;
}

bool Manager3D::IsEffectEnabled(int effect) const { return valid_effect(effect) && effects_[effect]; }

void Manager3D::SetEffectObject(EffectSlot slot, EffectObject* object) {
  // std::exchange stores the new object in the slot and hands the object it held to Mem::Delete,
  // so replacing or clearing a slot disposes of its previous object.
  Mem::Delete(std::exchange(effect_objects_[static_cast<int>(slot)], object));
}

// Blur requests.

void Manager3D::BlurEffectsCapture() {
  EffectObject* blur = GetEffectObject(EffectSlot::Blur);
  // Capture needs a blur object and either blur switch. Object blur alone is enough to capture.
  if (blur != nullptr && (effects_[kEffectFullScreenBlur] || effects_[kEffectBlurObject])) blur->Capture();
}

void Manager3D::BlurEffectsRender() {
  EffectObject* blur = GetEffectObject(EffectSlot::Blur);
  if (blur == nullptr || !(effects_[kEffectFullScreenBlur] || effects_[kEffectBlurObject])) return;
  // The mag lens pass depends on the object-blur switch, not the full-screen one, and runs before
  // the full-screen blur is applied.
  if (mag_lens_ && effects_[kEffectBlurObject]) PerformMagLensEffect();
  if (effects_[kEffectFullScreenBlur]) blur->Apply();
}

void Manager3D::SetFullScreenBlurAmount(float amount) {
  // Without a blur object the amount is not stored, so the start, stop and clear calls below leave
  // the intensity as it was.
  if (GetEffectObject(EffectSlot::Blur) != nullptr) g_full_screen_blur_intensity = amount;
}

// A full stack keeps its eight intensities; the new blur still takes over.
void Manager3D::StartNewFullScreenBlur(float amount) {
  // The intensity in force is saved before the new amount replaces it. Example: at 0.3,
  // StartNewFullScreenBlur(0.8) pushes 0.3; StopCurrentFullScreenBlur then pops 0.3, restores it
  // and leaves the switch on.
  const float current = g_full_screen_blur_intensity;
  blur_stack_.Push(&current);
  effects_[kEffectFullScreenBlur] = true;
  SetFullScreenBlurAmount(amount);
}

void Manager3D::StopCurrentFullScreenBlur() {
  float previous = 0.0f;
  // Full-screen blur is switched off and zeroed only when no saved intensity remains.
  if (blur_stack_.Pop(&previous)) {
    SetFullScreenBlurAmount(previous);
    return;
  }
  effects_[kEffectFullScreenBlur] = false;
  SetFullScreenBlurAmount(0.0f);
}

void Manager3D::ClearFullScreenBlurs() {
  // Popping into null discards each saved intensity until the stack is empty.
  while (blur_stack_.Pop(nullptr)) {
  }
  effects_[kEffectFullScreenBlur] = false;
  SetFullScreenBlurAmount(0.0f);
}

// The passes.

void Manager3D::render_volumetric_fx(int viewport) {
  UseViewport(viewport);
  if (!rendering_ready_) return;
  // The mesh ambient is reset to opaque black before the lighting constants are updated, so the
  // volume passes do not pick up ambient left by an earlier mesh draw.
  mesh_ambient_ = Color{0.0f, 0.0f, 0.0f, 1.0f};
  UpdateLightingConstants();
  // Light volumes draw before shadow volumes, each only while its switch is on.
  if (effects_[kEffectLightVolumes]) render_volume_pass(viewport, static_cast<int>(VolumeType::Light));
  if (effects_[kEffectShadowVolumes]) render_volume_pass(viewport, static_cast<int>(VolumeType::Shadow));
}

void Manager3D::render_volume_pass(int viewport, int type) {
  const auto volume_type = static_cast<VolumeType>(type);
  SetMatrix(MatrixType::World, Math::g_IdentityMatrix, true);
  if (g_ManagerVolume != nullptr) g_ManagerVolume->PreRenderVolumes(volume_type);
  // Each unhidden instance that casts volumes draws under its own world matrix. The volume
  // manager's pre and post calls bracket the whole loop, and instances still draw when there is no
  // volume manager.
  for (Instance* instance = GetFirstUnhiddenInstance(); instance != nullptr; instance = GetNextUnhiddenInstance()) {
    if (!instance->CastsVolume()) continue;
    SetMatrix(MatrixType::World, instance->GetMatrix(), false);
    instance->RenderVolumes(viewport, type);
  }
  if (g_ManagerVolume == nullptr) return;
  g_ManagerVolume->PostRenderVolumes(volume_type);
  g_ManagerVolume->PerformVolumeEffect(volume_type);
}

void Manager3D::blur_fx_capture() {
  // In variable-depth-blur mode the blur capture and render happen here. Otherwise
  // render_fullscreen_effects does both at its end.
  if (is_variable_depth_blur()) BlurEffectsCapture();
}

void Manager3D::blur_fx_render() {
  if (is_variable_depth_blur()) BlurEffectsRender();
}

// The HDR object first, then the objects of switches 10 and 2, each while its switch is on.
void Manager3D::run_effect_objects(void (EffectObject::*step)()) {
  const std::pair<int, EffectSlot> order[] = {
      {kEffectHDR, EffectSlot::HDR}, {kEffectObject10, EffectSlot::Switch10}, {kEffectObject2, EffectSlot::Switch2}};
  for (const auto& [effect, slot] : order) {
    EffectObject* object = GetEffectObject(slot);
    if (effects_[effect] && object != nullptr) (object->*step)();
  }
}

void Manager3D::render_fullscreen_effects() {
  // Every capture runs before motion blur and every apply after it, in the order of
  // run_effect_objects.
  run_effect_objects(&EffectObject::Capture);
  if (effects_[kEffectMotionBlur]) PerformMotionBlurEffect();
  run_effect_objects(&EffectObject::Apply);
  if (effects_[kEffectDepthOfField]) PerformDepthOfFieldEffect();
  if (effects_[kEffectNightVision]) {
    // Night vision needs the depth-of-field pass; it runs once however both are switched.
    if (!effects_[kEffectDepthOfField]) PerformDepthOfFieldEffect();
    PerformNightVisionEffect();
  }
  // In variable-depth-blur mode this is skipped, because blur_fx_capture and blur_fx_render handle
  // the blur instead.
  if (!is_variable_depth_blur()) {
    BlurEffectsCapture();
    BlurEffectsRender();
  }
}

}  // namespace Gfx

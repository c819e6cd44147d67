/*
 * Implements the native rows of the script module "gfx" and registers them under that name through
 * the installer at the end. Each row reads its arguments through `Obj::ScriptArgs` and needs the
 * 3D manager; rows that answer also need `g_Manager` to build the arrays and structs they return.
 * Any missing piece makes a row return quietly, leaving the result unset. Materials are found by
 * name checksum, lights through an object's first light element cast to `LightSource`. Render
 * tasks pass through `HostObjects`, so scripts can destroy only tasks they were handed.
 */
#include "script/host/gfx_module.h"

#include <algorithm>

#include "core/convert.h"
#include "core/crc.h"
#include "gfx/gfx3d.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/volume_manager.h"
#include "obj/element.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/script_args.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"

namespace Script {

namespace {

using Qel::Handle;
using Qel::HBHandle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;
using Fields = HBHandle<Qel::StructInterface>;

// Compared against the CRCs of identifiers that scripts pass; a play type or direction that
// matches none takes the defaults.
constexpr checksum32 kLightElement = 0x94E5A308;  // "light"
constexpr checksum32 kLoop = 0x5EA0E211;          // "loop"
constexpr checksum32 kPingPong = 0x52D65D07;      // "ping_pong"
constexpr checksum32 kBackwards = 0xF8CFD515;     // "backwards"

// "SetFog"'s depth keys, known by their checksums: the near depth and the far depth.
constexpr checksum32 kFogNearDepthKey = 0x9076A043;
constexpr checksum32 kFogFarDepthKey = 0x09733651;
// Used when fog is enabled but a depth key is absent or holds no number.
constexpr float kDefaultFogNear = 0.5f;
constexpr float kDefaultFogFar = 0.95f;

// What scripts give when they name no play type: once, restarted.
constexpr uint8_t kDefaultPlayType = 0x81;
constexpr float kMillisecondsPerFrame = 33.333332f;
// A blur fraction must be above this to start a blur.
constexpr float kBlurThreshold = 0.01f;
// The menu screen's width.
constexpr float kMenuScreenWidth = 640.0f;

// Read on every call rather than cached, so rows see the manager as it is now; most rows return
// when it is null.
Gfx::Manager3D* manager() { return Gfx::g_Manager3D; }

// Null until `SetMenuScreenSizeSource` installs a source.
MenuScreenSizeSource s_menu_screen_size = nullptr;

// The menu screen's size: the menu manager's answer once it exists, else 640 by the
// frame-buffer height.
Math::Vector menu_screen_size() {
  if (s_menu_screen_size != nullptr) {
    return s_menu_screen_size();
  }
  // x holds the width, y the frame-buffer height and w is 1.
  return {kMenuScreenWidth, static_cast<float>(manager()->GetBufferHeight()), 0.0f, 1.0f};
}

template <typename T>
bool field(const Fields& fields, checksum32 key, T& out) {
  Variant value;
  return fields->GetValueByKeyCRC(key, value) && value.Get(out);
}

template <typename T>
bool field(const Fields& fields, const char* key, T& out) {
  // String keys are hashed with the same CRC that produces the checksum keys, so both overloads
  // find the same members.
  return field(fields, Crc::GenerateCRCFromString(key), out);
}

// Only an identifier member (with a non-null handle) succeeds, yielding its CRC.
bool ident_field(const Fields& fields, const char* key, checksum32& out) {
  HBHandle<Qel::IdentInterface> ident;
  if (!field(fields, key, ident) || !ident) return false;
  out = ident->CRC();
  return true;
}

// Null when the 3D manager is absent or no material has that name checksum.
Gfx::Material* material_named(checksum32 name) {
  return manager() != nullptr ? manager()->GetMaterialByNameChecksum(name) : nullptr;
}

Gfx::Material* material_argument(const Params* params) {
  checksum32 name = 0;
  // Argument 0 must be an identifier naming the material.
  return Obj::ScriptArgs(params).Ident(0, name) ? material_named(name) : nullptr;
}

// The light of the named object's first "light" element, or null.
Gfx::Light* light_argument(const Params* params) {
  checksum32 name = 0;
  if (Obj::g_Manager == nullptr || !Obj::ScriptArgs(params).Ident(0, name)) return nullptr;
  Obj::Object* object = Obj::g_Manager->GetObjectByName(name);
  Obj::Element* element = object != nullptr ? object->GetElement(kLightElement, 0) : nullptr;
  // The cast gives null for a light-type element that does not implement `LightSource`, so such
  // objects make the light rows do nothing.
  auto* source = dynamic_cast<LightSource*>(element);
  return source != nullptr ? source->GetLight() : nullptr;
}

bool bool_or_true(const Params* params) {
  bool flag = true;
  // An absent or non-boolean argument 0 leaves the flag true, so calling `EnableRendering` with no
  // arguments enables rendering.
  Obj::ScriptArgs(params).Boolean(0, flag);
  return flag;
}

// An array of the first `count` components, each scaled.
HBHandle<Qel::ArrayInterface> new_array(const Math::Vector& components, int count, float scale = 1.0f) {
  // A null handle is returned as it is, so callers must check it before use.
  HBHandle<Qel::ArrayInterface> array = g_Manager->NewArray(count);
  if (!array) return array;
  for (int i = 0; i < count; ++i) {
    Variant component;
    component = components[i] * scale;
    array->SetValueByIndex(i, component);
  }
  return array;
}

template <typename T>
void add_member(const Fields& fields, const char* key, const T& member) {
  Variant value;
  value = member;
  fields->AddValueByIdentString(key, value, false, false);
}

// The containers are the script host's.
bool can_answer() { return manager() != nullptr && g_Manager != nullptr; }

void s_set_material_color(Handle<ThreadInterface>, Params* params, Variant&) {
  Gfx::Material* material = material_argument(params);
  Gfx::Color color{};
  // The colour is argument 1 because argument 0 names the material; only the base pass at index 0
  // changes.
  if (material == nullptr || !GetColorFromArray(params, color, 1)) return;
  Gfx::PerPassData* pass = material->GetBasePass(0);
  if (pass != nullptr) pass->color = color;
}

template <Gfx::VolumeType Type>
void s_set_volume_color(Handle<ThreadInterface>, Params* params, Variant&) {
  Gfx::Color color{};
  // One body serves both volume rows; the template argument picks the shadow or the light volume.
  if (Gfx::g_ManagerVolume != nullptr && GetColorFromArray(params, color)) {
    Gfx::g_ManagerVolume->SetVolumeColor(Type, color);
  }
}

void s_set_background_color(Handle<ThreadInterface>, Params* params, Variant&) {
  Gfx::Color color{};
  // Registered for both "SetBackgroundFogColor" and "SetBackgroundColor", so both set this one
  // background colour.
  if (manager() != nullptr && GetColorFromArray(params, color)) manager()->SetBackgroundColor(color);
}

void s_get_background_color(Handle<ThreadInterface>, Params*, Variant& result) {
  if (!can_answer()) return;
  const Gfx::Color& color = manager()->GetBackgroundColor();
  // Scales the 0..1 components back up by 255, mirroring `GetColorFromArray`: an alpha of 1 is
  // answered as 255.
  const HBHandle<Qel::ArrayInterface> array = new_array({color.r, color.g, color.b, color.a}, 4, 255.0f);
  if (array) result = array;
}

void s_set_fog(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields fields;
  bool enabled = false;
  // Argument 0 must be a struct with a boolean "Enabled" member; otherwise the fog is left as it
  // was.
  if (manager() == nullptr || !Obj::ScriptArgs(params).Struct(0, fields) || !field(fields, "Enabled", enabled)) {
    return;
  }
  manager()->EnableFog(enabled, true);
  // Disabling leaves the depths untouched.
  if (!enabled) return;
  float near_depth = kDefaultFogNear;
  float far_depth = kDefaultFogFar;
  // Each depth key may be absent on its own and falls back separately.
  field(fields, kFogNearDepthKey, near_depth);
  field(fields, kFogFarDepthKey, far_depth);
  manager()->SetFogDepths(near_depth, far_depth);
}

void s_set_ambient_light_color(Handle<ThreadInterface>, Params* params, Variant&) {
  Gfx::Color color{};
  if (manager() != nullptr && GetColorFromArray(params, color)) manager()->SetSceneAmbientColor(color);
}

void s_set_light_color(Handle<ThreadInterface>, Params* params, Variant&) {
  Gfx::Light* light = light_argument(params);
  Gfx::Color color{};
  // The colour is argument 1, after the object name.
  if (light != nullptr && GetColorFromArray(params, color, 1)) light->SetColor(color);
}

void s_set_light_intensity(Handle<ThreadInterface>, Params* params, Variant&) {
  Gfx::Light* light = light_argument(params);
  float intensity = 0.0f;
  // Argument 1 must be a number; otherwise the light keeps its intensity.
  if (light != nullptr && Obj::ScriptArgs(params).Number(1, intensity)) light->SetIntensity(intensity);
}

void s_screen_to_world(Handle<ThreadInterface>, Params* params, Variant& result) {
  // w is preset to 1; only the first two components are read from the argument, so z stays 0.
  Math::Vector point(0.0f, 0.0f, 0.0f, 1.0f);
  if (!can_answer() || !Obj::ScriptArgs(params).Vector(0, point, 2)) return;
  const Gfx::Line ray = manager()->ScreenToWorld(point);
  const Fields answer = g_Manager->NewStruct(2);
  const HBHandle<Qel::ArrayInterface> start = new_array(ray.start, 3);
  const HBHandle<Qel::ArrayInterface> end = new_array(ray.end, 3);
  // If any container fails the result stays unset; a full answer holds ray_start and ray_end as
  // three numbers each.
  if (!answer || !start || !end) return;
  add_member(answer, "ray_start", start);
  add_member(answer, "ray_end", end);
  result = answer;
}

void s_world_to_screen(Handle<ThreadInterface>, Params* params, Variant& result) {
  Math::Vector point(0.0f, 0.0f, 0.0f, 1.0f);
  if (!can_answer() || !Obj::ScriptArgs(params).Vector(0, point, 3)) return;
  // Projects against the menu screen's size rather than the frame buffer's, and answers x, y and
  // z.
  const HBHandle<Qel::ArrayInterface> screen = new_array(manager()->WorldToScreen(point, menu_screen_size()), 3);
  if (screen) result = screen;
}

void s_get_screen_size(Handle<ThreadInterface>, Params*, Variant& result) {
  if (!can_answer()) return;
  const Fields answer = g_Manager->NewStruct(2);
  if (!answer) return;
  // Answers the 3D manager's own width and height as a two-member struct.
  add_member(answer, "width", manager()->GetScreenWidth());
  add_member(answer, "height", manager()->GetScreenHeight());
  result = answer;
}

// The task is handed out only once it is entered as a render task.
void s_create_render_task(Handle<ThreadInterface>, Params*, Variant& result) {
  if (manager() == nullptr) return;
  Tsk::BaseTask* task = manager()->CreateRenderTask();
  if (task == nullptr) return;
  // When the address is already live under another kind, entering fails and the task is destroyed
  // at once, so no script ever holds an unentered task.
  if (!HostObjects::Enter(HostObjectKind::RenderTask, task)) {
    manager()->DestroyRenderTask(task);
    return;
  }
  // A user pointer tagged `kHostObjectType`, which `DestroyRenderTask` resolves through `Find`.
  result = HostObjects::PointerTo(*task);
}

// Only a live render task from "CreateRenderTask" is destroyed.
void s_destroy_render_task(Handle<ThreadInterface>, Params* params, Variant&) {
  if (manager() == nullptr) return;
  const Variant argument = Obj::ScriptArgs(params).Value(0);
  // `Find` requires the tag and a live `RenderTask` entry, so stale values, other kinds and
  // repeated destroys find nothing.
  auto* task = static_cast<Tsk::BaseTask*>(HostObjects::Find(argument, HostObjectKind::RenderTask));
  if (task == nullptr) return;
  // Removed before destruction so the registry never names a freed task; a second call with the
  // same value then does nothing.
  HostObjects::Remove(task);
  manager()->DestroyRenderTask(task);
}

void s_enable_rendering(Handle<ThreadInterface>, Params* params, Variant&) {
  if (manager() == nullptr) return;
  if (bool_or_true(params)) {
    manager()->EnableRendering();
  } else {
    manager()->DisableRendering();
  }
}

void s_set_full_screen_blur(Handle<ThreadInterface>, Params* params, Variant&) {
  if (manager() == nullptr) return;
  float amount = 0.0f;
  Obj::ScriptArgs(params).Number(0, amount);
  // Examples: 50 gives 0.5 and starts a blur; 1 gives 0.01, not above the threshold, so it stops
  // the blur; 250 clamps to 1. An absent argument stays 0 and stops it.
  const float fraction = std::clamp(amount, 0.0f, 100.0f) / 100.0f;
  if (fraction > kBlurThreshold) {
    manager()->StartNewFullScreenBlur(fraction);
  } else {
    manager()->StopCurrentFullScreenBlur();
  }
}

void s_reset_full_screen_blur(Handle<ThreadInterface>, Params*, Variant&) {
  if (manager() != nullptr) manager()->ClearFullScreenBlurs();
}

void s_enable_hdr_effect(Handle<ThreadInterface>, Params* params, Variant&) {
  // With no argument the HDR effect is turned on.
  if (manager() != nullptr) manager()->EnableEffect(Gfx::kEffectHDR, bool_or_true(params));
}

// [start, end]; an element that is no number leaves its end as it was.
bool range_field(const Fields& fields, const char* key, int32_t& start, int32_t& end) {
  // False only when the key is missing or is not an array; a short array leaves the later ends
  // unchanged.
  HBHandle<Qel::ArrayInterface> range;
  if (!field(fields, key, range) || !range) return false;
  Variant value;
  if (range->GetValueByIndex(0, value)) value.Get(start);
  if (range->GetValueByIndex(1, value)) value.Get(end);
  return true;
}

int32_t frames_to_milliseconds(int32_t frames) {
  // Example: 60 frames give about 2000 before the float is turned into an integer.
  return Convert::ToS32(static_cast<float>(frames) * kMillisecondsPerFrame);
}

Gfx::Material::AnimInstructions animation_instructions(const Fields& fields) {
  int32_t start = 0;
  int32_t end = 0;
  // "range" wins; "time_range" is read only when "range" is absent.
  if (!range_field(fields, "range", start, end)) range_field(fields, "time_range", start, end);
  int32_t start_frame = 0;
  int32_t end_frame = 0;
  // "frame_range" overrides both, converted to milliseconds, so the instructions' frame fields
  // carry milliseconds.
  if (range_field(fields, "frame_range", start_frame, end_frame)) {
    start = frames_to_milliseconds(start_frame);
    end = frames_to_milliseconds(end_frame);
  }
  Gfx::Material::AnimInstructions instructions;
  instructions.start_frame = static_cast<uint32_t>(start);
  instructions.end_frame = static_cast<uint32_t>(end);
  instructions.speed = 1.0f;
  // The speed stays 1 unless the struct has a number under "speed".
  field(fields, "speed", instructions.speed);
  checksum32 play_type = 0;
  ident_field(fields, "play_type", play_type);
  // An unknown or absent play type gives the default rather than failing the row.
  instructions.play_type = play_type == kLoop       ? Gfx::Material::kPlayLoop
                           : play_type == kPingPong ? Gfx::Material::kPlayPingPong
                                                    : kDefaultPlayType;
  checksum32 direction = 0;
  ident_field(fields, "dir", direction);
  // Only the backwards identifier sets direction 1; anything else plays forwards.
  instructions.direction = direction == kBackwards ? 1 : 0;
  return instructions;
}

void s_play_material_animation(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields fields;
  checksum32 name = 0;
  // Argument 0 must be a struct with a "material" identifier.
  if (!Obj::ScriptArgs(params).Struct(0, fields) || !ident_field(fields, "material", name)) return;
  Gfx::Material* material = material_named(name);
  if (material == nullptr) return;
  const Gfx::Material::AnimInstructions instructions = animation_instructions(fields);
  material->PlayAnimation(&instructions);
}

void s_stop_material_animation(Handle<ThreadInterface>, Params* params, Variant&) {
  Gfx::Material* material = material_argument(params);
  if (material != nullptr) material->StopAnimation();
}

}  // namespace

// Replaces any earlier source; null restores the 640-wide fallback.
void SetMenuScreenSizeSource(MenuScreenSizeSource source) { s_menu_screen_size = source; }

bool GetColorFromArray(const Params* params, Gfx::Color& color, int index) {
  Math::Vector rgba(0.0f, 0.0f, 0.0f, 1.0f);
  // Example: [255, 128, 0, 255] becomes (1, about 0.502, 0, 1).
  if (!Obj::ScriptArgs(params).Vector(index, rgba, 4)) return false;
  color = Gfx::Color{rgba.x / 255.0f, rgba.y / 255.0f, rgba.z / 255.0f, rgba.w / 255.0f};
  return true;
}

// The table ends with a null row; two script names can share one function, as the background rows
// do.
const Qel::NativeFunctionInfo gfx_native_info[] = {
    {"SetMaterialColor", &s_set_material_color, 0},
    {"SetShadowVolumeColor", &s_set_volume_color<Gfx::VolumeType::Shadow>, 0},
    {"SetLightVolumeColor", &s_set_volume_color<Gfx::VolumeType::Light>, 0},
    {"SetBackgroundFogColor", &s_set_background_color, 0},
    {"SetBackgroundColor", &s_set_background_color, 0},
    {"GetBackgroundColor", &s_get_background_color, 0},
    {"SetFog", &s_set_fog, 0},
    {"SetAmbientLightColor", &s_set_ambient_light_color, 0},
    {"SetLightColor", &s_set_light_color, 0},
    {"SetLightIntensity", &s_set_light_intensity, 0},
    {"ScreenToWorld", &s_screen_to_world, 0},
    {"WorldToScreen", &s_world_to_screen, 0},
    {"GetScreenSize", &s_get_screen_size, 0},
    {"CreateRenderTask", &s_create_render_task, 0},
    {"DestroyRenderTask", &s_destroy_render_task, 0},
    {"EnableRendering", &s_enable_rendering, 0},
    {"SetFullScreenBlur0To100", &s_set_full_screen_blur, 0},
    {"ResetFullScreenBlur", &s_reset_full_screen_blur, 0},
    {"EnableHDREffect", &s_enable_hdr_effect, 0},
    {"PlayMaterialAnimation", &s_play_material_animation, 0},
    {"StopMaterialAnimation", &s_stop_material_animation, 0},
    {nullptr, nullptr, 0},
};

// A global object, so it is built during static initialization with the module name and this
// table.
const Qel::ModuleInstaller GFX_Module("gfx", gfx_native_info);

}  // namespace Script

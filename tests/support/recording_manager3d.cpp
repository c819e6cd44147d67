/*
 * Implements a 3D manager back end that records calls instead of drawing. Back end operations
 * append one entry each to calls. The render stage overrides append their entry and then call the
 * base manager, so its real stage logic still runs and nested calls appear after their stage. Only
 * filters entries by name, and projections keeps each projection's arguments.
 */
#include "tests/support/recording_manager3d.h"

#include <algorithm>
#include <cstring>

namespace Support {

namespace {

// Bools pass as int, so "EnableZWrite 1" or "EnableZWrite 0".
std::string with(const char* name, int value) { return std::string(name) + " " + std::to_string(value); }

}  // namespace

std::vector<std::string> RecordingManager3D::Only(std::initializer_list<const char*> names) const {
  std::vector<std::string> kept;
  for (const std::string& call : calls) {
    // The name is the text before the first space, or the whole entry when there are no arguments.
    const std::string name = call.substr(0, call.find(' '));
    if (std::any_of(names.begin(), names.end(), [&](const char* wanted) { return name == wanted; }))
      kept.push_back(call);
  }
  return kept;
}

void RecordingManager3D::UseViewportImmediate(Gfx::Viewport* viewport) {
  // The argument recorded is the viewport's index, taken as its distance from viewport 0.
  record(with("UseViewportImmediate", static_cast<int>(viewport - GetViewport(0))));
}

void RecordingManager3D::SetProjection(float fov, float width, float height, float near_clip, float far_clip) {
  // The entry has no arguments; tests read them from projections instead.
  record("SetProjection");
  projections.push_back({fov, width, height, near_clip, far_clip});
  set_projection_depths(near_clip, far_clip);
}

void RecordingManager3D::SetCullMode(Gfx::CullMode mode) { record(with("SetCullMode", static_cast<int>(mode))); }
void RecordingManager3D::SetAlphaCutoff(int cutoff) { record(with("SetAlphaCutoff", cutoff)); }
void RecordingManager3D::EnableZWrite(bool on) { record(with("EnableZWrite", on)); }
void RecordingManager3D::EnableZTest(bool on) { record(with("EnableZTest", on)); }

void RecordingManager3D::render_instances(int viewport) {
  record(with("render_instances", viewport));
  // The entry is recorded before the base call, so calls the stage makes are listed after it.
  Manager3D::render_instances(viewport);
}

void RecordingManager3D::render_volumetric_fx(int viewport) {
  record(with("render_volumetric_fx", viewport));
  Manager3D::render_volumetric_fx(viewport);
}

void RecordingManager3D::render_opaque_meshes() {
  record("render_opaque_meshes");
  Manager3D::render_opaque_meshes();
}

void RecordingManager3D::render_alpha_meshes_stage_1() {
  record("render_alpha_meshes_stage_1");
  Manager3D::render_alpha_meshes_stage_1();
}

void RecordingManager3D::render_alpha_meshes_stage_2() {
  record("render_alpha_meshes_stage_2");
  Manager3D::render_alpha_meshes_stage_2();
}

void RecordingManager3D::blur_fx_capture() {
  record("blur_fx_capture");
  Manager3D::blur_fx_capture();
}

void RecordingManager3D::blur_fx_render() {
  record("blur_fx_render");
  Manager3D::blur_fx_render();
}

void RecordingManager3D::render_fullscreen_effects() {
  record("render_fullscreen_effects");
  Manager3D::render_fullscreen_effects();
}

// Lines and spheres are not passed to the base manager; only the count of queued shapes is
// recorded.
void RecordingManager3D::render_lines() { record(with("render_lines", GetDebugLines().GetCount())); }
void RecordingManager3D::render_spheres() { record(with("render_spheres", GetDebugSpheres().GetCount())); }

}  // namespace Support

#pragma once
// A 3D manager back end that draws nothing and records its calls: every operation a back
// end must supply, and the render stages it passes on to the portable manager. Each call is
// one entry, its name followed by the arguments that tell calls apart.

#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/gfx3d.h"

namespace Support {

class RecordingManager3D : public Gfx::Manager3D {
 public:
  explicit RecordingManager3D(const Gfx::Manager3DSettings* settings = nullptr) : Manager3D(settings) {}

  void SetRenderingReady(bool ready) { set_rendering_ready(ready); }

  // The recorded calls whose names are among the given ones, in order.
  std::vector<std::string> Only(std::initializer_list<const char*> names) const;
  void ClearCalls() { calls.clear(); }

  std::vector<std::string> calls;

  // Every projection set, in order.
  struct Projection {
    float fov, width, height, near_clip, far_clip;
  };
  std::vector<Projection> projections;

  void UseViewportImmediate(Gfx::Viewport* viewport) override;
  void SetProjection(float fov, float width, float height, float near_clip, float far_clip) override;
  void UpdateAmbientLight() override { record("UpdateAmbientLight"); }
  void UpdateLightingConstants() override { record("UpdateLightingConstants"); }
  const char* GetFileExtension() override { return ".test"; }
  Gfx::Material* CreateNewMaterial() override { return nullptr; }
  Gfx::Material* CreateNewMaterial(unsigned char*) override { return nullptr; }
  void SetCullMode(Gfx::CullMode mode) override;
  void SetAlphaCutoff(int cutoff) override;
  void EnableZWrite(bool on) override;
  void EnableZTest(bool on) override;
  void ClearZBuffer() override { record("ClearZBuffer"); }
  void PerformMotionBlurEffect() override { record("PerformMotionBlurEffect"); }
  void PerformSoftShadowEffect() override { record("PerformSoftShadowEffect"); }
  void PerformMagLensEffect() override { record("PerformMagLensEffect"); }
  void PerformDepthOfFieldEffect() override { record("PerformDepthOfFieldEffect"); }
  void PerformNightVisionEffect() override { record("PerformNightVisionEffect"); }
  void PerformFullScreenGlowEffect() override { record("PerformFullScreenGlowEffect"); }

 protected:
  void start_render() override { record("start_render"); }
  void end_render() override { record("end_render"); }
  void flush_render_state() override { record("flush_render_state"); }
  void render_instances(int viewport) override;
  void render_volumetric_fx(int viewport) override;
  void render_opaque_meshes() override;
  void render_alpha_meshes_stage_1() override;
  void render_alpha_meshes_stage_2() override;
  void blur_fx_capture() override;
  void blur_fx_render() override;
  void render_fullscreen_effects() override;
  // With the number of queued shapes.
  void render_lines() override;
  void render_spheres() override;

 private:
  void record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace Support

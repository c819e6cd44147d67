/*
 * Tests the 3D manager's full-screen effect pass through a RecordingManager3D, which logs the
 * names of its stage calls into calls. RecordingEffect objects push their capture and apply steps
 * into that same log, so run_pass can check where each effect object runs among the stage calls
 * after filtering by kEffectCalls. The tests cover the effect switch range, the order of captures
 * and applies around motion blur and depth of field, night vision, variable depth blur mode, the
 * blur intensity stack, the volume pass and the cap on debug lines. The blur intensity is a
 * global, so the fixture zeroes it both before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "gfx/effect_object.h"
#include "gfx/gfx3d.h"
#include "tests/support/math_expect.h"
#include "tests/support/recording_manager3d.h"

namespace {

using Calls = std::vector<std::string>;
using Gfx::EffectSlot;
using Support::P;
using Support::RecordingManager3D;

// An effect object that records its steps among the manager's calls.
class RecordingEffect : public Gfx::EffectObject {
 public:
  // log must be the manager's calls, so the effect's steps interleave with the stage names.
  RecordingEffect(Calls& log, std::string name) : log_(log), name_(std::move(name)) {}
  void Capture() override { log_.push_back(name_ + " capture"); }
  void Apply() override { log_.push_back(name_ + " apply"); }

 private:
  Calls& log_;
  std::string name_;
};

// Only keeps the logged calls whose name begins with one of these; "render_lines 32" passes the
// filter "render_lines".
const std::initializer_list<const char*> kEffectCalls = {
    "hdr",  "object10", "object2", "blur", "PerformMotionBlurEffect", "PerformDepthOfFieldEffect",
    "PerformNightVisionEffect", "PerformMagLensEffect", "blur_fx_capture", "blur_fx_render",
    "render_fullscreen_effects"};

class EffectsTest : public testing::Test {
 protected:
  void SetUp() override {
    Gfx::g_full_screen_blur_intensity = 0.0f;
    // initialize comes first; rendering must then be marked ready, or the drawing stages do not
    // run.
    manager.initialize();
    manager.SetRenderingReady(true);
  }
  void TearDown() override { Gfx::g_full_screen_blur_intensity = 0.0f; }

  void add_object(RecordingManager3D& target, EffectSlot slot, const char* name) {
    target.SetEffectObject(slot, Mem::New<RecordingEffect>(target.calls, name));
  }

  // Clears the log, runs one render pass and returns the filtered calls.
  Calls run_pass(RecordingManager3D& target) {
    target.ClearCalls();
    target.GetRenderTask()->vCall();
    return target.Only(kEffectCalls);
  }

  RecordingManager3D manager;
};

// Valid switches are 0 to 10; enabling 11 or -1 is ignored and leaves 0 to 9 off.
TEST_F(EffectsTest, SwitchesOutsideZeroToTenAreRefused) {
  for (int effect = 0; effect < Gfx::kEffectCount; ++effect) EXPECT_FALSE(manager.IsEffectEnabled(effect));
  manager.EnableEffect(10, true);
  EXPECT_TRUE(manager.IsEffectEnabled(10));
  manager.EnableEffect(11, true);
  manager.EnableEffect(-1, true);
  EXPECT_FALSE(manager.IsEffectEnabled(11));
  EXPECT_FALSE(manager.IsEffectEnabled(-1));
  for (int effect = 0; effect < 10; ++effect) EXPECT_FALSE(manager.IsEffectEnabled(effect));
}

TEST_F(EffectsTest, TheFullScreenPassCapturesRunsTheEffectsThenApplies) {
  add_object(manager, EffectSlot::HDR, "hdr");
  add_object(manager, EffectSlot::Switch10, "object10");
  add_object(manager, EffectSlot::Switch2, "object2");
  add_object(manager, EffectSlot::Blur, "blur");
  // Enables 2, 4, 6, 8, 9 and 10. After the blur stages and render_fullscreen_effects, every
  // enabled object captures, motion blur runs, the objects apply in the same order, depth of field
  // runs, and the blur object captures and applies last.
  for (int effect : {2, 4, 6, 8, 9, 10}) manager.EnableEffect(effect, true);
  EXPECT_EQ(run_pass(manager),
            (Calls{"blur_fx_capture", "blur_fx_render", "render_fullscreen_effects", "hdr capture",
                   "object10 capture", "object2 capture", "PerformMotionBlurEffect", "hdr apply", "object10 apply",
                   "object2 apply", "PerformDepthOfFieldEffect", "blur capture", "blur apply"}));

  // Objects whose switch is off take no part.
  manager.EnableEffect(8, false);
  // Switching off 8 and 9 drops the hdr and blur objects, so those two switches gate them.
  manager.EnableEffect(9, false);
  EXPECT_EQ(run_pass(manager),
            (Calls{"blur_fx_capture", "blur_fx_render", "render_fullscreen_effects", "object10 capture",
                   "object2 capture", "PerformMotionBlurEffect", "object10 apply", "object2 apply",
                   "PerformDepthOfFieldEffect"}));
}

// Depth of field runs once whenever either switch is on, and night vision always follows it; with
// both off neither runs. Each case sets both switches, so earlier cases do not carry over.
TEST_F(EffectsTest, NightVisionFollowsOneDepthOfFieldPass) {
  struct Case {
    bool night_vision, depth_of_field;
    Calls effects;
  };
  const Case cases[] = {
      {true, true, {"PerformDepthOfFieldEffect", "PerformNightVisionEffect"}},
      {true, false, {"PerformDepthOfFieldEffect", "PerformNightVisionEffect"}},
      {false, true, {"PerformDepthOfFieldEffect"}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    manager.EnableEffect(Gfx::kEffectNightVision, c.night_vision);
    manager.EnableEffect(Gfx::kEffectDepthOfField, c.depth_of_field);
    run_pass(manager);
    EXPECT_EQ(manager.Only({"PerformDepthOfFieldEffect", "PerformNightVisionEffect"}), c.effects);
  }
}

// With settings.mode 1 the blur object's capture follows blur_fx_capture and its apply follows
// blur_fx_render, both before render_fullscreen_effects.
TEST_F(EffectsTest, InVariableDepthBlurModeTheBlurRunsBetweenTheAlphaLayers) {
  Gfx::Manager3DSettings settings;
  settings.mode = 1;
  RecordingManager3D blurred(&settings);
  blurred.initialize();
  blurred.SetRenderingReady(true);
  add_object(blurred, EffectSlot::Blur, "blur");
  blurred.StartNewFullScreenBlur(0.5f);
  EXPECT_EQ(run_pass(blurred), (Calls{"blur_fx_capture", "blur capture", "blur_fx_render", "blur apply",
                                      "render_fullscreen_effects"}));
}

// Without a blur object, starting a blur turns the switch on, but neither start nor
// SetFullScreenBlurAmount moves the intensity from 0, and the pass runs no blur steps.
TEST_F(EffectsTest, WithoutABlurObjectTheIntensityStaysZero) {
  manager.StartNewFullScreenBlur(0.5f);
  EXPECT_TRUE(manager.IsEffectEnabled(Gfx::kEffectFullScreenBlur));
  EXPECT_EQ(Gfx::g_full_screen_blur_intensity, 0.0f);
  manager.SetFullScreenBlurAmount(0.25f);
  EXPECT_EQ(Gfx::g_full_screen_blur_intensity, 0.0f);
  EXPECT_EQ(run_pass(manager), (Calls{"blur_fx_capture", "blur_fx_render", "render_fullscreen_effects"}));
}

// Each start pushes the current intensity, the first one the initial 0, and the stack holds eight.
// After nine starts it holds 0 and 0.1 to 0.7.
TEST_F(EffectsTest, BlursStackEightPreviousIntensities) {
  add_object(manager, EffectSlot::Blur, "blur");
  for (int i = 1; i <= 9; ++i) manager.StartNewFullScreenBlur(0.1f * static_cast<float>(i));
  EXPECT_FLOAT_EQ(Gfx::g_full_screen_blur_intensity, 0.9f);
  // The ninth start found the stack full: 0.8 was never pushed.
  for (int i = 7; i >= 0; --i) {
    // Each stop pops the previous intensity and leaves the switch on: 0.7 first, down to 0.
    manager.StopCurrentFullScreenBlur();
    EXPECT_FLOAT_EQ(Gfx::g_full_screen_blur_intensity, 0.1f * static_cast<float>(i));
    EXPECT_TRUE(manager.IsEffectEnabled(Gfx::kEffectFullScreenBlur));
  }
  // A stop on the empty stack turns the switch off and sets the intensity to 0.
  manager.StopCurrentFullScreenBlur();
  EXPECT_FALSE(manager.IsEffectEnabled(Gfx::kEffectFullScreenBlur));
  EXPECT_EQ(Gfx::g_full_screen_blur_intensity, 0.0f);
}

TEST_F(EffectsTest, StoppingRestoresThePreviousBlurAndAnEmptyStackTurnsItOff) {
  add_object(manager, EffectSlot::Blur, "blur");
  // Setting the amount replaces the current intensity without pushing, so the start then pushes
  // 0.3.
  manager.SetFullScreenBlurAmount(0.3f);
  manager.StartNewFullScreenBlur(0.6f);
  EXPECT_FLOAT_EQ(Gfx::g_full_screen_blur_intensity, 0.6f);
  manager.StopCurrentFullScreenBlur();
  EXPECT_FLOAT_EQ(Gfx::g_full_screen_blur_intensity, 0.3f);
  EXPECT_TRUE(manager.IsEffectEnabled(Gfx::kEffectFullScreenBlur));
  manager.StopCurrentFullScreenBlur();
  EXPECT_FALSE(manager.IsEffectEnabled(Gfx::kEffectFullScreenBlur));

  for (int i = 0; i < 3; ++i) manager.StartNewFullScreenBlur(0.5f);
  // Clearing empties the stack, turns the switch off and zeroes the intensity.
  manager.ClearFullScreenBlurs();
  EXPECT_FALSE(manager.IsEffectEnabled(Gfx::kEffectFullScreenBlur));
  EXPECT_EQ(Gfx::g_full_screen_blur_intensity, 0.0f);
  // Nothing is left from before: one start needs two stops.
  manager.StartNewFullScreenBlur(0.5f);
  // The start pushed the cleared 0, so this stop pops it and the switch stays on.
  manager.StopCurrentFullScreenBlur();
  EXPECT_TRUE(manager.IsEffectEnabled(Gfx::kEffectFullScreenBlur));
  manager.StopCurrentFullScreenBlur();
  EXPECT_FALSE(manager.IsEffectEnabled(Gfx::kEffectFullScreenBlur));
}

// The volume pass draws at viewport 0, selects viewport 0 at once and updates the lighting
// constants; the mesh ambient is then reset to black with alpha 1.
TEST_F(EffectsTest, TheVolumePassSetsTheViewportAndResetsTheMeshAmbient) {
  manager.SetMeshAmbientColor(Gfx::Color{1, 1, 1, 1});
  manager.ClearCalls();
  manager.GetRenderTask()->vCall();
  EXPECT_EQ(manager.Only({"render_volumetric_fx", "UseViewportImmediate", "UpdateLightingConstants"}),
            (Calls{"render_volumetric_fx 0", "UseViewportImmediate 0", "UpdateLightingConstants"}));
  EXPECT_EQ(manager.GetMeshAmbientColor().r, 0.0f);
  EXPECT_EQ(manager.GetMeshAmbientColor().a, 1.0f);
}

TEST_F(EffectsTest, AFramesThirtyThirdLineIsDropped) {
  // Thirty-three lines are queued, ending at x = 0 to 32.
  for (int i = 0; i < 33; ++i) manager.DrawLine(P(0, 0, 0), P(static_cast<float>(i), 0, 0), Gfx::g_White);
  ASSERT_EQ(manager.GetDebugLines().GetCount(), 32);
  // The queue keeps 32 lines, and the last kept ends at x = 31, so the 33rd add is the one
  // dropped.
  EXPECT_EQ(manager.GetDebugLines().GetLine(31).end.x, 31.0f);
  run_pass(manager);
  EXPECT_EQ(manager.Only({"render_lines"}), Calls{"render_lines 32"});
  // The pass drew all 32 and emptied the queue, so another 32 fit.
  for (int i = 0; i < 32; ++i) manager.DrawLine(P(0, 0, 0), P(1, 0, 0), Gfx::g_White);
  EXPECT_EQ(manager.GetDebugLines().GetCount(), 32);
}

}  // namespace

#pragma once
// A fixture for the console back end of the 3D manager: brings it up on a console with the
// given video output and settings, runs frames on the virtual clock, and takes it down with
// the video-mode table as it found it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/x_gfx3d.h"
#include "platform/gx.h"
#include "platform/sc.h"
#include "platform/vi.h"

namespace Support {

class WiiManager3DTest : public testing::Test {
 protected:
  void SetUp() override { saved_modes_ = all_modes(); }

  void TearDown() override {
    Stop();
    Plat::Test::SetSystemSettings({});
  }

  void Start(const Plat::Test::VideoOutput& output, const Plat::Test::SystemSettings& settings) {
    Plat::Test::SetVideoOutput(output);
    Plat::Test::SetSystemSettings(settings);
    Gfx::Manager3D::Setup(nullptr);
    Gfx::g_WiiManager3D->ForceFrameMinVBlanks(1);
  }

  void Stop() {
    if (Gfx::g_WiiManager3D != nullptr) Gfx::g_WiiManager3D->ForceFrameMinVBlanks(1);
    Gfx::Manager3D::Shutdown();
    Plat::Test::ResetVideo();
    // The 60 Hz patch stays in the table for the rest of a run: a run here is one Start.
    const std::vector<Plat::Gx::RenderModeObj*> modes = table();
    for (size_t i = 0; i < modes.size(); ++i) *modes[i] = saved_modes_[i];
  }

  // Empty frames of one render pass.
  static void RunFrames(int count) {
    for (int i = 0; i < count; ++i) {
      Gfx::g_WiiManager3D->start_render();
      Gfx::g_WiiManager3D->end_render();
    }
  }

  // Lets the graphics processor and the flips catch up with what was sent.
  static void Settle() {
    for (int i = 0; i < 12; ++i) Plat::Vi::WaitForRetrace();
  }

  // One point, so that the draw records the state in force.
  static void DrawPoint() {
    Plat::Gx::ClearVtxDesc();
    Plat::Gx::SetVtxDesc(Plat::Gx::Attr::Position, Plat::Gx::AttrType::Direct);
    Plat::Gx::SetVtxAttrFmt(0, Plat::Gx::Attr::Position, Plat::Gx::CompCount::Three, Plat::Gx::CompType::F32, 0);
    Plat::Gx::Begin(Plat::Gx::Primitive::Points, 0, 1);
    Plat::Gx::Position3f32(0.0f, 0.0f, 0.0f);
    Plat::Gx::End();
  }

  static uint32_t FifoWriteOffset() {
    Plat::Gx::FifoObj* fifo = Plat::Gx::GetCPUFifo();
    void* read = nullptr;
    void* write = nullptr;
    Plat::Gx::GetFifoPtrs(fifo, &read, &write);
    return static_cast<uint32_t>(static_cast<uint8_t*>(write) - static_cast<uint8_t*>(Plat::Gx::GetFifoBase(fifo)));
  }

 private:
  static std::vector<Plat::Gx::RenderModeObj*> table() {
    using namespace Gfx::RenderModes;
    return {&s_rm_ntsc_480_int,     &s_rm_pal_528_int,        &s_rm_ntsc_480_int_ws,   &s_rm_pal_528_int_ws,
            &s_rm_ntsc_480_int_aa,  &s_rm_pal_524_int_aa,     &s_rm_ntsc_480_int_aa_ws, &s_rm_pal_524_int_aa_ws,
            &s_rm_ntsc_480_prog,    &s_rm_ntsc_480_prog_ws,   &s_rm_ntsc_480_prog_aa,  &s_rm_ntsc_480_prog_aa_ws};
  }
  static std::vector<Plat::Gx::RenderModeObj> all_modes() {
    std::vector<Plat::Gx::RenderModeObj> modes;
    for (const Plat::Gx::RenderModeObj* mode : table()) modes.push_back(*mode);
    return modes;
  }

  std::vector<Plat::Gx::RenderModeObj> saved_modes_;
};

}  // namespace Support

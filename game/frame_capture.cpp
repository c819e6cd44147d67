#include "game/frame_capture.h"

#include <cstdio>
#include <vector>

#include "gfx/x_gfx3d.h"
#include "platform/png_writer.h"
#include "platform/xfb_pixel.h"

namespace Game {

bool PngFrames::Finish() {
  if (frames_run_ != 0 && (frames_.Empty() || frames_.Holds(frames_run_))) write(frames_run_);
  return !failed_;
}

void PngFrames::s_frame_over(Tsk::Task<PngFrames>& task) {
  PngFrames& png = task.GetData();
  if (png.frames_run_ != 0 && png.frames_.Holds(png.frames_run_)) png.write(png.frames_run_);
  ++png.frames_run_;
}

void PngFrames::write(uint64_t frame) {
  const Plat::Gx::RenderModeObj& mode = Gfx::g_WiiManager3D->GetRenderMode();
  for (const Plat::Test::RetraceRecord& retrace : Plat::Test::TakeRetraces()) shown_ = retrace;
  const uint32_t width = mode.fb_width;
  const uint32_t lines = mode.xfb_height;
  std::vector<uint8_t> rgb(size_t{width} * lines * 3, 0);
  if (!shown_.black && shown_.frame_buffer != nullptr) {
    rgb = Plat::Xfb::DecodePicture(static_cast<const uint8_t*>(shown_.frame_buffer), width, lines);
  }
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame));
  if (Plat::Test::WritePng(folder_ + name, width, lines, rgb)) {
    ++written_;
  } else if (!failed_) {
    std::fprintf(stderr, "ruko: --png %s: \"%s\" cannot be written\n", folder_.c_str(), name + 1);
    failed_ = true;
  }
}

}  // namespace Game

/*
 * Records each frame once it is over: the task's call as frame N+1 starts captures frame N, and
 * Finish captures the final frame with `last` set. A capture keeps the newest retrace record in
 * shown_, drains the mixed sound and the pad reads, adds the picture, sound and input checksums to
 * the digest, and writes the PNG when the frame is chosen. The first call comes before any frame
 * has run, so it only drains start-up's sound and pad reads, and frame 1's checksums hold only
 * frame 1's.
 */
#include "game/frame_capture.h"

#include <cstdio>

#include "gfx/x_gfx3d.h"
#include "platform/ax.h"
#include "platform/pad.h"
#include "platform/png_writer.h"
#include "platform/xfb_pixel.h"

namespace Game {

bool FrameCapture::Finish() {
  // The last task call counted a frame that no later call captured: three calls capture frames 1
  // and 2 there, and this captures frame 3; zero means no frame ran.
  if (frames_run_ != 0) capture(frames_run_, true);
  return !png_failed_;
}

std::vector<int16_t> FrameCapture::TakeSound() {
  // With keep_sound set, this first appends the sound still pending.
  take_sound();
  return std::move(sound_);
}

void FrameCapture::s_frame_over(Tsk::Task<FrameCapture>& task) {
  FrameCapture& frames = task.GetData();
  if (frames.frames_run_ == 0) {
    frames.take_sound();  // start-up's, in no frame
    input_checksum();
  } else {
    frames.capture(frames.frames_run_, false);
  }
  ++frames.frames_run_;
}

void FrameCapture::capture(uint64_t frame, bool last) {
  // Only the newest retrace is kept; with none taken, shown_ keeps the earlier record and that
  // picture repeats.
  for (const Plat::Test::RetraceRecord& retrace : Plat::Test::TakeRetraces()) shown_ = retrace;
  const checksum32 sound = take_sound();
  const checksum32 input = input_checksum();
  if (outputs_.digest != nullptr) outputs_.digest->AddFrame(frame, {picture_checksum(), sound, input});
  // The digest line is added first, so every frame gets one even without pictures.
  if (outputs_.png_folder.empty()) return;
  const FrameList& list = outputs_.png_frames;
  // With a list, only its frames are written; without one, only the last.
  if (list.Holds(frame) || (last && list.Empty())) write_png(frame);
}

checksum32 FrameCapture::take_sound() {
  // When nothing wants the sound, it is left untaken and the checksum's starting value is
  // returned.
  if (!outputs_.keep_sound && outputs_.digest == nullptr) return Crc::kStart;
  const std::vector<int16_t> mixed = Plat::Test::TakeAudioOutput();
  if (outputs_.keep_sound) sound_.insert(sound_.end(), mixed.begin(), mixed.end());
  return Crc::GenerateCRCFromBytes(mixed.data(), mixed.size() * sizeof(int16_t));
}

checksum32 FrameCapture::picture_checksum() const {
  // Every blanked frame gets the same starting value.
  if (shown_.black || shown_.frame_buffer == nullptr) return Crc::kStart;
  const Plat::Gx::RenderModeObj& mode = Gfx::g_WiiManager3D->GetRenderMode();
  return Crc::GenerateCRCFromBytes(shown_.frame_buffer, size_t{Plat::Xfb::Stride(mode.fb_width)} * mode.xfb_height);
}

// Field by field: the samples' padding holds nothing of theirs.
checksum32 FrameCapture::input_checksum() {
  // Each field's checksum seeds the next, so the fields' order decides the result.
  checksum32 checksum = Crc::kStart;
  for (const Plat::Test::PadRead& read : Plat::Test::TakePadReads()) {
    const Plat::Pad::Status& sample = read.sample;
    const auto add = [&checksum](const auto& field) { checksum = Crc::GenerateCRCFromBytes(&field, sizeof field, checksum); };
    add(read.channel);
    add(sample.hold);
    add(sample.trigger);
    add(sample.release);
    add(sample.acc.x);
    add(sample.acc.y);
    add(sample.acc.z);
    add(sample.pos.x);
    add(sample.pos.y);
    add(sample.dist);
    add(sample.error);
    add(sample.dpd_valid);
  }
  return checksum;
}

void FrameCapture::write_png(uint64_t frame) {
  const Plat::Gx::RenderModeObj& mode = Gfx::g_WiiManager3D->GetRenderMode();
  const uint32_t width = mode.fb_width;
  const uint32_t lines = mode.xfb_height;
  std::vector<uint8_t> rgb(size_t{width} * lines * 3, 0);
  if (!shown_.black && shown_.frame_buffer != nullptr) {
    rgb = Plat::Xfb::DecodePicture(static_cast<const uint8_t*>(shown_.frame_buffer), width, lines);
  }
  char name[32];
  // Zero-padded to six digits: frame 42 gives "/frame-000042.png".
  std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame));
  if (Plat::Test::WritePng(outputs_.png_folder + name, width, lines, rgb)) {
    ++png_written_;
  } else if (!png_failed_) {
    std::fprintf(stderr, "ruko: --png %s: \"%s\" cannot be written\n", outputs_.png_folder.c_str(), name + 1);
    png_failed_ = true;
  }
}

}  // namespace Game

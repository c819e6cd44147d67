/*
 * Plays one THP movie on the 3D manager's display. PlayMovie opens the file, take_display points
 * the frame-buffer globals at the manager's two buffers and resets GX copy state, and play aligns
 * the player's buffer before render_loop draws frame after frame. Each frame runs
 * MovieBeforeRender, then the drawing, then MovieDoneRender, which copies into MovieCurrentBuffer
 * and flips buffers in MovieSwapBuffers. Afterwards give_display_back restores the manager's
 * anti-aliasing and GX state.
 */
#include "core/movie.h"

#include <cstdio>

#include "core/disc_error.h"
#include "core/mem.h"
#include "core/render_gate.h"
#include "core/startup.h"
#include "core/sys_aud_manager.h"
#include "core/thp_player.h"
#include "core/x_sys_aud_device.h"
#include "gfx/x_gfx3d.h"
#include "platform/ax.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "platform/vi.h"

namespace Video {

namespace {

using namespace Plat::Gx;

constexpr int32_t kRemote = 0;
constexpr uint32_t kSkipButton = Plat::Pad::kButtonA;
constexpr int32_t kScreenHeight = 448;
constexpr uint32_t kRestartCode = 3;
constexpr uintptr_t kBufferAlignment = 32;

// MovieCurrentBuffer is the buffer the next CopyDisp writes into. s_home_latch keeps Home's held
// state between reads and across movies.
void* MovieFrameBuffer1 = nullptr;
void* MovieFrameBuffer2 = nullptr;
void* MovieCurrentBuffer = nullptr;
bool MovieFirstFrame = false;
bool s_home_latch = false;

struct Placement {
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Off the console the restart and power-off return; then the movie gives up.
bool act_on_console_buttons() {
  // Reset wins when both flags are set; the screen is blackened and a retrace passes before the
  // console restarts or shuts down.
  const bool reset = Util::g_ResetCalled.load() != 0;
  if (reset || Util::g_PowerCalled.load() != 0) {
    Plat::Vi::SetBlack(true);
    Plat::Vi::Flush();
    Plat::Vi::WaitForRetrace();
    if (reset) {
      Plat::Os::Restart(kRestartCode);
    } else {
      Plat::Os::ShutdownSystem();
    }
  }
  return Plat::Os::IsSystemExitRequested();
}

// The display as the movie needs it: the game's callbacks off, its FIFO's breakpoint
// released so the commands here run, no anti-aliasing, and a black first frame buffer.
void take_display(Gfx::WiiManager3D& manager, bool aa_on) {
  Plat::Pad::DisableDPD(kRemote);
  MovieFrameBuffer1 = manager.GetXfb(0);
  MovieFrameBuffer2 = manager.GetXfb(1);
  MovieCurrentBuffer = MovieFrameBuffer1;
  if (aa_on) manager.SetFullScreenAAMode(false, true);
  SetDrawSyncCallback(nullptr);
  Plat::Vi::SetPreRetraceCallback(nullptr);
  Plat::Vi::SetPostRetraceCallback(nullptr);
  DisableBreakPt();
  Plat::Ax::AiInit();
  Plat::Ax::MixInit();

  const RenderModeObj& mode = manager.GetRenderMode();
  SetDispCopyGamma(1.0f);
  const uint8_t no_pattern[12][2] = {};
  const uint8_t no_filter[7] = {};
  SetCopyFilter(false, no_pattern, false, no_filter);
  SetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
  SetViewport(0.0f, 0.0f, mode.fb_width, mode.xfb_height, 0.0f, 1.0f);
  SetScissor(0, 0, mode.fb_width, mode.efb_height);
  CopyDisp(MovieFrameBuffer1, true);
  MovieFirstFrame = true;
}

// Undoes the movie's changes: the manager's own mode, then the TEV, cull, copy-filter and
// pixel-format settings.
void give_display_back(Gfx::WiiManager3D& manager, bool aa_on) {
  if (aa_on) {
    manager.SetFullScreenAAMode(true, true);
  } else {
    manager.Reset();
  }
  const RenderModeObj& mode = manager.GetRenderMode();
  SetNumTevStages(1);
  SetTevOrder(1, 0, 0, RasColor::Color0A0);
  SetCullMode(CullMode::Front);
  SetCopyFilter(mode.aa, mode.sample_pattern, true, mode.vfilter);
  SetPixelFmt(aa_on ? PixelFormat::Rgb565Z16 : PixelFormat::Rgb8Z24, ZFormat::Linear);
  Plat::Pad::EnableDPD(kRemote);
}

void restore_audio_callback() {
  if (Sys::Audio::g_Manager == nullptr) return;
  if (auto* device = dynamic_cast<Sys::Audio::WiiDevice*>(Sys::Audio::g_Manager->GetDevice())) {
    device->RestoreCallback();
  }
}

void* allocate(uint32_t bytes) {
  void* memory = Mem::Alloc(bytes);
  // A failed allocation is retried once from the asset heap, and only when switching to it
  // succeeds.
  if (memory == nullptr && Mem::UseAllocator(Mem::heap_assets, true)) memory = Mem::Alloc(bytes);
  return memory;
}

int choose_track(const THPAudioInfo& audio) {
  if (audio.snd_num_tracks <= 1) return 0;
  // The time base's low word, as the console's tick reads it.
  return static_cast<int>(static_cast<uint32_t>(Plat::Os::GetTime()) % audio.snd_num_tracks);
}

// One frame of the disc-error screen, under the render gate: the reader sets the screen up
// and takes it down under it too.
void render_disc_error(const RenderModeObj& mode) {
  MovieBeforeRender(mode);
  Mlp::RenderGate::Enter();
  if (IsDiscErrorDisplaySetup()) RenderDiscErrorMessage(THPDVDGetError());
  Mlp::RenderGate::Leave();
  MovieDoneRender();
}

// One frame of the picture; true when the player skips the movie.
bool render_picture(const RenderModeObj& mode, const Placement& at, bool skippable) {
  bool home_held = false;
  // Input is read even when the movie cannot be skipped, so the Home latch keeps up; a skip still
  // lets this frame be drawn.
  const bool skip = CheckForInput(home_held) && skippable;
  MovieBeforeRender(mode);
  THPPlayerDrawCurrentFrame(mode, 0, at.y, at.width, at.height);
  THPPlayerDrawDone();
  if (home_held) s_display_homemenu_prohibited_icon();
  MovieDoneRender();
  return skip;
}

void render_loop(const RenderModeObj& mode, const Placement& at, bool skippable) {
  for (;;) {
    if (act_on_console_buttons()) return;
    // While a disc error stands, neither the picture nor the player's state is looked at, so only
    // a cleared flag or a system exit leaves this path.
    if (g_DiscErrorDetected.load()) {
      render_disc_error(mode);
      continue;
    }
    const bool skip = render_picture(mode, at, skippable);
    const uint8_t state = THPPlayerGetState();
    if (skip || state == kThpStatePlayed || state == kThpStateError) return;
  }
}

void play(const RenderModeObj& mode, bool skippable) {
  THPVideoInfo video;
  THPAudioInfo audio;
  THPPlayerGetVideoInfo(&video);
  THPPlayerGetAudioInfo(&audio);
  Placement at;
  // Centres the picture vertically: a 336-row movie gives (448 - 336) >> 1 = 56.
  at.y = static_cast<uint32_t>((kScreenHeight - static_cast<int32_t>(video.y_size)) >> 1);
  at.width = video.x_size;
  at.height = video.y_size;
  // The 31 spare bytes let the start move up to the next 32-byte boundary: an address ending in
  // 0x1C moves by 4, one already aligned by 0.
  const uint32_t need = THPPlayerCalcNeedMemory() + (kBufferAlignment - 1);
  void* memory = allocate(need);
  if (memory != nullptr) {
    const auto address = reinterpret_cast<uintptr_t>(memory);
    auto* aligned = static_cast<uint8_t*>(memory) + ((kBufferAlignment - address % kBufferAlignment) % kBufferAlignment);
    THPPlayerSetBuffer(aligned);
    const bool prepared = THPPlayerPrepare(0, 0, choose_track(audio));
    SetCullMode(CullMode::Back);
    THPPlayerPlay();
    // A failed prepare skips the loop, but the player is still stopped and closed below.
    if (prepared) render_loop(mode, at, skippable);
  }
  THPPlayerStop();
  THPPlayerClose();
  Mem::Free(memory);
}

}  // namespace

bool PlayMovie(const char* name, bool skippable) {
  Gfx::WiiManager3D* manager = Gfx::g_WiiManager3D;
  char path[256];
  // A name that would be cut short fails: with the 11 fixed characters and the terminator, names
  // of up to 244 characters fit.
  if (manager == nullptr || std::snprintf(path, sizeof path, "movies/%s.thp", name) >= static_cast<int>(sizeof path)) {
    return false;
  }
  if (!THPPlayerInit(1)) return false;
  if (!THPPlayerOpen(path, 0)) {
    THPPlayerQuit();
    return false;
  }
  // Read before take_display, which switches anti-aliasing off in the manager, so the handback
  // knows which mode to restore.
  const bool aa_on = manager->GetRenderMode().aa;
  take_display(*manager, aa_on);
  play(manager->GetRenderMode(), skippable);
  THPPlayerQuit();
  Plat::Vi::WaitForRetrace();
  restore_audio_callback();
  give_display_back(*manager, aa_on);
  return true;
}

bool CheckForInput(bool& home_held) {
  uint32_t type = 0;
  // A missing remote or a read error returns early without touching home_held, leaving the
  // caller's value.
  if (Plat::Pad::Probe(kRemote, &type) != Plat::Pad::kOk) return false;
  Plat::Pad::RawStatus raw;
  Plat::Pad::WpadRead(kRemote, &raw);
  Plat::Pad::Status samples[Plat::Pad::kMaxReadBufs];
  const int32_t count = Plat::Pad::Read(kRemote, samples, Plat::Pad::kMaxReadBufs);
  if (count > 0 && samples[0].error != 0) return false;
  const bool classic = type == Plat::Pad::kDeviceClassic;
  // Only the first sample counts, and a press wins over a release in the same sample.
  if (count > 0 && IsHomeButton(samples[0].trigger, classic)) {
    s_home_latch = true;
  } else if (count > 0 && IsHomeButton(samples[0].release, classic)) {
    s_home_latch = false;
  }
  home_held = s_home_latch;
  return (raw.hold & kSkipButton) != 0;
}

void MovieBeforeRender(const RenderModeObj& mode) {
  SetViewport(0.0f, 0.0f, mode.fb_width, mode.efb_height, 0.0f, 1.0f);
  InvalidateVtxCache();
  InvalidateTexAll();
}

void MovieDoneRender() {
  SetZMode(true, Compare::LessEqual, true);
  SetColorUpdate(true);
  // The frame goes into the buffer not on screen, and DrawDone waits for it to finish before the
  // swap shows it.
  CopyDisp(MovieCurrentBuffer, true);
  DrawDone();
  MovieSwapBuffers();
}

void MovieSwapBuffers() {
  Plat::Vi::SetNextFrameBuffer(MovieCurrentBuffer);
  // The first frame after take_display also unblanks the video output, once its buffer has been
  // set.
  if (MovieFirstFrame) {
    Plat::Vi::SetBlack(false);
    MovieFirstFrame = false;
  }
  Plat::Vi::Flush();
  Plat::Vi::WaitForRetrace();
  MovieCurrentBuffer = MovieCurrentBuffer == MovieFrameBuffer1 ? MovieFrameBuffer2 : MovieFrameBuffer1;
}

void s_display_homemenu_prohibited_icon() { DrawHomeProhibitedIcon(); }

}  // namespace Video

// The console back end: set-up, the video mode and the anti-aliasing switch.

#include "gfx/x_gfx3d.h"

#include <cstring>

#include "core/mainloop.h"
#include "core/mem.h"
#include "gfx/video_mode.h"
#include "gfx/x_material.h"
#include "platform/sc.h"
#include "platform/vi.h"

namespace Gfx {

WiiManager3D* g_WiiManager3D = nullptr;

namespace {

// The allocation is 32 bytes over kFifoSize, so align32 can move the start up to a 32-byte
// boundary and still leave kFifoSize bytes.
constexpr uint32_t kFifoAllocation = WiiManager3D::kFifoSize + 32;
constexpr uint32_t kFifoHighWater = WiiManager3D::kFifoSize - 16 * 1024;
constexpr uint32_t kFifoLowWater = WiiManager3D::kFifoSize / 2;
constexpr uint32_t kZClearAllocation = 18'463;
constexpr uint16_t kOverscanLines = 16;
constexpr uint32_t kModeSettleRetraces = 2;
constexpr uint32_t kProgressiveSettleRetraces = 100;
constexpr unsigned int kAaSwitchPauseMilliseconds = 250;

// Rounds up to the next multiple of 32, so 0x1001 becomes 0x1020; callers keep the unaligned block
// for Mem::Free.
void* align32(void* block) {
  const auto address = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<void*>((address + 31) & ~uintptr_t{31});
}

uint32_t round_up16(uint32_t value) { return (value + 15) & ~uint32_t{15}; }

void wait_retraces(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Plat::Vi::WaitForRetrace();
}

}  // namespace

// The settings are ignored. Both globals point at the instance before initialize runs, so the
// callbacks and the swap thread it starts can reach it through g_WiiManager3D.
bool Manager3D::Setup(const Manager3DSettings*) {
  WiiManager3D* manager = new WiiManager3D;
  g_WiiManager3D = manager;
  g_Manager3D = manager;
  manager->initialize();
  return true;
}

// Shutdown calls deinitialize and then deletes the manager, so destroy_sync_machine runs twice on
// this path, the second time in the destructor. The globals are cleared even when nothing was set
// up.
bool Manager3D::Shutdown() {
  if (g_Manager3D != nullptr) {
    g_Manager3D->deinitialize();
    delete g_Manager3D;
  }
  g_Manager3D = nullptr;
  g_WiiManager3D = nullptr;
  return true;
}

WiiManager3D::WiiManager3D() : Manager3D(nullptr) {}

// The console never gives this memory back; off it, the program's end should leave nothing.
WiiManager3D::~WiiManager3D() {
  destroy_sync_machine();
  Mem::Free(zclear_block_);
  for (void* block : xfb_block_) Mem::Free(block);
  Mem::Free(fifo_block_);
  // Cleared only if it still names this instance.
  if (g_WiiManager3D == this) g_WiiManager3D = nullptr;
}

Material* WiiManager3D::CreateNewMaterial() { return new WiiMaterial; }

Material* WiiManager3D::CreateNewMaterial(unsigned char* data) {
  return data == nullptr ? nullptr : new WiiMaterial(data);
}

int WiiManager3D::GetScreenWidth() { return widescreen_ ? 853 : Manager3D::GetScreenWidth(); }

bool WiiManager3D::initialize() {
  pacing_.Fill(FramePacing::kStartTime);
  Plat::Vi::Init();
  widescreen_ = Plat::Sc::GetAspectRatio() == Plat::Sc::kAspectRatio16x9;
  // The mode must be chosen first, because the XFB sizes in allocate_buffers and the render state
  // all read render_mode_.
  choose_start_mode();
  SetVideoMode(render_mode_.xfb_height == 448 || render_mode_.xfb_height == 542 ? kMode640x448 : kMode640x480);
  render_xfb_ = display_xfb_ = 0;
  gpu_metric_base_ = 0;
  aa_requested_ = render_mode_.aa;
  allocate_buffers();
  init_fifo();
  init_render_state();
  Plat::Gx::SetGPMetric(Plat::Gx::Perf0::GpClocks, Plat::Gx::Perf1::None);
  // From here on the graphics processor runs only what the swap thread lets go.
  Plat::Gx::SetDrawDone();
  void* read = nullptr;
  void* write = nullptr;
  Plat::Gx::GetFifoPtrs(fifo_object_, &read, &write);
  // The breakpoint sits at the current write pointer, so whatever the main thread writes after it
  // waits until the swap thread moves the breakpoint on.
  Plat::Gx::EnableBreakPt(write);
  init_sync_machine();
  Manager3D::initialize();
  set_rendering_ready(true);
  // Two-pass rendering follows whether the chosen mode is anti-aliased.
  if (Mlp::g_Manager != nullptr) Mlp::g_Manager->SetTwoPassRender(render_mode_.aa);
  return true;
}

void WiiManager3D::choose_start_mode() {
  // Progressive scan is chosen only when the setting and the DTV status both read 1; otherwise the
  // mode is interlaced.
  progressive_ = Plat::Sc::GetProgressiveMode() == 1 && Plat::Vi::GetDTVStatus() == 1;
  const Plat::Gx::RenderModeObj* record =
      progressive_ ? s_get_progressive_mode(false, widescreen_) : s_get_interlaced_mode(false, widescreen_);
  Plat::Gx::AdjustForOverscan(*record, render_mode_, 0, kOverscanLines);
}

void WiiManager3D::allocate_buffers() {
  fifo_block_ = Mem::Alloc(kFifoAllocation);
  fifo_ = align32(fifo_block_);
  // Each line is the width rounded to 16, at 2 bytes a pixel; the +62 and the mask round up to 32
  // and add 32 spare bytes for align32. For 640 × 480: 614,400 + 62 = 614,462, which masks to
  // 614,432.
  const uint32_t xfb_bytes = (round_up16(render_mode_.fb_width) * render_mode_.xfb_height * 2 + 62) & ~uint32_t{31};
  {
    // Only the XFBs come from the assets heap; the FIFO and z-clear blocks use whatever allocator
    // is current.
    Mem::ScopedAllocator assets(Mem::heap_assets);
    for (int i = 0; i < 2; ++i) {
      xfb_block_[i] = Mem::Alloc(xfb_bytes);
      xfb_[i] = align32(xfb_block_[i]);
    }
  }
  zclear_block_ = Mem::Alloc(kZClearAllocation);
  zclear_ = align32(zclear_block_);
}

void WiiManager3D::init_fifo() {
  Plat::Gx::Init(fifo_, kFifoSize);
  fifo_object_ = Plat::Gx::GetCPUFifo();
  Plat::Gx::InitFifoLimits(fifo_object_, kFifoHighWater, kFifoLowWater);
  Plat::Gx::SetCPUFifo(fifo_object_);
  Plat::Gx::SetGPFifo(fifo_object_);
}

bool WiiManager3D::init_render_state() {
  // Kept for toggle_aa, which sizes the second half of an anti-aliased picture from it.
  y_scale_ = Plat::Gx::GetYScaleFactor(render_mode_.efb_height, render_mode_.xfb_height);
  Plat::Gx::SetDispCopyYScale(y_scale_);
  set_copy_settings();
  Plat::Gx::SetDispCopyGamma(1.0f);
  // Anti-aliased modes draw in Rgb565Z16 and others in Rgb8Z24; the requested copies start equal
  // to the applied ones.
  pixel_format_ = requested_pixel_format_ =
      render_mode_.aa ? Plat::Gx::PixelFormat::Rgb565Z16 : Plat::Gx::PixelFormat::Rgb8Z24;
  Plat::Gx::SetPixelFmt(pixel_format_, Plat::Gx::ZFormat::Linear);
  set_full_viewport();
  clear_frame_buffers();
  Plat::Vi::Configure(render_mode_);
  Plat::Vi::Flush();
  wait_for_mode();
  Plat::Vi::SetNextFrameBuffer(xfb_[0]);
  Plat::Vi::Flush();
  Plat::Vi::WaitForRetrace();
  render_xfb_ = display_xfb_ = 0;
  if (render_mode_.tv_mode & 1) Plat::Vi::WaitForRetrace();
  ambient_color_ = {255, 255, 255, 255};
  z_test_ = z_write_ = true;
  Plat::Gx::SetZMode(true, Plat::Gx::Compare::LessEqual, true);
  dither_ = requested_dither_ = render_mode_.aa;
  Plat::Gx::SetDither(dither_);
  Plat::Gx::SetZCompLoc(false);
  SetNumViewports(1);
  SetViewport(0, Viewport{0, 0, static_cast<uint32_t>(GetBufferWidth()), static_cast<uint32_t>(GetBufferHeight()),
                          0.0254f, 1016.0f});
  SetCullMode(CullMode::Front);
  return true;
}

void WiiManager3D::set_copy_settings() {
  Plat::Gx::SetDispCopySrc(0, 0, render_mode_.fb_width, render_mode_.efb_height);
  Plat::Gx::SetDispCopyDst(render_mode_.fb_width, render_mode_.xfb_height);
  Plat::Gx::SetCopyFilter(render_mode_.aa, render_mode_.sample_pattern, true, render_mode_.vfilter);
}

void WiiManager3D::apply_pixel_format() {
  Plat::Gx::SetPixelFmt(pixel_format_, Plat::Gx::ZFormat::Linear);
  Plat::Gx::SetDither(dither_);
}

void WiiManager3D::set_full_viewport() {
  const float width = render_mode_.fb_width;
  const float height = render_mode_.efb_height;
  Plat::Gx::SetViewport(0.0f, 0.0f, width, height, 0.0f, 1.0f);
  Plat::Gx::SetScissor(0, 0, render_mode_.fb_width, render_mode_.efb_height);
  Plat::Gx::SetScissorBoxOffset(0, 0);
}

// Both XFBs start with the clear colour.
void WiiManager3D::clear_frame_buffers() {
  // Only the first copy passes true; the three after it copy the EFB as that copy left it.
  Plat::Gx::CopyDisp(xfb_[0], true);
  Plat::Gx::CopyDisp(xfb_[0], false);
  Plat::Gx::CopyDisp(xfb_[1], false);
  Plat::Gx::CopyDisp(xfb_[1], false);
}

// A television takes long to switch to progressive scan.
void WiiManager3D::wait_for_mode() {
  // Switching applies only when progressive scan is wanted and the video unit is not in it yet; it
  // then waits 100 retraces instead of 2.
  const bool switching = progressive_ && Plat::Vi::GetScanMode() != Plat::Vi::kScanProgressive;
  wait_retraces(switching ? kProgressiveSettleRetraces : kModeSettleRetraces);
}

void WiiManager3D::SetFullScreenAAMode(bool on, bool now) {
  // With now false, only the wish is stored, and it is applied at the next frame start.
  aa_requested_ = on;
  if (now) toggle_aa();
}

bool WiiManager3D::toggle_aa() {
  // Pauses, then Reset empties the FIFO before the video mode changes under it.
  Async::Sleep(kAaSwitchPauseMilliseconds);
  Reset();
  const Plat::Gx::RenderModeObj* record = progressive_ ? s_get_progressive_mode(aa_requested_, widescreen_)
                                                       : s_get_interlaced_mode(aa_requested_, widescreen_);
  Plat::Gx::AdjustForOverscan(*record, render_mode_, 0, kOverscanLines);
  // An odd EFB height is made even, so 527 becomes 528.
  if (render_mode_.efb_height & 1) ++render_mode_.efb_height;
  set_copy_settings();
  const bool aa = render_mode_.aa;
  pixel_format_ = requested_pixel_format_ = aa ? Plat::Gx::PixelFormat::Rgb565Z16 : Plat::Gx::PixelFormat::Rgb8Z24;
  dither_ = requested_dither_ = aa;
  apply_pixel_format();
  Plat::Vi::Configure(render_mode_);
  Plat::Vi::Flush();
  if (aa) {
    pass_count_ = 0;
    // This is the byte offset of the picture's second half in an XFB: 224 lines scaled by y_scale_
    // (one more on PAL interlaced), times the width rounded to 16, at 2 bytes a pixel. With
    // y_scale_ 1.0 and width 640, that is 640 × 224 × 2 = 286,720.
    uint32_t rows = static_cast<uint32_t>(224.0f * y_scale_);
    if (render_mode_.tv_mode == Plat::Gx::kTvModePalInterlaced) ++rows;
    second_half_offset_ = round_up16(render_mode_.fb_width) * rows * 2;
    // Anti-aliased drawing restarts at pass 0 and XFB 0.
    Plat::Vi::SetNextFrameBuffer(xfb_[0]);
    render_xfb_ = display_xfb_ = 0;
    Plat::Vi::Flush();
  } else {
    set_full_viewport();
  }
  if (Mlp::g_Manager != nullptr) Mlp::g_Manager->SetTwoPassRender(aa);
  return true;
}

bool WiiManager3D::deinitialize() {
  // The sync machinery is torn down before the base class deinitializes.
  destroy_sync_machine();
  return Manager3D::deinitialize();
}

}  // namespace Gfx

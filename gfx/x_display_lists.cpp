// The console back end's display lists: the ring of FIFO ranges, the swap thread that lets
// the graphics processor run them, the draw-sync and retrace callbacks, and frame pacing.

#include <atomic>
#include <cstring>

#include "core/system_time.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_render_states.h"
#include "platform/vi.h"

namespace Gfx {

namespace {

// FIFO offsets of each list: just after its end-of-drawing token, and at its end.
uint32_t s_dl_pre_copy[WiiManager3D::kRingSlots];
uint32_t s_dl_end[WiiManager3D::kRingSlots];
// The CPU fills slot s_dl_write_count in end_render and the swap thread consumes slot
// s_dl_read_count; both advance through next_slot and wrap after kRingSlots lists.
uint32_t s_dl_write_count = 0;
uint32_t s_dl_read_count = 0;
// A finished picture waits in an XFB; the pre-retrace callback has just shown it. Handed
// from one interrupt-level callback to the next.
std::atomic<bool> s_should_flip{false};
std::atomic<bool> s_flip_triggered{false};
// The minimum set through ForceFrameMinVBlanks, and the minimum the pacing last computed from it;
// the pre-retrace callback flips only once the computed number of retraces has passed.
std::atomic<int> s_requested_min_frame_vb_count{1};
std::atomic<int> s_computed_min_frame_vb_count{1};
alignas(32) uint8_t s_stack[WiiManager3D::kSwapThreadStackSize];
// Where the second anti-aliased pass throws the two EFB lines it clears: 640 x 2 lines.
alignas(32) uint8_t s_garbage[640 * 2 * 2];

constexpr int kSwapThreadClass = 5;
constexpr uint32_t kVideoReconfigureFrames = 10;
constexpr uint32_t kFlipThatShowsThePicture = 2;

uint32_t next_slot(uint32_t slot) { return (slot + 1) % WiiManager3D::kRingSlots; }
// Adding kRingSlots before subtracting keeps slot 0 from underflowing: if kRingSlots were 4, slot
// 0 would give (0 + 3) % 4 = 3.
uint32_t previous_slot(uint32_t slot) { return (slot + WiiManager3D::kRingSlots - 1) % WiiManager3D::kRingSlots; }

// Bytes from `from` forward to `to` in the FIFO ring.
uint32_t ring_distance(uint32_t from, uint32_t to) {
  // Once the writer has wrapped past the end, the distance goes round: from kFifoSize - 0x100 to
  // 0x40 it is 0x140 bytes. Equal offsets give 0, never a full ring.
  return to >= from ? to - from : WiiManager3D::kFifoSize - from + to;
}

uint32_t gp_clocks() {
  uint32_t clocks = 0;
  uint32_t unused = 0;
  // Only the first metric counter is used; the second is read and dropped.
  Plat::Gx::ReadGPMetric(&clocks, &unused);
  return clocks;
}

// Adapts the thread entry signature to the static member; the argument is ignored and the manager
// comes from g_WiiManager3D.
void swap_thread_entry(void*) { WiiManager3D::s_display_list_swap_thread(); }

}  // namespace

void WiiManager3D::ForceFrameMinVBlanks(unsigned int vblanks) {
  s_requested_min_frame_vb_count = static_cast<int>(vblanks);
}

int WiiManager3D::GetComputedMinVBlanks() const { return s_computed_min_frame_vb_count; }

uint32_t WiiManager3D::fifo_write_offset() const {
  void* read = nullptr;
  void* write = nullptr;
  Plat::Gx::GetFifoPtrs(fifo_object_, &read, &write);
  // The CPU write pointer as an offset from the FIFO base, the form in which the s_dl offsets are
  // kept.
  return static_cast<uint32_t>(static_cast<uint8_t*>(write) - static_cast<uint8_t*>(fifo_));
}

void WiiManager3D::init_sync_machine() {
  pass_count_ = 0;
  s_dl_write_count = s_dl_read_count = 0;
  s_should_flip = false;
  s_flip_triggered = false;
  for (uint32_t slot = 0; slot < kRingSlots; ++slot) s_dl_pre_copy[slot] = s_dl_end[slot] = 0;
  slot_sem_ = Async::CreateSemaphore(0, 2);
  draw_done_sem_ = Async::CreateSemaphore(0, 0);
  copy_done_sem_ = Async::CreateSemaphore(0, 0);
  list_ready_sem_ = Async::CreateSemaphore(0, 0);
  flip_done_sem_ = Async::CreateSemaphore(0, 1);
  Plat::Gx::SetDrawSyncCallback(&s_draw_sync_callback);
  Plat::Vi::SetPreRetraceCallback([](uint32_t count) { s_pre_vsync_callback(count); });
  Plat::Vi::SetPostRetraceCallback([](uint32_t count) { s_post_vsync_callback(count); });
  std::memset(s_stack, 0xAB, sizeof s_stack);
  Async::StartThread(swap_thread_, "DL_SwapThread", kSwapThreadClass, &swap_thread_entry, nullptr, s_stack,
                     sizeof s_stack);
}

// The callbacks go first and the thread next, so that nothing waits on or posts to a
// semaphore once it is destroyed.
void WiiManager3D::destroy_sync_machine() {
  Plat::Gx::SetDrawSyncCallback(nullptr);
  Plat::Vi::SetPreRetraceCallback(nullptr);
  Plat::Vi::SetPostRetraceCallback(nullptr);
  Async::DestroyThread(swap_thread_);
  swap_thread_ = nullptr;
  // Each semaphore is destroyed and its member nulled, so a later init_sync_machine starts from
  // fresh ones.
  for (Async::Semaphore** semaphore : {&slot_sem_, &draw_done_sem_, &copy_done_sem_, &list_ready_sem_, &flip_done_sem_}) {
    Async::DestroySemaphore(*semaphore);
    *semaphore = nullptr;
  }
}

// The swap thread goes before the FIFO is emptied, so that it cannot move the breakpoint
// over what is discarded.
void WiiManager3D::Reset() {
  destroy_sync_machine();
  // The read and write pointers both go to the FIFO base, and the breakpoint is placed there, so
  // the graphics processor holds until the swap thread moves the breakpoint over a finished list.
  Plat::Gx::InitFifoPtrs(fifo_object_, fifo_, fifo_);
  Plat::Gx::SetCPUFifo(fifo_object_);
  Plat::Gx::EnableBreakPt(fifo_);
  Plat::Gx::SetGPFifo(fifo_object_);
  init_sync_machine();
  pacing_.Fill(FramePacing::kStartTime);
  gpu_metric_base_ = 0;
}

void WiiManager3D::s_display_list_swap_thread() {
  WiiManager3D& m = *g_WiiManager3D;
  uint8_t* fifo = static_cast<uint8_t*>(m.fifo_);
  for (;;) {
    Async::WaitForSemaphore(m.list_ready_sem_);
    // The processor may run the list only up to just after its end-of-drawing token, stopping
    // before the picture copy.
    Plat::Gx::EnableBreakPt(fifo + s_dl_pre_copy[s_dl_read_count]);
    Async::WaitForSemaphore(m.flip_done_sem_);
    Async::WaitForSemaphore(m.draw_done_sem_);
    // Only after the previous flip and the end of drawing does the breakpoint move to the list's
    // end, letting the copy commands run.
    Plat::Gx::EnableBreakPt(fifo + s_dl_end[s_dl_read_count]);
    s_dl_read_count = next_slot(s_dl_read_count);
    // The next list is not released until this one's copy is reported: by kTokenCopyDone, or by
    // kTokenFirstPassEnd for an anti-aliased first pass, which issues no copy-done token.
    Async::WaitForSemaphore(m.copy_done_sem_);
  }
}

void WiiManager3D::s_draw_sync_callback(unsigned short token) {
  WiiManager3D* m = g_WiiManager3D;
  if (m == nullptr) return;
  const auto gpu_time = [m] {
    m->gpu_frame_time_ = static_cast<uint32_t>((gp_clocks() - m->gpu_metric_base_) / kGpClocksPerMicrosecond);
  };
  switch (token) {
    case kTokenListStart:
      // The metric counts from zero at each list that starts a picture; a second pass keeps
      // counting.
      Plat::Gx::ClearGPMetric();
      break;
    case kTokenSecondPassStart:
      // At the first pass's end the base was the clock count; here it becomes the clocks since
      // then, so the gap between passes is left out: ending at 1000, restarting at 1400 and ending
      // at 2200 gives 2200 - 400 = 1800 clocks.
      m->gpu_metric_base_ = uint64_t{gp_clocks()} - m->gpu_metric_base_;
      break;
    case kTokenDrawEnd:
      gpu_time();
      Async::PostSemaphore(m->draw_done_sem_);
      // Each end of drawing frees one slot, which start_frame or the second-pass wait in
      // start_render takes.
      Async::PostSemaphore(m->slot_sem_);
      break;
    case kTokenFirstPassEnd:
      Async::PostSemaphore(m->draw_done_sem_);
      Async::PostSemaphore(m->slot_sem_);
      Async::PostSemaphore(m->copy_done_sem_);
      m->gpu_metric_base_ = gp_clocks();
      break;
    case kTokenSecondPassEnd:
      gpu_time();
      Async::PostSemaphore(m->draw_done_sem_);
      Async::PostSemaphore(m->slot_sem_);
      Async::PostSemaphore(m->flip_done_sem_);
      break;
    case kTokenCopyDone:
      Async::PostSemaphore(m->copy_done_sem_);
      // The picture now sits in an XFB; the next pre-retrace callback that finds enough retraces
      // passed shows it.
      s_should_flip = true;
      break;
    default:
      break;
  }
}

void WiiManager3D::s_pre_vsync_callback(unsigned long retrace_count) {
  WiiManager3D* m = g_WiiManager3D;
  if (m == nullptr || !s_should_flip) return;
  // The unsigned subtraction stays right across a wrap of the retrace counter; with the last flip
  // at 100 and a minimum of 2, retrace 101 waits and 102 flips.
  if (static_cast<uint32_t>(retrace_count) - m->last_flip_count_ < static_cast<uint32_t>(s_computed_min_frame_vb_count.load())) {
    return;
  }
  s_should_flip = false;
  s_flip_triggered = true;
  Plat::Vi::SetNextFrameBuffer(m->xfb_[m->display_xfb_]);
  m->display_xfb_ ^= 1;
  // The display is unblanked once, on the second flip; the equality test keeps later flips from
  // calling SetBlack again.
  if (++m->flips_ == kFlipThatShowsThePicture) Plat::Vi::SetBlack(false);
  Plat::Vi::Flush();
}

void WiiManager3D::s_post_vsync_callback(unsigned long retrace_count) {
  WiiManager3D* m = g_WiiManager3D;
  if (m == nullptr || !s_flip_triggered) return;
  s_flip_triggered = false;
  const auto count = static_cast<uint32_t>(retrace_count);
  // Retraces between the previous flip and this one, for example 3 when the flips fell on retraces
  // 100 and 103.
  m->last_frame_vblanks_ = count - m->last_flip_count_;
  m->last_flip_count_ = count;
  Async::PostSemaphore(m->flip_done_sem_);
}

// Without anti-aliasing every pass is a first pass; with it, odd pass counts are the second half
// of a picture.
bool WiiManager3D::is_second_pass() const { return render_mode_.aa && (pass_count_ & 1) != 0; }

void WiiManager3D::start_render() {
  // Configure runs on each of the first nine renders, while frame_starts_ goes from 1 to 9.
  if (++frame_starts_ < kVideoReconfigureFrames) Plat::Vi::Configure(render_mode_);
  if (is_second_pass()) {
    // The wait for the slot is no CPU time of the frame.
    const uint64_t before = Tmr::GetSystemTimeInUSec();
    Async::WaitForSemaphore(slot_sem_);
    // Moving the start time forward by the wait keeps it out of the cpu_frame_time_ measured at
    // the next start_frame.
    frame_start_time_ += Tmr::GetSystemTimeInUSec() - before;
  } else {
    start_frame();
  }
  update_pacing();
  // The last material and light count are forgotten, so this list's first draw sets them again; -1
  // matches no real light count.
  g_RenderStates.last_material = nullptr;
  g_RenderStates.last_light_count = -1;
  start_display_list();
  Plat::Gx::InvalidateVtxCache();
  Plat::Gx::InvalidateTexAll();
  Plat::Gx::SetCopyClear(bytes_of(GetBackgroundColor()), 0xFFFFFF);
}

void WiiManager3D::start_frame() {
  cpu_frame_time_ = static_cast<uint32_t>(Tmr::GetSystemTimeInUSec() - frame_start_time_);
  // Changes to AA, pixel format and dither are applied only here, between whole pictures, never
  // between the two passes of one.
  if (aa_requested_ != render_mode_.aa) toggle_aa();
  if (requested_pixel_format_ != pixel_format_) {
    pixel_format_ = requested_pixel_format_;
    Plat::Gx::SetPixelFmt(pixel_format_, Plat::Gx::ZFormat::Linear);
  }
  if (requested_dither_ != dither_) {
    dither_ = requested_dither_;
    Plat::Gx::SetDither(dither_);
  }
  Async::WaitForSemaphore(slot_sem_);
  // The start is taken after the slot wait, so time spent blocked on the graphics processor is not
  // counted as CPU time.
  frame_start_time_ = Tmr::GetSystemTimeInUSec();
}

void WiiManager3D::update_pacing() {
  const int vblanks =
      pacing_.Update(cpu_frame_time_, gpu_frame_time_, s_requested_min_frame_vb_count, s_computed_min_frame_vb_count);
  // The result becomes the computed minimum that the pre-retrace callback compares against.
  s_computed_min_frame_vb_count = vblanks;
}

void WiiManager3D::start_display_list() {
  if (!render_mode_.aa) {
    Plat::Gx::SetDrawSync(kTokenListStart);
    return;
  }
  const bool second = is_second_pass();
  Plat::Gx::SetDrawSync(second ? kTokenSecondPassStart : kTokenListStart);
  const uint16_t top = second ? kAaOverlap : 0;
  Plat::Gx::SetScissor(0, top, render_mode_.fb_width, kAaBand);
  Plat::Gx::SetScissorBoxOffset(0, top);
}

void WiiManager3D::end_render() {
  Plat::Gx::SetZMode(true, Plat::Gx::Compare::LessEqual, true);
  Plat::Gx::SetColorUpdate(true);
  end_display_list();
  // Records where the list ends, after the copy commands, so that the swap thread can release it
  // up to that point.
  s_dl_end[s_dl_write_count] = fifo_write_offset();
  s_dl_write_count = next_slot(s_dl_write_count);
  Async::PostSemaphore(list_ready_sem_);
  ++pass_count_;
}

void WiiManager3D::end_display_list() {
  // Counts the bytes written since the previous list's pre-copy point; a list shorter than
  // kMinListBytes is padded with kListFillers bounding-box clears.
  const uint32_t written = ring_distance(s_dl_pre_copy[previous_slot(s_dl_write_count)], fifo_write_offset());
  if (written < kMinListBytes) {
    for (uint32_t i = 0; i < kListFillers; ++i) Plat::Gx::ClearBoundingBox();
  }
  const bool aa = render_mode_.aa;
  Plat::Gx::SetDrawSync(!aa ? kTokenDrawEnd : is_second_pass() ? kTokenSecondPassEnd : kTokenFirstPassEnd);
  // Taken after the end token, so the swap thread's first breakpoint lets the token through but
  // stops before the copy.
  s_dl_pre_copy[s_dl_write_count] = fifo_write_offset();
  if (copy_picture()) {
    Plat::Gx::SetDrawSync(kTokenCopyDone);
    Plat::Gx::Flush();
    // The next picture is copied into the other XFB.
    render_xfb_ ^= 1;
  }
}

// Copies the pass into the render XFB; true when the picture is complete.
bool WiiManager3D::copy_picture() {
  uint8_t* xfb = static_cast<uint8_t*>(xfb_[render_xfb_]);
  if (!is_second_pass()) {
    Plat::Gx::CopyDisp(xfb, true);
    // An anti-aliased first pass copies only part of the picture, so it reports the picture as
    // incomplete.
    return !render_mode_.aa;
  }
  const uint16_t width = render_mode_.fb_width;
  Plat::Gx::SetCopyClamp(Plat::Gx::CopyClamp::Bottom);
  Plat::Gx::SetDispCopySrc(0, 2, width, render_mode_.efb_height - 2);
  Plat::Gx::CopyDisp(xfb + second_half_offset_, true);
  // The two lines that copy skipped are cleared into a throw-away buffer.
  Plat::Gx::SetCopyClamp(Plat::Gx::CopyClamp::TopBottom);
  Plat::Gx::SetDispCopySrc(0, 0, width, 2);
  Plat::Gx::CopyDisp(s_garbage, true);
  // Restores the full-height copy source for the next first pass.
  Plat::Gx::SetDispCopySrc(0, 0, width, render_mode_.efb_height);
  return true;
}

}  // namespace Gfx

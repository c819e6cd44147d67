#pragma once
// The console back end of the 3D manager: the video mode and its frame buffers, the command
// FIFO and its hand-over to the graphics processor, frame pacing, and the per-draw state.
//
// Each render pass is one display list in the FIFO, which the graphics processor is held
// from by its breakpoint. The swap thread ("DL_SwapThread") lets each list go in two steps:
// its drawing, then, once the picture it would overwrite is off screen, its copy into an
// external frame buffer (XFB). Draw-sync tokens tell the program what the processor passed;
// the retrace callbacks show a finished XFB no sooner than the enforced number of vblanks
// after the previous flip. Anti-aliased modes draw each frame as two lists, one per half of
// the picture. At most two lists are in flight between their start and their drawing end.
//
// Main thread only, but for the swap thread and the callbacks, which meet the main thread
// only through the semaphores, the ring and the few fields the callbacks write.

#include <cstdint>

#include "core/async.h"
#include "gfx/gfx3d.h"
#include "gfx/x_frame_pacing.h"
#include "platform/gx.h"

namespace Gfx {

class WiiImage;

// The twelve video modes the back end knows, and the choice among them.
namespace RenderModes {
extern Plat::Gx::RenderModeObj s_rm_ntsc_480_int;
extern Plat::Gx::RenderModeObj s_rm_pal_528_int;
extern Plat::Gx::RenderModeObj s_rm_ntsc_480_int_ws;
extern Plat::Gx::RenderModeObj s_rm_pal_528_int_ws;
extern Plat::Gx::RenderModeObj s_rm_ntsc_480_int_aa;
extern Plat::Gx::RenderModeObj s_rm_pal_524_int_aa;
extern Plat::Gx::RenderModeObj s_rm_ntsc_480_int_aa_ws;
extern Plat::Gx::RenderModeObj s_rm_pal_524_int_aa_ws;
extern Plat::Gx::RenderModeObj s_rm_ntsc_480_prog;
extern Plat::Gx::RenderModeObj s_rm_ntsc_480_prog_ws;
extern Plat::Gx::RenderModeObj s_rm_ntsc_480_prog_aa;
extern Plat::Gx::RenderModeObj s_rm_ntsc_480_prog_aa_ws;
}  // namespace RenderModes

// The record for the console's TV format and 60 Hz setting. A 50 Hz console gets the PAL
// records (there is no 50 Hz progressive mode); a PAL console set to 60 Hz gets the NTSC
// record with its TV mode patched, in the table, to the EURGB60 one.
Plat::Gx::RenderModeObj* s_get_interlaced_mode(bool anti_aliased, bool wide_screen);
Plat::Gx::RenderModeObj* s_get_progressive_mode(bool anti_aliased, bool wide_screen);

class WiiManager3D final : public Manager3D {
 public:
  static constexpr uint32_t kFifoSize = 3'072'000;
  static constexpr uint32_t kRingSlots = 5;
  static constexpr uint32_t kSwapThreadStackSize = 8'192;
  static constexpr uint32_t kGpClocksPerMicrosecond = 243;
  static constexpr uint32_t kMinListBytes = 5'000;
  static constexpr uint32_t kListFillers = 500;
  static constexpr uint16_t kAaBand = 226;     // EFB lines each anti-aliased pass draws
  static constexpr uint16_t kAaOverlap = 222;  // picture line the second pass starts at

  // Draw-sync tokens.
  static constexpr uint16_t kTokenListStart = 0xFEED;
  static constexpr uint16_t kTokenSecondPassStart = 0xFEEB;
  static constexpr uint16_t kTokenDrawEnd = 0xBEEF;
  static constexpr uint16_t kTokenFirstPassEnd = 0xBEAC;
  static constexpr uint16_t kTokenSecondPassEnd = 0xBEAD;
  static constexpr uint16_t kTokenCopyDone = 0xF00D;

  WiiManager3D();
  ~WiiManager3D() override;

  int GetScreenWidth() override;
  int GetScreenHeight() override { return 448; }
  void ForceFrameMinVBlanks(unsigned int vblanks) override;
  void UseViewportImmediate(Viewport* viewport) override;
  bool SetMatrix(MatrixType type, const Math::Matrix& matrix, bool force) override;
  void SetBackgroundColor(const Color& color) override;
  void EnableFog(bool on, bool remember) override;
  void SetFogDepths(float start, float end) override;
  void UseCamera(Camera* camera) override;
  void SetProjection(float fov, float width, float height, float near_clip, float far_clip) override;
  // Programs hardware light `slot` from the light for a mesh centred at `center`: the
  // light's colour by its intensity and the draw's tint, its place in view space and its
  // distance attenuation. Slot 0 also gives the specular light its colour and vector.
  void SetNthLight(int slot, Light* light, const Math::Vector* center) override;
  void UpdateAmbientLight() override;
  void UpdateLightingConstants() override { UpdateAmbientLight(); }
  const char* GetFileExtension() override { return ".wii"; }
  // A console material from the current allocator; the second form is built over the
  // stored record at `data` and holds a reference on the memory range holding it.
  Material* CreateNewMaterial() override;
  Material* CreateNewMaterial(unsigned char* data) override;
  void SetCullMode(CullMode mode) override;
  void SetAlphaCutoff(int cutoff) override;
  void EnableZWrite(bool on) override;
  void EnableZTest(bool on) override;
  void ClearZBuffer() override;
  void PerformMotionBlurEffect() override {}
  void PerformSoftShadowEffect() override {}
  void PerformMagLensEffect() override {}
  void PerformDepthOfFieldEffect() override {}
  void PerformNightVisionEffect() override {}
  void PerformFullScreenGlowEffect() override {}
  bool initialize() override;
  bool deinitialize() override;

  // Frame-pass start and end, around the display stack.
  void start_render() override;
  void end_render() override;

  // Full-screen anti-aliasing: switched at once, or at the next frame start.
  void SetFullScreenAAMode(bool on, bool now);
  bool toggle_aa();
  bool init_render_state();
  // Empties the FIFO and rebuilds the display-list machinery.
  void Reset();

  // Loads the specular light (hardware light 7) from the colour and vector set for it.
  void UpdateSpecularLight();
  void SetSpecularLight(Plat::Gx::Color color, const float vector[4]);
  // Hardware light object `index` (0 to 7) as the back end last built it.
  Plat::Gx::LightObj& GetLight(int index) { return lights_[index]; }

  // Binds the image to texture map `stage`. A palette image reuses the palette slot that
  // still holds its palette from its last bind; otherwise its palette goes into the slot
  // bound longest ago. Images without a palette bypass the cache.
  void SetTexture(int stage, WiiImage* image);
  struct PaletteCacheEntry {
    uint32_t key = 0;
    uint32_t stamp = 0;
  };
  static constexpr int kPaletteCacheSize = 16;
  const PaletteCacheEntry& GetPaletteCacheEntry(int index) const { return palette_cache_[index]; }
  // Counts texture binds. It starts at 1, so the stamp 0 of an image never bound matches no
  // slot that a bind has filled.
  static inline uint32_t s_stamp = 1;

  const Plat::Gx::RenderModeObj& GetRenderMode() const { return render_mode_; }
  bool IsProgressive() const { return progressive_; }
  bool IsWideScreen() const { return widescreen_; }
  bool IsAARequested() const { return aa_requested_; }
  void* GetXfb(int index) const { return xfb_[index]; }
  uint32_t GetSecondHalfOffset() const { return second_half_offset_; }
  float GetYScale() const { return y_scale_; }
  Plat::Gx::PixelFormat GetPixelFormat() const { return pixel_format_; }
  bool GetDither() const { return dither_; }
  int GetComputedMinVBlanks() const;
  const FramePacing& GetPacing() const { return pacing_; }

  // The callbacks and the swap thread's body; they reach the instance through
  // g_WiiManager3D.
  static void s_draw_sync_callback(unsigned short token);
  static void s_pre_vsync_callback(unsigned long retrace_count);
  static void s_post_vsync_callback(unsigned long retrace_count);
  static void s_display_list_swap_thread();

  // The debug-line pass; spheres are not drawn on this console.
  void render_lines() override;
  void render_spheres() override {}

 private:
  void choose_start_mode();
  void allocate_buffers();
  void init_fifo();
  void set_copy_settings();
  void apply_pixel_format();
  void set_full_viewport();
  void clear_frame_buffers();
  void wait_for_mode();

  void init_sync_machine();
  void destroy_sync_machine();
  bool is_second_pass() const;
  void start_frame();
  void update_pacing();
  void start_display_list();
  void end_display_list();
  bool copy_picture();
  uint32_t fifo_write_offset() const;

  void load_model_view();
  static Plat::Gx::Color bytes_of(const Color& color);

  // Video.
  Plat::Gx::RenderModeObj render_mode_;
  bool progressive_ = false;
  bool widescreen_ = false;
  bool aa_requested_ = false;
  void* fifo_block_ = nullptr;
  void* fifo_ = nullptr;
  Plat::Gx::FifoObj* fifo_object_ = nullptr;
  void* xfb_block_[2] = {};
  void* xfb_[2] = {};
  void* zclear_block_ = nullptr;
  void* zclear_ = nullptr;
  uint32_t render_xfb_ = 0;
  uint32_t display_xfb_ = 0;
  uint32_t second_half_offset_ = 0;
  float y_scale_ = 1.0f;
  Plat::Gx::PixelFormat pixel_format_ = Plat::Gx::PixelFormat::Rgb8Z24;
  Plat::Gx::PixelFormat requested_pixel_format_ = Plat::Gx::PixelFormat::Rgb8Z24;
  bool dither_ = false;
  bool requested_dither_ = false;
  bool z_test_ = true;
  bool z_write_ = true;
  Plat::Gx::Color ambient_color_{255, 255, 255, 255};

  // Display lists and pacing.
  Async::Semaphore* slot_sem_ = nullptr;
  Async::Semaphore* draw_done_sem_ = nullptr;
  Async::Semaphore* copy_done_sem_ = nullptr;
  Async::Semaphore* list_ready_sem_ = nullptr;
  Async::Semaphore* flip_done_sem_ = nullptr;
  Async::Thread* swap_thread_ = nullptr;
  FramePacing pacing_;
  uint64_t frame_start_time_ = 0;
  uint32_t cpu_frame_time_ = 0;
  uint32_t gpu_frame_time_ = 0;
  uint64_t gpu_metric_base_ = 0;
  uint32_t pass_count_ = 0;
  uint32_t last_flip_count_ = 0;
  uint32_t last_frame_vblanks_ = 0;
  uint32_t frame_starts_ = 0;
  uint32_t flips_ = 0;

  // Lights.
  Plat::Gx::LightObj lights_[Plat::Gx::kMaxLights];
  Plat::Gx::Color specular_color_{0, 0, 0, 0};
  float specular_vector_[4] = {};

  // Textures.
  PaletteCacheEntry palette_cache_[kPaletteCacheSize];
};

extern WiiManager3D* g_WiiManager3D;

}  // namespace Gfx

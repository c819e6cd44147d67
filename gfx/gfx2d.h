#pragma once
// The 2D layer: filled and textured rectangles in frame-buffer pixels (x from 0 at the left
// to the buffer width, y from 0 at the top to the buffer height, no depth), a per-frame list
// of text strings drawn with the bitmap fonts by the layer's own render task (priority 1 in
// the 3D manager's render task list), and the hooks through which 2D images are found.
//
// Exactly one exists, reached through g_Manager2D. Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/str.h"
#include "core/task.h"
#include "gfx/color.h"
#include "platform/gx.h"

namespace Gfx {

class Image;
class WiiImage;

struct TextEntry {
  Str::String text;
  int x = 0;
  int y = 0;
  Color color{0.0f, 0.0f, 0.0f, 1.0f};
  checksum32 font = 0;
};

class Manager2D : public Mem::Allocated {
 public:
  using Task = Tsk::Task<Manager2D>;
  using ImageLoader = Image* (*)(char* name);
  using ImageLoaderByChecksum = Image* (*)(checksum32 name);
  using ImageAdder = void (*)(Image* image);

  static constexpr unsigned int kRenderTaskPriority = 1;
  static constexpr int kMaxTextEntries = 256;

  Manager2D();
  Manager2D(const Manager2D&) = delete;
  Manager2D& operator=(const Manager2D&) = delete;

  // Makes the one manager and adds its task to the 3D manager's render task list.
  static void Setup();
  static void Shutdown();

  void SetImageLoader(ImageLoader loader) { image_loader_ = loader; }
  void SetImageLoaderByChecksum(ImageLoaderByChecksum loader) { image_loader_by_checksum_ = loader; }
  void SetImageAdder(ImageAdder adder) { image_adder_ = adder; }
  // Null without a loader, or for an empty name.
  Image* GetImage(char* name) const;
  Image* GetImageByChecksum(checksum32 name) const;
  void AddImage(Image* image) const;
  // A new, empty console image.
  static WiiImage* CreateImage();

  const Math::Vector& GetScreenScale() const { return screen_scale_; }
  void SetScreenScale(const Math::Vector& scale) { screen_scale_ = scale; }

  // Queues a string for this frame's text pass. The 257th entry since the last clear is
  // dropped: the table holds 256.
  void AddTextEntry(const char* text, int x, int y, const Color& color, checksum32 font);
  void ClearTextEntries() { entry_count_ = 0; }
  int GetTextEntryCount() const { return entry_count_; }
  const TextEntry& GetTextEntry(int index) const { return entries_[index]; }

  // Bracket 2D drawing: no Z, blending by source alpha, fully transparent pixels dropped.
  void PreRender2D();
  void PostRender2D();
  // Only x and y of the vectors are used. A colour whose alpha byte is 0 draws nothing.
  void DrawRect(const Math::Vector& position, const Math::Vector& size, const Color& color);
  void DrawTexturedRect(Image* image, const Math::Vector& position, const Math::Vector& size, bool stretch,
                        const Color& color, const Math::Vector& texel_offset, const Math::Vector& texture_scale);

  Tsk::BaseTask& GetRenderTask() { return render_task_; }

  // The text pass.
  void render_text_entries();

 private:
  static void s_render_task_code(Task& task);

  // Projection, matrix and channel set-up shared by both rectangles.
  void begin_rect(const Plat::Gx::Color& color);
  static void emit_quad(const Math::Vector& position, const Math::Vector& size, const float* uv);

  Task render_task_;
  ImageLoader image_loader_ = nullptr;
  ImageLoaderByChecksum image_loader_by_checksum_ = nullptr;
  ImageAdder image_adder_ = nullptr;
  Math::Vector screen_scale_{1.0f, 1.0f, 1.0f, 1.0f};
  TextEntry entries_[kMaxTextEntries];
  int entry_count_ = 0;
};

extern Manager2D* g_Manager2D;

// Screen space for 2D drawing: an orthographic projection over the frame buffer (top 0,
// bottom its height, left 0, right its width, near 0, far -1000) and an identity position
// matrix in `matrix_slot`, made current.
void UseScreenSpace(uint32_t matrix_slot);
// A colour as bytes: each channel times 255, truncated.
Plat::Gx::Color ColorBytes(const Color& color);

}  // namespace Gfx

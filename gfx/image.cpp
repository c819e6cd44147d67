/*
 * Loads an image file by path through the wad manager and passes its bytes to Read. wrap_ is reset
 * first, and any failure returns false.
 */
#include "gfx/image.h"

#include "core/wad_manager.h"

namespace Gfx {

Image::Image() : Link::KeyedNode<Image>(this), Spt::RefInterface<Image>(this) {}

Image::~Image() = default;

bool Image::Load(const char* path) {
  wrap_ = 0;
  if (Wad::g_Manager == nullptr) return false;
  Wad::FileDataRef file = Wad::g_Manager->GetFile(path, 1, 0);
  if (!file || file->Data() == nullptr || file->Size() <= 0) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(file->Data());
  return Read(data, data + file->Size()) != nullptr;
}

}  // namespace Gfx

/*
 * Reads texture libraries from big-endian bytes and serves each texture's images by index or by
 * time. TextureLib::Read walks the file's entries and hands each record's byte range to
 * Texture::Read. That reads a header, optional flip-book keys, sampling words and then each image
 * through read_image. Every reader returns the position after what it consumed, or null on
 * failure, and its caller stops on null. Images carrying a size are shared through g_Manager2D by
 * checksum. A flip-book turns a time into an image index, and Animate makes that image the current
 * one.
 */
#include "gfx/texture.h"

#include "core/bytes.h"
#include "gfx/gfx2d.h"
#include "gfx/image.h"
#include "gfx/x_image.h"

namespace Gfx {

namespace {

constexpr ptrdiff_t kRecordHead = 12;     // version, checksum, flags
constexpr ptrdiff_t kSamplingFields = 36;  // eight sampling words and the image count
constexpr ptrdiff_t kFlipBookHead = 8;
constexpr ptrdiff_t kImageEntryHead = 8;  // image checksum and size
constexpr ptrdiff_t kSmallestImage = 29;
constexpr ptrdiff_t kFileHead = 8;
constexpr ptrdiff_t kEntryHead = 8;  // texture checksum and record size

bool fits(const uint8_t* p, const uint8_t* end, uint64_t size) {
  // A null p fails, so the null from a failed reader stops the next read. The size is compared in
  // 64 bits, so a size near 2^32 cannot wrap.
  return p != nullptr && p <= end && static_cast<uint64_t>(end - p) >= size;
}

}  // namespace

// ---- Flip-books ----

TextureAnimationData::~TextureAnimationData() {
  Mem::DeleteArray(times_);
  Mem::DeleteArray(indices_);
}

const uint8_t* TextureAnimationData::Read(const uint8_t* p, const uint8_t* end) {
  // Cleared first, so that after an early failure GetCurrentImageIndex returns 0.
  period_ = 0;
  if (!fits(p, end, kFlipBookHead)) return nullptr;
  const uint32_t count = Bytes::LoadBE32(p + 4);
  p += kFlipBookHead;
  // The key count is bounded, and its 8 bytes per key are checked against the data in 64 bits,
  // before any allocation.
  if (count > INT32_MAX || !fits(p, end, uint64_t{count} * 8)) return nullptr;
  if (count > 0) {
    times_ = Mem::NewArray<uint32_t>(count);
    indices_ = Mem::NewArray<uint32_t>(count);
    if (times_ == nullptr || indices_ == nullptr) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      times_[i] = Bytes::LoadBE32(p + 8 * i);
      indices_[i] = Bytes::LoadBE32(p + 8 * i + 4);
    }
    key_count_ = static_cast<int>(count);
    // The period is the last key's time.
    period_ = times_[count - 1];
  }
  return p + 8 * uint64_t{count};
}

// Keys hold start times. With times {0, 100, 200} and period 200, time 350 gives t = 150; times[2]
// = 200 is the first time above it, so indices[1] is returned.
int TextureAnimationData::GetCurrentImageIndex(uint32_t time) const {
  if (period_ == 0 || key_count_ < 1) return 0;
  const uint32_t t = time % period_;
  for (int i = 0; i < key_count_; ++i) {
    if (times_[i] > t) return static_cast<int>(indices_[i == 0 ? 0 : i - 1]);
  }
  return 0;
}

// ---- Textures ----

Texture::Texture() : Link::Node<Texture>(this), Spt::RefInterface<Texture>(this) {}

Texture::~Texture() {
  delete animation_;
  free_images();
}

void Texture::free_images() {
  Mem::DeleteArray(images_);
  images_ = nullptr;
  current_image_ = nullptr;
  image_count_ = 0;
}

void Texture::SetNumImages(int count) {
  // Old images are released first. If the allocation fails, the count stays 0, which Read checks
  // for.
  free_images();
  if (count <= 0) return;
  images_ = Mem::NewArray<Spt::Ref<Image>>(static_cast<size_t>(count));
  if (images_ != nullptr) image_count_ = count;
}

void Texture::SetImage(int index, Image* image) {
  if (index < 0 || index >= image_count_) return;
  images_[index] = image;
  // Index 0 also becomes the current image, so a texture shows its first image before any Animate.
  if (index == 0) current_image_ = image;
}

Image* Texture::GetImage(int index) const {
  return index >= 0 && index < image_count_ ? images_[index].Get() : nullptr;
}

Image* Texture::GetImageByTime(uint32_t time) const {
  const int index = animation_ != nullptr ? animation_->GetCurrentImageIndex(time) : 0;
  return GetImage(index);
}

// Without a flip-book this is image 0. An index outside the image range gives null.
void Texture::Animate(uint32_t time) { current_image_ = GetImageByTime(time); }

const uint8_t* Texture::Read(const uint8_t* p, const uint8_t* end) {
  if (!fits(p, end, kRecordHead)) return nullptr;
  const auto version = static_cast<int32_t>(Bytes::LoadBE32(p));
  checksum_ = Bytes::LoadBE32(p + 4);
  flags_ = Bytes::LoadBE32(p + 8);
  p += kRecordHead;
  if (flags_ & kFlagFlipBook) {
    animation_ = new TextureAnimationData;
    if (animation_ == nullptr) return nullptr;
    // A failed flip-book leaves p null, which the next fits check turns into a failure.
    p = animation_->Read(p, end);
  }
  if (!fits(p, end, kSamplingFields)) return nullptr;
  mapping_ = Bytes::LoadBE32(p);
  min_filter_ = Bytes::LoadBE32(p + 4);
  mag_filter_ = Bytes::LoadBE32(p + 8);
  wrap_s_ = Bytes::LoadBE32(p + 12);
  wrap_t_ = Bytes::LoadBE32(p + 16);
  lod_bias_ = Bytes::LoadBEF32(p + 20);
  env_scale_u_ = Bytes::LoadBEF32(p + 24);
  env_scale_v_ = Bytes::LoadBEF32(p + 28);
  const uint32_t count = Bytes::LoadBE32(p + 32);
  p += kSamplingFields;
  // Every image takes at least a true-colour header: a larger count cannot be there.
  if (count > static_cast<uint64_t>(end - p) / kSmallestImage) return nullptr;
  SetNumImages(static_cast<int>(count));
  if (image_count_ != static_cast<int>(count)) return nullptr;
  // Reading stops at the first image that fails and returns its null.
  for (int i = 0; i < image_count_ && p != nullptr; ++i) p = read_image(i, version, p, end);
  return p;
}

const uint8_t* Texture::read_image(int index, int32_t version, const uint8_t* p, const uint8_t* end) {
  const uint8_t* limit = end;
  // From this version on, each image is prefixed by its checksum and size. A known image is reused
  // and its bytes are skipped; a new one may read only its own size. Older records read up to the
  // record's end.
  if (version >= kFirstVersionWithImageSizes) {
    if (!fits(p, end, kImageEntryHead)) return nullptr;
    const uint32_t checksum = Bytes::LoadBE32(p);
    const uint32_t size = Bytes::LoadBE32(p + 4);
    p += kImageEntryHead;
    if (!fits(p, end, size)) return nullptr;
    if (Image* known = g_Manager2D != nullptr ? g_Manager2D->GetImageByChecksum(checksum) : nullptr) {
      SetImage(index, known);
      return p + size;
    }
    limit = p + size;
  }
  Image* image = Manager2D::CreateImage();
  if (image == nullptr) return nullptr;
  const uint8_t* next = image->Read(p, limit);
  if (next == nullptr) {
    delete image;
    return nullptr;
  }
  // Registered so that later records can reuse it by checksum.
  if (g_Manager2D != nullptr) g_Manager2D->AddImage(image);
  SetImage(index, image);
  return next;
}

// ---- Libraries ----

TextureLib::~TextureLib() { textures_.DestroyContents(); }

Texture* TextureLib::GetTextureByChecksum(checksum32 checksum) const {
  for (Texture* texture : textures_) {
    if (texture->GetChecksum() == checksum) return texture;
  }
  return nullptr;
}

// An 8-byte head holds the count at offset 4. Each entry has its own 8-byte head, and its texture
// may read only within the record size. A duplicate checksum skips the whole record. Textures read
// before a failure stay in the library.
bool TextureLib::Read(const uint8_t* file, uint32_t size) {
  const uint8_t* end = file + size;
  if (!fits(file, end, kFileHead)) return false;
  const uint32_t count = Bytes::LoadBE32(file + 4);
  const uint8_t* p = file + kFileHead;
  for (uint32_t i = 0; i < count; ++i) {
    if (!fits(p, end, kEntryHead)) return false;
    const uint32_t checksum = Bytes::LoadBE32(p);
    const uint32_t record_size = Bytes::LoadBE32(p + 4);
    p += kEntryHead;
    if (!fits(p, end, record_size)) return false;
    if (GetTextureByChecksum(checksum) != nullptr) {
      p += record_size;
      continue;
    }
    Texture* texture = new Texture;
    if (texture == nullptr) return false;
    const uint8_t* next = texture->Read(p, p + record_size);
    if (next == nullptr) {
      delete texture;
      return false;
    }
    textures_.Append(texture);
    // The next entry starts where the texture's reader stopped, within the record.
    p = next;
  }
  return true;
}

void TextureLib::PurgeUnused() {
  for (Texture* texture : textures_) {
    // A texture with a reference count of zero is deleted.
    if (texture->GetCount() == 0) delete texture;
  }
}

}  // namespace Gfx

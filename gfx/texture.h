#pragma once
// Textures and texture libraries. A texture is what a material pass samples: one image, or
// several shown one after another as a flip-book, with its sampling settings. A texture
// library holds the textures of one texture file, keyed by texture checksum.
//
// Texture file (big-endian, fields at any byte address): a word not read, the entry count
// N, then N entries of {texture checksum, record size S, the record}. Record: version (3
// and above give each image a checksum and a size), checksum, flags (bit 0: flip-book),
// the flip-book block when flagged ({word not read, key count K, K keys of {time in ms,
// image index}}), then mapping, min filter, mag filter, wrap S, wrap T, LOD bias (f32),
// two environment-map scales (f32), the image count M and the M images (from version 3
// each as {checksum, size Z, image header}, before it the image header alone).
//
// Readers never read at or past the end they are given: a count or size that says more
// than the bytes hold fails the read.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"

namespace Gfx {

class Image;

class TextureAnimationData : public Mem::Allocated {
 public:
  TextureAnimationData() = default;
  ~TextureAnimationData();
  TextureAnimationData(const TextureAnimationData&) = delete;
  TextureAnimationData& operator=(const TextureAnimationData&) = delete;

  // The position after the block, or null when it does not fit or its arrays cannot be had.
  const uint8_t* Read(const uint8_t* p, const uint8_t* end);
  // The image index shown at `time` ms: the last key at or before the time within the loop
  // of one period (the last key's time), whose own image only marks the loop's end.
  int GetCurrentImageIndex(uint32_t time) const;

  int GetKeyCount() const { return key_count_; }
  uint32_t GetPeriod() const { return period_; }

 private:
  int key_count_ = 0;
  uint32_t period_ = 0;
  uint32_t* times_ = nullptr;
  uint32_t* indices_ = nullptr;
};

class Texture : public Link::Node<Texture>, public Spt::RefInterface<Texture>, public Mem::Allocated {
 public:
  static constexpr uint32_t kFlagFlipBook = 1;
  static constexpr int32_t kFirstVersionWithImageSizes = 3;

  Texture();
  ~Texture() override;

  // The position after the record, or null when it does not fit or an image cannot be read.
  const uint8_t* Read(const uint8_t* p, const uint8_t* end);
  void SetNumImages(int count);
  // Reference i holds the image; image 0 also becomes the current one.
  void SetImage(int index, Image* image);
  void Animate(uint32_t time);
  Image* GetImageByTime(uint32_t time) const;

  uint32_t GetChecksum() const { return checksum_; }
  int GetNumImages() const { return image_count_; }
  Image* GetImage(int index) const;
  Image* GetCurrentImage() const { return current_image_; }
  uint32_t GetFlags() const { return flags_; }
  const TextureAnimationData* GetAnimation() const { return animation_; }
  uint32_t GetMagFilter() const { return mag_filter_; }
  uint32_t GetMinFilter() const { return min_filter_; }
  uint32_t GetWrapS() const { return wrap_s_; }
  uint32_t GetWrapT() const { return wrap_t_; }
  uint32_t GetMapping() const { return mapping_; }
  float GetLodBias() const { return lod_bias_; }
  float GetEnvScaleU() const { return env_scale_u_; }
  float GetEnvScaleV() const { return env_scale_v_; }

 private:
  // Reads image i at `p`: a registered image of the stored checksum, or a new one.
  const uint8_t* read_image(int index, int32_t version, const uint8_t* p, const uint8_t* end);
  void free_images();

  uint32_t checksum_ = 0;
  Spt::Ref<Image>* images_ = nullptr;
  Image* current_image_ = nullptr;
  int image_count_ = 0;
  uint32_t flags_ = 0;
  TextureAnimationData* animation_ = nullptr;
  uint32_t mag_filter_ = 1;
  uint32_t min_filter_ = 5;
  uint32_t wrap_s_ = 0;
  uint32_t wrap_t_ = 0;
  uint32_t mapping_ = 0;
  float lod_bias_ = 0.0f;
  float env_scale_u_ = 0.0f;
  float env_scale_v_ = 0.0f;
};

class TextureLib {
 public:
  TextureLib() = default;
  virtual ~TextureLib();
  TextureLib(const TextureLib&) = delete;
  TextureLib& operator=(const TextureLib&) = delete;

  // Reads a texture file of `size` bytes. An entry whose checksum the library holds is
  // skipped by its size. False at the first texture that cannot be read (those read before
  // it stay) or an entry that does not fit.
  bool Read(const uint8_t* file, uint32_t size);
  Texture* GetTextureByChecksum(checksum32 checksum) const;
  // Deletes every texture nothing references.
  void PurgeUnused();

  const Link::List<Texture>& GetTextures() const { return textures_; }

 private:
  Link::List<Texture> textures_;
};

}  // namespace Gfx

/*
 * Checks how the texture library reads a texture file and keeps the textures it makes. The fixture
 * puts small texel files on a test disc, builds texture records and whole files in memory with the
 * tool writers, and hands the bytes to TextureLib::Read. Each test then looks textures up by
 * checksum. The tests cover flip-book timing, reuse of registered images by record version,
 * skipping a repeated checksum, purging, stopping at an unreadable image, and surviving damaged
 * input.
 */
#include "gfx/texture.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/x_image.h"
#include "tests/support/gfx_disc.h"
#include "tools/lib/image_writer.h"

namespace {

using GfxTool::ImageFiles;
using GfxTool::TextureEntry;
using GfxTool::TextureImage;
using GfxTool::TextureRecord;

// Every test image is 4 × 4 with 16 equal texels, so images differ only in their checksum.
ImageFiles small_image(uint32_t checksum) {
  GfxTool::ColorLevel level{4, 4, std::vector<Plat::Gx::Color>(16, Plat::Gx::Color{1, 2, 3, 255})};
  return GfxTool::TrueColorImage(checksum, level, 1, false);
}

class TextureTest : public Support::GfxDiscTest {
 protected:
  // Puts the texel files of images 1 to `count` on the disc.
  void LoadImages(uint32_t count) {
    Support::ArchiveFiles files;
    // Image i gets checksum i, the number a record uses to name it; numbers above count have no
    // texel file.
    for (uint32_t i = 1; i <= count; ++i) files.push_back(TexelEntry(small_image(i)));
    ASSERT_TRUE(LoadArchive(files));
  }

  static TextureImage image_entry(uint32_t checksum) {
    // An image entry carries only a header, written from the small image's header.
    return {checksum, GfxTool::WriteImageHeader(small_image(checksum).header), std::nullopt};
  }

  static TextureRecord record(uint32_t checksum, std::vector<uint32_t> images, int32_t version = 3) {
    TextureRecord r;
    r.version = version;
    r.checksum = checksum;
    for (uint32_t image : images) r.images.push_back(image_entry(image));
    return r;
  }

  bool Read(Gfx::TextureLib& lib, const std::vector<TextureEntry>& entries) {
    // The bytes are kept in the member so the buffer given to Read outlives the call.
    file_ = GfxTool::WriteTextureFile(entries);
    return lib.Read(file_.data(), static_cast<uint32_t>(file_.size()));
  }

  std::vector<uint8_t> file_;
};

// Keys are (time, image) pairs: image 2 from 0, image 0 from 100, image 1 from 200. The period is
// the last key's time, 200, so time 200 wraps to the first key, 350 reads as 150 and gives image
// 0, and image 1 never shows. With a single key at 50, image 1 shows at every time, even before
// the key.
TEST_F(TextureTest, FlipBookShowsEachKeysImageUntilTheNextKeyAndNeverTheLast) {
  LoadImages(3);
  TextureRecord flip = record(0xF1, {1, 2, 3});
  flip.flip_book = true;
  flip.keys = {{0, 2}, {100, 0}, {200, 1}};
  Gfx::TextureLib lib;
  ASSERT_TRUE(Read(lib, {{0xF1, GfxTool::WriteTextureRecord(flip), std::nullopt}}));
  Gfx::Texture* texture = lib.GetTextureByChecksum(0xF1);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetAnimation()->GetPeriod(), 200u);
  const struct {
    uint32_t time;
    int image;
  } cases[] = {{0, 2}, {99, 2}, {100, 0}, {199, 0}, {200, 2}, {350, 0}};
  for (const auto& c : cases) {
    texture->Animate(c.time);
    EXPECT_EQ(texture->GetCurrentImage(), texture->GetImage(c.image)) << c.time;
    EXPECT_EQ(texture->GetImageByTime(c.time), texture->GetImage(c.image)) << c.time;
  }

  TextureRecord single = record(0xF2, {1, 2});
  single.flip_book = true;
  single.keys = {{50, 1}};
  ASSERT_TRUE(Read(lib, {{0xF2, GfxTool::WriteTextureRecord(single), std::nullopt}}));
  Gfx::Texture* one = lib.GetTextureByChecksum(0xF2);
  for (uint32_t time : {0u, 49u, 50u, 75u, 1000u}) EXPECT_EQ(one->GetImageByTime(time), one->GetImage(1)) << time;
}

// A version 2 record reads both images and registers them, so image 1 has two holders. The version
// 3 record's header bytes are all 0xEE, yet it reads and gets the same image with none added.
// Another version 2 record adds a third image.
TEST_F(TextureTest, VersionThreeReusesRegisteredImagesAndVersionTwoReadsThemAnew) {
  LoadImages(2);
  Gfx::TextureLib lib;
  ASSERT_TRUE(Read(lib, {{0xA, GfxTool::WriteTextureRecord(record(0xA, {1, 2}, 2)), std::nullopt}}));
  EXPECT_EQ(AddedImages(), 2);
  Gfx::Image* first = lib.GetTextureByChecksum(0xA)->GetImage(0);
  EXPECT_EQ(first->GetCount(), 2);  // the texture and the registry

  // A registered image is taken as it is and its bytes are skipped unread.
  TextureRecord reuse = record(0xB, {1});
  reuse.images[0].header.assign(reuse.images[0].header.size(), 0xEE);
  ASSERT_TRUE(Read(lib, {{0xB, GfxTool::WriteTextureRecord(reuse), std::nullopt}}));
  EXPECT_EQ(AddedImages(), 2);
  EXPECT_EQ(lib.GetTextureByChecksum(0xB)->GetImage(0), first);

  ASSERT_TRUE(Read(lib, {{0xC, GfxTool::WriteTextureRecord(record(0xC, {1}, 2)), std::nullopt}}));
  EXPECT_EQ(AddedImages(), 3);
  EXPECT_NE(lib.GetTextureByChecksum(0xC)->GetImage(0), first);
}

// The second 0xA entry is 40 bytes of 0xFF. Its checksum is already known, so the body is passed
// over by its size, and 0xD after it is still read, leaving two textures.
TEST_F(TextureTest, KnownTextureChecksumIsSkippedBySize) {
  LoadImages(1);
  Gfx::TextureLib lib;
  const std::vector<uint8_t> garbage(40, 0xFF);
  ASSERT_TRUE(Read(lib, {{0xA, GfxTool::WriteTextureRecord(record(0xA, {1})), std::nullopt},
                         {0xA, garbage, std::nullopt},
                         {0xD, GfxTool::WriteTextureRecord(record(0xD, {1})), std::nullopt}}));
  int count = 0;
  for (Gfx::Texture* texture : lib.GetTextures()) {
    (void)texture;
    ++count;
  }
  EXPECT_EQ(count, 2);
  ASSERT_NE(lib.GetTextureByChecksum(0xD), nullptr);
}

// 0xA has no outside reference, so PurgeUnused removes it; the reference held on 0xB keeps that
// texture until the reference is released.
TEST_F(TextureTest, PurgeUnusedRightAfterReadDeletesEveryTexture) {
  LoadImages(1);
  Gfx::TextureLib lib;
  ASSERT_TRUE(Read(lib, {{0xA, GfxTool::WriteTextureRecord(record(0xA, {1})), std::nullopt},
                         {0xB, GfxTool::WriteTextureRecord(record(0xB, {1})), std::nullopt}}));
  Spt::Ref<Gfx::Texture> held = lib.GetTextureByChecksum(0xB);
  lib.PurgeUnused();
  EXPECT_EQ(lib.GetTextureByChecksum(0xA), nullptr);
  EXPECT_EQ(lib.GetTextureByChecksum(0xB), held.Get());
  held = nullptr;  // the last reference deletes it
  EXPECT_EQ(lib.GetTextureByChecksum(0xB), nullptr);
}

// Only image 1 has a texel file, so image 7 in 0xB fails to read. Read returns false, 0xA stays,
// and nothing from 0xB on is added.
TEST_F(TextureTest, ImageThatCannotBeReadStopsTheLibraryKeepingEarlierTextures) {
  LoadImages(1);
  Gfx::TextureLib lib;
  EXPECT_FALSE(Read(lib, {{0xA, GfxTool::WriteTextureRecord(record(0xA, {1})), std::nullopt},
                          {0xB, GfxTool::WriteTextureRecord(record(0xB, {7})), std::nullopt},
                          {0xC, GfxTool::WriteTextureRecord(record(0xC, {1})), std::nullopt}}));
  EXPECT_NE(lib.GetTextureByChecksum(0xA), nullptr);
  EXPECT_EQ(lib.GetTextureByChecksum(0xB), nullptr);
  EXPECT_EQ(lib.GetTextureByChecksum(0xC), nullptr);
}

// Every strict prefix of a valid file must be refused. Then each bit is flipped in turn, the
// result of Read is ignored, and whatever textures come out are animated at a time that varies
// with the bit, so the flip-book keys are walked. The test asks only that no flip crashes.
TEST_F(TextureTest, TruncatedAndBitFlippedFilesNeverCrash) {
  LoadImages(2);
  TextureRecord flip = record(0xF1, {1, 2});
  flip.flip_book = true;
  flip.keys = {{0, 1}, {100, 0}};
  const std::vector<uint8_t> sound =
      GfxTool::WriteTextureFile({{0xF1, GfxTool::WriteTextureRecord(flip), std::nullopt},
                                 {0xA, GfxTool::WriteTextureRecord(record(0xA, {2}, 2)), std::nullopt}});
  for (size_t size = 0; size < sound.size(); ++size) {
    std::vector<uint8_t> cut(sound.begin(), sound.begin() + static_cast<long>(size));
    Gfx::TextureLib lib;
    EXPECT_FALSE(lib.Read(cut.data(), static_cast<uint32_t>(cut.size()))) << size;
  }
  for (size_t bit = 0; bit < sound.size() * 8; ++bit) {
    std::vector<uint8_t> flipped = sound;
    flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Gfx::TextureLib lib;
    lib.Read(flipped.data(), static_cast<uint32_t>(flipped.size()));
    for (Gfx::Texture* texture : lib.GetTextures()) texture->Animate(static_cast<uint32_t>(bit * 7));
  }
}

}  // namespace

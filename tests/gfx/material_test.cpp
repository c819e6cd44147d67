/*
 * Checks how a material is read from a record built by the support writer, how its frame clock
 * moves under each play type, how material ids are handed out and reused, and how key tracks and
 * UV animation evaluate. Materials come from the global 3D manager, and most are read by Pip over
 * a record whose tracks follow a 452-byte head. Each test deletes what it creates. Tests that
 * drain the id pool give every id back before they end.
 */
#include "gfx/material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/gfx3d.h"
#include "gfx/key_track.h"
#include "gfx/x_material.h"
#include "tests/support/byte_builder.h"
#include "tests/support/material_disc.h"

namespace {

using Gfx::Material;
using Gfx::UVAnimParams;
using Support::MaterialKey;
using Support::MaterialDesc;

// Adds Build, which keeps the start and end of the last record in data_ and end_ so tests can find
// track keys by their offset into it.
class MaterialTest : public Support::MaterialDiscTest {
 protected:
  // A material built over the record, its tracks taken up; null when Pip refuses it.
  Material* Build(const MaterialDesc& desc) {
    const std::vector<uint8_t> bytes = Support::WriteMaterial(desc);
    // References(data_) is counted on this buffer, so the holds the material takes on the record
    // and its key arrays show up there.
    data_ = Counted(bytes);
    end_ = data_ + bytes.size();
    Material* material = Gfx::g_Manager3D->CreateNewMaterial(const_cast<uint8_t*>(data_));
    // Pip must consume exactly the whole record. Stopping short or running past counts as refusal,
    // and the half-read material is deleted.
    if (material->Pip(data_, end_) == end_) return material;
    delete material;
    return nullptr;
  }

  // Start and one-past-end of the record most recently built, or null before any Build.
  const uint8_t* data_ = nullptr;
  const uint8_t* end_ = nullptr;
};

TEST_F(MaterialTest, PipTakesUpTheTracksOfAnimatedPassesInPassThenTrackOrder) {
  MaterialDesc desc;
  desc.num_passes = 2;
  desc.passes[0].has_uv_anim = 1;
  desc.passes[0].tracks[UVAnimParams::ScrollU] = {{0, 1.0f}, {400, 2.0f}};
  desc.passes[0].tracks[UVAnimParams::WaveAmpV] = {{900, 3.0f}};
  desc.passes[1].has_uv_anim = 1;
  desc.passes[1].tracks[UVAnimParams::ScrollV] = {{0, 4.0f}, {100, 5.0f}, {200, 6.0f}};
  desc.passes[2].has_uv_anim = 1;  // beyond the pass count: no tracks
  desc.passes[2].tracks[UVAnimParams::ScrollU] = {{0, 7.0f}};
  const std::vector<uint8_t> bytes = Support::WriteMaterial(desc);
  // After the 452-byte head, each track takes an 8-byte header plus 8 bytes per key (a time and a
  // float). Two, one and three keys give 24, 16 and 32 bytes, and pass 2 adds nothing since only
  // two passes are written.
  ASSERT_EQ(bytes.size(), 452u + (8 + 16) + (8 + 8) + (8 + 24));

  Material* material = Build(desc);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetAnimFlags(), Material::kAnimUV);
  EXPECT_EQ(References(data_), 1u + 1 + 3);  // the test, the record, three key arrays

  const UVAnimParams& first = material->GetBasePass(0)->uv_anim;
  // Key pointers sit just past each track's 8-byte header, so ScrollU's keys start at 452 + 8 and
  // WaveAmpV's start after ScrollU's 24 bytes.
  EXPECT_EQ(first.GetTrack(UVAnimParams::ScrollU).GetKeys(), data_ + 452 + 8);
  EXPECT_EQ(first.GetTrack(UVAnimParams::WaveAmpV).GetKeys(), data_ + 452 + 24 + 8);
  EXPECT_EQ(first.GetTrack(UVAnimParams::ScrollV).GetCount(), 1u);  // the default track
  // The period is the largest key time over the pass's tracks: WaveAmpV's 900 beats ScrollU's 400,
  // and the second pass gets ScrollV's 200.
  EXPECT_EQ(first.period, 900u);
  const UVAnimParams& second = material->GetBasePass(1)->uv_anim;
  EXPECT_EQ(second.GetTrack(UVAnimParams::ScrollV).GetKeys(), data_ + 452 + 24 + 16 + 8);
  EXPECT_FLOAT_EQ(second.GetTrack(UVAnimParams::ScrollV).GetValue(2), 6.0f);
  EXPECT_EQ(second.period, 200u);

  delete material;
  // Deleting the material drops its hold on the record and all three key-array holds.
  EXPECT_EQ(References(data_), 1u);
}

TEST_F(MaterialTest, DecodesTheFileFieldsAndSetsTheRunTimeOnesItself) {
  MaterialDesc desc;
  desc.checksum = 0xC0FFEE;
  desc.name_checksum = 0xBEEF;
  desc.flags = Material::kFlagLit;
  desc.alpha_cutoff = 77;
  desc.z_push = -3;
  Material* material = Build(desc);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetChecksum(), 0xC0FFEEu);
  EXPECT_EQ(material->GetNameChecksum(), 0xBEEFu);
  EXPECT_EQ(material->GetAlphaCutoff(), 77);
  EXPECT_EQ(material->GetZPush(), -3);
  // From here the values are not taken from the record. They are what the material sets for
  // itself, whatever the description holds.
  EXPECT_EQ(material->GetAnimFlags(), 0);
  EXPECT_EQ(material->GetCurrentFrame(), 0u);
  EXPECT_EQ(material->GetEndFrame(), 0xFFFFFFFFu);
  EXPECT_EQ(material->GetSpeed(), 32767);
  EXPECT_EQ(material->GetPlayMode(), 0x81);
  EXPECT_EQ(material->GetNumLights(), 4);
  // With no animated pass there are no tracks, so the size is just the 452-byte head.
  EXPECT_EQ(material->Sizeof(), 452u);
  EXPECT_EQ(material->GetRecord(), data_);
  delete material;
}

TEST_F(MaterialTest, IdsComeBackNewestFirstAndAnExhaustedPoolGivesNone) {
  Material* a = Gfx::g_Manager3D->CreateNewMaterial();
  Material* b = Gfx::g_Manager3D->CreateNewMaterial();
  Material* c = Gfx::g_Manager3D->CreateNewMaterial();
  const uint16_t freed = b->GetId();
  EXPECT_NE(a->GetId(), freed);
  EXPECT_NE(c->GetId(), freed);
  delete b;
  Material* d = Gfx::g_Manager3D->CreateNewMaterial();
  // The id freed most recently is the first one handed out again.
  EXPECT_EQ(d->GetId(), freed);

  std::vector<uint16_t> taken;
  // Takes ids until Take returns 0xFFFF, its marker for an empty pool.
  for (uint16_t id = Gfx::g_MaterialIDPool.Take(); id != 0xFFFF; id = Gfx::g_MaterialIDPool.Take()) taken.push_back(id);
  Material* none = Gfx::g_Manager3D->CreateNewMaterial();
  // Creation still succeeds on an empty pool; the material just carries 0xFFFF as its id.
  EXPECT_EQ(none->GetId(), 0xFFFF);
  delete none;
  // The drained ids go back so later tests can take them again.
  for (uint16_t id : taken) Gfx::g_MaterialIDPool.Release(id);
  for (Material* m : {a, c, d}) delete m;
}

// One clock scenario. It holds the play range, the starting frame, speed, direction (0 runs
// forward and 1 backward in these cases) and play type. Then come the number of updates of elapsed
// time each, and the frame and direction expected after them.
struct AnimateCase {
  uint32_t start, end, frame;
  float speed;
  uint8_t direction, play_type;
  uint32_t elapsed;
  int updates;
  uint32_t want_frame;
  int8_t want_direction;
};

TEST_F(MaterialTest, AnimateStepsTheClockByPlayType) {
  // Traces for the rows below. From 190, adding 30 passes 200: Loop wraps to 100 + 20 = 120,
  // PingPong reflects to 200 - 20 = 180 and turns to direction 1, and Once stops at 200. Backward
  // from 110, subtracting 30 gives 180 under Loop and 120 under PingPong. At speed 2, 150 + 2 * 10
  // = 170.
  const AnimateCase cases[] = {
      {0, 1000, 0, 0.5f, 0, Material::kPlayLoop, 1, 20, 0, 0},  // each step truncates to 0
      {100, 200, 190, 1.0f, 0, Material::kPlayLoop, 30, 1, 120, 0},
      {100, 200, 190, 1.0f, 0, Material::kPlayPingPong, 30, 1, 180, 1},
      {100, 200, 190, 1.0f, 0, Material::kPlayOnce, 30, 1, 200, 0},
      {100, 200, 110, 1.0f, 1, Material::kPlayLoop, 30, 1, 180, 1},
      {100, 200, 110, 1.0f, 1, Material::kPlayPingPong, 30, 1, 120, 0},
      {100, 200, 150, 2.0f, 0, Material::kPlayLoop, 10, 1, 170, 0},
  };
  for (const AnimateCase& c : cases) {
    Material* material = Gfx::g_Manager3D->CreateNewMaterial();
    const Material::AnimInstructions play{c.start, c.end, c.speed, c.direction, c.play_type};
    material->PlayAnimation(&play);
    // The first Animate after PlayAnimation returns the start frame, however much time is passed
    // in.
    EXPECT_EQ(material->Animate(1000), c.start) << "the restart counts no time";
    material->SetCurrentFrame(c.frame);
    for (int i = 0; i < c.updates; ++i) material->Animate(c.elapsed);
    EXPECT_EQ(material->GetCurrentFrame(), c.want_frame) << c.start << " " << c.frame << " " << int{c.play_type};
    EXPECT_EQ(material->GetDirection(), c.want_direction);
    delete material;
  }
}

TEST_F(MaterialTest, AStoppedOrFinishedClockStays) {
  Material* material = Gfx::g_Manager3D->CreateNewMaterial();
  const Material::AnimInstructions once{0, 50, 1.0f, 0, Material::kPlayOnce};
  material->PlayAnimation(&once);
  // This call only settles the restart, so the 80 that follows is the first time counted.
  material->Animate(0);
  // 0 + 80 overshoots the end of 50, so Once clamps to 50 and leaves the play mode at
  // kPlayStopped.
  EXPECT_EQ(material->Animate(80), 50u);
  EXPECT_EQ(material->GetPlayMode(), Material::kPlayStopped);
  EXPECT_EQ(material->Animate(80), 50u);
  material->PlayAnimation(&once);
  // Stopping right after a restart holds the clock at the start frame, 0 here.
  material->StopAnimation();
  EXPECT_EQ(material->Animate(30), 0u);
  delete material;
}

TEST(KeyTrackTest, SamplesByTheKeysAroundTheTime) {
  Support::ByteBuilder keys;
  keys.U32(100).F32(5.0f).U32(300).F32(9.0f).U32(400).F32(1.0f);
  const Gfx::KeyTrack<float> track(keys.Data(), 3);
  EXPECT_FLOAT_EQ(track.Evaluate(0), 5.0f);  // before the first key: its value
  EXPECT_FLOAT_EQ(track.Evaluate(100), 5.0f);
  // 200 is halfway between (100, 5) and (300, 9), giving 7. 350 is halfway between (300, 9) and
  // (400, 1), giving 5.
  EXPECT_FLOAT_EQ(track.Evaluate(200), 7.0f);
  EXPECT_FLOAT_EQ(track.Evaluate(350), 5.0f);
  EXPECT_FLOAT_EQ(track.Evaluate(400), 1.0f);
  // Past the last key, the last key's value holds.
  EXPECT_FLOAT_EQ(track.Evaluate(0xFFFFFFFF), 1.0f);
  EXPECT_EQ(track.GetLargestTime(), 400u);
  // A default-made track holds a single key that evaluates to 0 at any time.
  const Gfx::KeyTrack<float> empty;
  EXPECT_EQ(empty.GetCount(), 1u);
  EXPECT_FLOAT_EQ(empty.Evaluate(12345), 0.0f);

  Support::ByteBuilder colors;
  // Each colour key is a time followed by four floats. At t = 5, halfway between the two keys,
  // every channel comes out 0.5.
  colors.U32(0).F32(0.0f).F32(1.0f).F32(0.5f).F32(1.0f).U32(10).F32(1.0f).F32(0.0f).F32(0.5f).F32(0.0f);
  const Gfx::Color mid = Gfx::KeyTrack<Gfx::Color>(colors.Data(), 2).Evaluate(5);
  EXPECT_FLOAT_EQ(mid.r, 0.5f);
  EXPECT_FLOAT_EQ(mid.g, 0.5f);
  EXPECT_FLOAT_EQ(mid.b, 0.5f);
  EXPECT_FLOAT_EQ(mid.a, 0.5f);
}

TEST_F(MaterialTest, AnimatedPassWithoutKeysOffsetsByBaseAndStoredScroll) {
  MaterialDesc desc;
  desc.passes[0].has_uv_anim = 1;
  desc.passes[0].base_offset_u = 0.25f;
  desc.passes[0].base_offset_v = -0.5f;
  desc.passes[0].scroll_pos_u = 0.125f;
  desc.passes[0].scroll_pos_v = 0.375f;
  Material* material = Build(desc);
  ASSERT_NE(material, nullptr);
  const UVAnimParams& uv = material->GetBasePass(0)->uv_anim;
  for (uint32_t frame : {0u, 16u, 5000u}) {
    // With no tracks the scroll rates are zero, so each offset stays base plus stored scroll at
    // any frame: 0.25 + 0.125 = 0.375 and -0.5 + 0.375 = -0.125.
    material->UpdateUVAnimations(frame, 16);
    EXPECT_FLOAT_EQ(uv.offset_u, 0.375f);
    EXPECT_FLOAT_EQ(uv.offset_v, -0.125f);
  }
  delete material;
}

TEST_F(MaterialTest, NegativeScrollRunsBetweenMinusOneAndZero) {
  MaterialDesc desc;
  desc.passes[0].has_uv_anim = 1;
  desc.passes[0].tracks[UVAnimParams::ScrollU] = {{0, -0.75f}};
  Material* material = Build(desc);
  ASSERT_NE(material, nullptr);
  const UVAnimParams& uv = material->GetBasePass(0)->uv_anim;
  // Each 1000-unit step adds -0.75 and wraps into (-1, 0]. So -1.5 becomes -0.5, -1.25 becomes
  // -0.25, -1.0 becomes 0.0, and the next step gives -0.75 again.
  const float want[] = {-0.75f, -0.5f, -0.25f, 0.0f, -0.75f};
  for (float expected : want) {
    material->UpdateUVAnimations(0, 1000);
    EXPECT_NEAR(uv.scroll_pos_u, expected, 1e-6f);
    EXPECT_GT(uv.scroll_pos_u, -1.0f);
    EXPECT_LE(uv.scroll_pos_u, 0.0f);
    // With no base offset and no wave, the offset is the scroll position itself.
    EXPECT_FLOAT_EQ(uv.offset_u, uv.scroll_pos_u);
  }
  delete material;
}

TEST_F(MaterialTest, WaveTakesTheUnwrappedTimeWhileTracksLoop) {
  MaterialDesc desc;
  desc.passes[0].has_uv_anim = 1;
  desc.passes[0].tracks[UVAnimParams::WaveFreqU] = {{0, 1.0f}, {1000, 3.0f}};
  desc.passes[0].tracks[UVAnimParams::WaveAmpU] = {{0, 2.0f}};
  Material* material = Build(desc);
  ASSERT_NE(material, nullptr);
  // No elapsed time is passed, so only the frame-driven wave shapes offset_u here.
  material->UpdateUVAnimations(1500, 0);
  // The frequency track loops (t = 500 gives 2); the sine runs on 1.5 s.
  EXPECT_NEAR(material->GetBasePass(0)->uv_anim.offset_u, 2.0f * std::sin(1.5f * 2.0f), 1e-5f);
  delete material;
}

}  // namespace

/*
 * Checks AnimData as loaded from bytes written by Support::WriteAnim: key lookup and interpolation
 * on each track, packed 8-bit rotation keys, and the walk over header, bone records and keys that
 * leaves Pip just past the animation. It also checks that malformed files are refused both by Load
 * and by the constructor, the reference and link state of new data, and who holds the file's
 * memory. Loaded keeps the bytes alive alongside the data built over them. The memory tests use
 * counted copies to see how many holders a block has and whether it is released.
 */
#include "gfx/anim_data.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "core/mem.h"
#include "tests/support/anim_writer.h"
#include "tests/support/counted_memory.h"

namespace {

using Gfx::AnimData;
using Gfx::BoneAnim;
using Math::Quat;
using Math::Vector;
using Support::AnimBoneDesc;
using Support::AnimDesc;

constexpr float kTolerance = 1e-5f;

void ExpectQuatNear(const Quat& actual, const Quat& expected, float tolerance = kTolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
  EXPECT_NEAR(actual.w, expected.w, tolerance);
}

void ExpectVectorNear(const Vector& actual, const Vector& expected) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance);
  EXPECT_NEAR(actual.y, expected.y, kTolerance);
  EXPECT_NEAR(actual.z, expected.z, kTolerance);
  // Sampled translations and scales are points, so w must be exactly 1.
  EXPECT_EQ(actual.w, 1.0f);
}

// Owns the file bytes and the data loaded over them.
struct Loaded {
  // bytes is declared before data, so it is filled before Load reads it. Load returns null for a
  // refused file, and deleting null is harmless.
  explicit Loaded(const AnimDesc& desc) : bytes(Support::WriteAnim(desc)), data(AnimData::Load(bytes)) {}
  ~Loaded() { delete data; }

  std::vector<uint8_t> bytes;
  AnimData* data;
};

// Keys at 100, 200 and 400 on every track. Plain rotations are stored unnormalised (length
// 2) so that a key handed out as stored shows.
AnimBoneDesc ThreeKeyBone() {
  AnimBoneDesc bone;
  // Each rotation is {time, x, y, z, w}; each translation and scale is {time, x, y, z}.
  bone.rotations = {{100, 0, 0, 0, 2}, {200, 0, 0, 2, 0}, {400, 2, 0, 0, 0}};
  bone.translations = {{100, 1, 0, 0}, {200, 2, 0, 0}, {400, 4, 0, 0}};
  bone.scales = {{100, 1, 1, 1}, {200, 1, 3, 1}, {400, 1, 5, 1}};
  return bone;
}

// Between keys, values interpolate by time. At 150, halfway from (0,0,0,2) to (0,0,2,0), the
// normalised result is (0,0,h,h), with translation x 1.5 and scale y 2. At 300, halfway from 200
// to 400, the rotation is (h,0,h,0), with translation 3 and scale 4.
TEST(GfxAnimData, EveryTrackFindsItsKeyBeforeOnBetweenAndPastTheKeys) {
  Loaded anim(AnimDesc{500, {ThreeKeyBone()}});
  ASSERT_NE(anim.data, nullptr);
  const BoneAnim& bone = *anim.data->GetBone(0);
  const float half = std::sqrt(0.5f);
  const struct {
    unsigned int time;
    Quat rotation;
    float translation_x;
    float scale_y;
  } cases[] = {
      {0, {0, 0, 0, 2}, 1, 1},              // before the first key: the first key as stored
      {99, {0, 0, 0, 2}, 1, 1},
      {100, {0, 0, 0, 2}, 1, 1},            // on a key: no interpolation, no normalising
      {150, {0, 0, half, half}, 1.5f, 2},   // halfway, normalised
      {200, {0, 0, 2, 0}, 2, 3},
      {300, {half, 0, half, 0}, 3, 4},
      {400, {2, 0, 0, 0}, 4, 5},
      {401, {2, 0, 0, 0}, 4, 5},            // past the last key: the last key
      {UINT_MAX, {2, 0, 0, 0}, 4, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    Quat q;
    Vector translation;
    Vector scale;
    bone.GetQuat(c.time, q);
    bone.GetTranslation(c.time, translation);
    bone.GetScale(c.time, scale);
    ExpectQuatNear(q, c.rotation);
    ExpectVectorNear(translation, Vector(c.translation_x, 0, 0, 1));
    ExpectVectorNear(scale, Vector(1, c.scale_y, 1, 1));
  }
}

TEST(GfxAnimData, ATrackOfOneKeyGivesThatKeyAtEveryTime) {
  AnimBoneDesc bone;
  // The packed key (0, 0, 127, 0) unpacks to the unit rotation (0, 0, 1, 0).
  bone.packed_rotations = {{300, 0, 0, 127, 0}};
  bone.translations = {{300, 7, 8, 9}};
  bone.scales = {{300, 2, 2, 2}};
  Loaded anim(AnimDesc{0, {bone}});
  ASSERT_NE(anim.data, nullptr);
  for (unsigned int time : {0u, 299u, 300u, 301u, UINT_MAX}) {
    SCOPED_TRACE(time);
    Quat q;
    Vector v;
    anim.data->GetBone(0)->GetQuat(time, q);
    ExpectQuatNear(q, Quat(0, 0, 1, 0));
    anim.data->GetBone(0)->GetTranslation(time, v);
    ExpectVectorNear(v, Vector(7, 8, 9, 1));
    anim.data->GetBone(0)->GetScale(time, v);
    ExpectVectorNear(v, Vector(2, 2, 2, 1));
  }
}

TEST(GfxAnimData, RotationsInterpolateAlongTheShorterArc) {
  // q1 is a quarter turn about z written with the opposite sign: the same rotation. The
  // short way to it from the identity passes an eighth turn halfway.
  const float half = std::sqrt(0.5f);
  AnimBoneDesc bone = Support::StillBone();
  bone.rotations = {{0, 0, 0, 0, 1}, {100, 0, 0, -half, -half}};
  Loaded anim(AnimDesc{100, {bone}});
  ASSERT_NE(anim.data, nullptr);
  Quat q;
  anim.data->GetBone(0)->GetQuat(50, q);
  const float eighth = 3.14159265f / 8.0f;
  ExpectQuatNear(q, Quat(0, 0, std::sin(eighth), std::cos(eighth)), 1e-4f);
}

// Each packed component is divided by 127 and the result is normalised. (0,0,90,90) becomes
// (0,0,h,h), and (0,0,0,1) becomes (0,0,0,1) despite its length of 1/127. An all-zero key stays
// zero.
TEST(GfxAnimData, PackedRotationKeysAreScaledBy127AndNormalised) {
  const float half = std::sqrt(0.5f);
  const struct {
    int8_t x, y, z, w;
    Quat expected;
  } cases[] = {
      {127, 0, 0, 0, {1, 0, 0, 0}},
      {0, 0, 0, 0, {0, 0, 0, 0}},  // too short to normalise
      {0, 0, -127, 0, {0, 0, -1, 0}},
      {0, 0, 90, 90, {0, 0, half, half}},
      {0, 0, 0, 1, {0, 0, 0, 1}},
      {-127, 0, 0, 0, {-1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.x} << " " << int{c.y} << " " << int{c.z} << " " << int{c.w});
    AnimBoneDesc bone = Support::StillBone();
    bone.packed_rotations = {{0, c.x, c.y, c.z, c.w}};
    Loaded anim(AnimDesc{0, {bone}});
    ASSERT_NE(anim.data, nullptr);
    const BoneAnim& tracks = *anim.data->GetBone(0);
    // A bone with packed rotations reports the packed key size; the layout test counts 8 bytes for
    // each such key.
    EXPECT_EQ(tracks.GetQKeySize(), Gfx::AnimQKey::kPackedSize);
    Quat q;
    // GetQKey takes the stride from the bone, so plain and packed keys are read through the same
    // call.
    tracks.GetQKey(0).GetQuat(q, tracks.GetQKeySize());
    ExpectQuatNear(q, c.expected, 1e-4f);
  }
}

TEST(GfxAnimData, AFileWithoutBonesIsItsHeaderAlone) {
  std::vector<uint8_t> bytes = Support::WriteAnim(AnimDesc{1234, {}});
  // The 8 trailing bytes must not be read as part of the animation.
  bytes.resize(bytes.size() + 8, 0xAB);  // whatever follows is not the animation's
  AnimData data(bytes);
  // With no bones, the animation is only its 52-byte header, and Pip points just past it.
  EXPECT_EQ(data.Pip(), bytes.data() + 52);
  EXPECT_EQ(data.GetDuration(), 1234u);
  EXPECT_EQ(data.GetNumBones(), 0);
  EXPECT_EQ(data.GetBone(0), nullptr);
}

TEST(GfxAnimData, PipPassesTheRecordsAndEveryBonesKeysWithTheirStrides) {
  AnimBoneDesc wide = ThreeKeyBone();
  // Each plain rotation key takes 28 bytes in the file, so the reader must step by the stored key
  // size, not by 20.
  wide.rotation_key_size = 28;  // only the first 20 bytes of each key are read
  AnimBoneDesc packed = Support::StillBone(5, 6, 7);
  packed.packed_rotations = {{0, 0, 127, 0, 0}, {10, 0, 0, 127, 0}};
  std::vector<uint8_t> bytes = Support::WriteAnim(AnimDesc{400, {wide, packed, ThreeKeyBone()}});
  // Per bone: rotation keys times their size, plus translation and scale keys at 16 bytes each.
  // That is 3 * 28 + 6 * 16 for the wide bone, 2 * 8 + 2 * 16 for the packed bone and 3 * 20 + 6 *
  // 16 for the last. The file is the 52-byte header, three 20-byte bone records and these keys.
  const size_t keys = (3 * 28 + 6 * 16) + (2 * 8 + 2 * 16) + (3 * 20 + 6 * 16);
  ASSERT_EQ(bytes.size(), 52 + 3 * 20 + keys);
  // One extra byte is appended, so a Pip that lands on it proves the walk ended exactly at the end
  // of the animation.
  bytes.push_back(0);
  AnimData data(bytes);
  EXPECT_EQ(data.Pip(), bytes.data() + bytes.size() - 1);
  ASSERT_EQ(data.GetNumBones(), 3);

  Quat q;
  Vector v;
  data.GetBone(0)->GetQuat(300, q);
  ExpectQuatNear(q, Quat(std::sqrt(0.5f), 0, std::sqrt(0.5f), 0));
  data.GetBone(1)->GetQuat(10, q);
  ExpectQuatNear(q, Quat(0, 0, 1, 0));
  data.GetBone(1)->GetTranslation(0, v);
  ExpectVectorNear(v, Vector(5, 6, 7, 1));
  data.GetBone(2)->GetScale(400, v);
  ExpectVectorNear(v, Vector(1, 5, 1, 1));
  EXPECT_EQ(data.GetBone(1)->GetQKey(1).GetTime(), 10u);
}

// The cases cover: a header one byte short of 52; a file cut to the header plus 19 bytes, one
// short of a 20-byte bone record; a file missing its last key byte; a bone with an empty scale
// track; and plain rotation keys of 16 bytes, under the 20 that are read. Load must return null
// for each, and a directly constructed AnimData must have a null Pip and no bones.
TEST(GfxAnimData, MalformedFilesAreRefused) {
  AnimBoneDesc no_scales = Support::StillBone();
  no_scales.scales.clear();
  AnimBoneDesc short_keys = Support::StillBone();
  short_keys.rotation_key_size = 16;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"header cut short", std::vector<uint8_t>(51, 0)},
      {"bone records cut short", [] {
         auto bytes = Support::WriteAnim(AnimDesc{0, {}});
         bytes[37] = 1;
         bytes.resize(52 + 19);
         return bytes;
       }()},
      {"keys cut short", [] {
         auto bytes = Support::WriteAnim(AnimDesc{0, {ThreeKeyBone()}});
         bytes.pop_back();
         return bytes;
       }()},
      {"a track without keys", Support::WriteAnim(AnimDesc{0, {no_scales}})},
      {"a plain key size under 20", Support::WriteAnim(AnimDesc{0, {short_keys}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AnimData::Load(c.bytes), nullptr);
    AnimData data(c.bytes);
    EXPECT_EQ(data.Pip(), nullptr);
    EXPECT_EQ(data.GetNumBones(), 0);
  }
}

// New data has no link key, a reference count of 0, itself as reference owner, a checksum of 0,
// and no link.
TEST(GfxAnimData, NewDataStartsUnkeyedAndUncounted) {
  const std::vector<uint8_t> bytes = Support::WriteAnim(AnimDesc{0, {Support::StillBone()}});
  AnimData data(bytes);
  EXPECT_EQ(data.GetKey(), Link::kUnsetKey);
  EXPECT_EQ(data.GetCount(), 0);
  EXPECT_EQ(static_cast<Spt::RefInterface<AnimData>&>(data).GetOwner(), &data);
  EXPECT_EQ(data.GetChecksum(), 0u);
  EXPECT_FALSE(data.IsLinked());
}

// The data and each bone record hold the file's memory, which goes with the last release.
using GfxAnimDataMemory = Support::CountedMemoryTest;

TEST_F(GfxAnimDataMemory, TheFileLivesUntilTheLastReferenceToTheDataGoes) {
  const auto bytes = Support::WriteAnim(AnimDesc{0, {ThreeKeyBone(), ThreeKeyBone()}});
  uint8_t* block = CountedCopy(bytes);
  AnimData* data = AnimData::Load({block, bytes.size()});
  ASSERT_NE(data, nullptr);
  // The data and each of its two bone records hold the block, so there are three holders.
  EXPECT_EQ(References(block), 3u);  // the data and its two bone records
  {
    Spt::Ref<AnimData> first(data);
    Spt::Ref<AnimData> second(data);
    EXPECT_EQ(data->GetCount(), 2);
  }
  // Leaving the scope releases both Refs. The last release frees the data, and with it the file's
  // memory, so no blackout range remains.
  EXPECT_EQ(Mem::g_Manager->GetNumBlackoutRanges(), 0);
}

TEST_F(GfxAnimDataMemory, ARefusedFileIsLeftToItsOwner) {
  auto bytes = Support::WriteAnim(AnimDesc{0, {ThreeKeyBone()}});
  bytes.pop_back();
  uint8_t* block = CountedCopy(bytes);
  // The file is one byte short, so Load refuses it.
  EXPECT_EQ(AnimData::Load({block, bytes.size()}), nullptr);
  // The refused block takes no references and keeps its one blackout range. The test removes that
  // range and frees the block itself.
  EXPECT_EQ(Mem::g_Manager->GetNumBlackoutRanges(), 1);
  EXPECT_EQ(References(block), 0u);
  EXPECT_TRUE(Mem::g_Manager->RemoveBlackoutRange(block));
  Mem::Free(block);
}

}  // namespace

/*
 * Checks MaterialLib::Pip, which parses a block of material records into a library's materials and
 * files each in a target library's static or animated list. The blocks are written by
 * Support::WriteMaterialBlock from MaterialDesc values. The MaterialDiscTest fixture supplies the
 * reference-counted block, textures, zone hooks and archive. References on the block counts the
 * remaining holders, so tests check that success, sharing, destruction and every refusal leave
 * exactly the expected count. Further tests cover lookups by checksum and name checksum, Update of
 * animated materials, Load from an archive, and damaged blocks.
 */
#include "gfx/material_lib.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/bytes.h"
#include "core/crc.h"
#include "gfx/gfx3d.h"
#include "gfx/x_material.h"
#include "tests/support/material_disc.h"

namespace {

using Gfx::Material;
using Gfx::MaterialLib;
using Support::MaterialDesc;

MaterialDesc desc_of(uint32_t checksum, uint32_t name_checksum) {
  MaterialDesc desc;
  desc.checksum = checksum;
  desc.name_checksum = name_checksum;
  return desc;
}

MaterialDesc animated(uint32_t checksum) {
  // The name checksum is the checksum plus 1, and the first pass's UV animation flag files the
  // material as animated.
  MaterialDesc desc = desc_of(checksum, checksum + 1);
  desc.passes[0].has_uv_anim = 1;
  return desc;
}

class MaterialLibTest : public Support::MaterialDiscTest {
 protected:
  // Builds the block's materials into `lib`, joining `target`; the position returned, as an
  // offset from the block (-1: refused).
  ptrdiff_t Pip(MaterialLib& lib, const std::vector<uint8_t>& bytes, MaterialLib* target) {
    // Kept so the test can count the block's references after the library is gone.
    block_ = Counted(bytes);
    const uint8_t* end = lib.Pip(block_, block_ + bytes.size(), Textures(), target);
    // Pip returns where parsing stopped, or null when it refuses the block.
    return end == nullptr ? -1 : end - block_;
  }

  static int count(const Link::List<Material>& list) {
    int n = 0;
    // Counts the list's non-null entries.
    for (Material* material : list) n += material != nullptr;
    return n;
  }

  const uint8_t* block_ = nullptr;
};

TEST_F(MaterialLibTest, AnEmptyBlockEndsAfterItsHeader) {
  MaterialLib lib;
  // The empty block is just its 16-byte header.
  EXPECT_EQ(Pip(lib, Support::WriteMaterialBlock({}, 0x1234), &lib), 16);
  EXPECT_EQ(lib.GetNumMaterials(), 0u);
  EXPECT_EQ(lib.GetMaterialByChecksum(0), nullptr);
}

TEST_F(MaterialLibTest, BlockMaterialsJoinTheTargetByAnimation) {
  MaterialLib zone;
  {
    MaterialLib lib;
    const std::vector<uint8_t> bytes = Support::WriteMaterialBlock({desc_of(1, 11), animated(2), desc_of(3, 13)});
    EXPECT_EQ(Pip(lib, bytes, &zone), static_cast<ptrdiff_t>(bytes.size()));
    ASSERT_EQ(lib.GetNumMaterials(), 3u);
    // Two static materials and the animated one go to the zone, the static ones in block order.
    EXPECT_EQ(count(zone.GetStaticMaterials()), 2);
    EXPECT_EQ(count(zone.GetAnimatedMaterials()), 1);
    EXPECT_EQ(zone.GetStaticMaterials().GetFirst(), lib.GetMaterial(0));
    EXPECT_EQ(zone.GetStaticMaterials().GetLast(), lib.GetMaterial(2));
    EXPECT_EQ(zone.GetMaterialByChecksum(2), lib.GetMaterial(1));
    EXPECT_EQ(zone.GetMaterialByNameChecksum(13), lib.GetMaterial(2));
    EXPECT_EQ(zone.GetMaterialByNameChecksum(99), nullptr);
    // One reference is the fixture's own, and each of the three materials holds one.
    EXPECT_EQ(References(block_), 1u + 3);
  }
  // The block's library held the only references: its materials are gone, and left the zone.
  EXPECT_EQ(count(zone.GetStaticMaterials()) + count(zone.GetAnimatedMaterials()), 0);
}

TEST_F(MaterialLibTest, LookupsSearchTheStaticListFirst) {
  MaterialLib lib;
  MaterialDesc moving = animated(5);
  moving.name_checksum = 55;
  ASSERT_GT(Pip(lib, Support::WriteMaterialBlock({moving, desc_of(5, 55)}), &lib), 0);
  // Both materials have checksum 5 and name checksum 55; the animated one comes first in the
  // block, but the static one is found.
  EXPECT_EQ(lib.GetMaterialByChecksum(5), lib.GetMaterial(1));
  EXPECT_EQ(lib.GetMaterialByNameChecksum(55), lib.GetMaterial(1));
}

TEST_F(MaterialLibTest, AMaterialTheZoneHoldsByChecksumAndNameIsShared) {
  MaterialLib zone;
  MaterialLib zone_block;
  ASSERT_GT(Pip(zone_block, Support::WriteMaterialBlock({desc_of(7, 70), desc_of(8, 80)}), &zone), 0);
  Material* by_name = zone.GetMaterialByNameChecksum(80);
  // With the zone hooked up, the model's block can reuse the zone's materials.
  UseZone(&zone);

  MaterialLib model;
  // 7 with the name of 8: shared, by name; 7 with a new name and 9: new.
  const std::vector<uint8_t> bytes = Support::WriteMaterialBlock({desc_of(7, 80), desc_of(7, 71), desc_of(9, 90)});
  ASSERT_EQ(Pip(model, bytes, &zone), static_cast<ptrdiff_t>(bytes.size()));
  // (7, 80) matches the zone's material with name checksum 80 and takes it, raising that
  // material's count to 2.
  EXPECT_EQ(model.GetMaterial(0), by_name);
  EXPECT_EQ(by_name->GetCount(), 2);
  EXPECT_NE(model.GetMaterial(1), zone.GetMaterialByChecksum(7));
  // The zone's two materials plus the model's two new ones.
  EXPECT_EQ(count(zone.GetStaticMaterials()), 4);
  EXPECT_EQ(References(block_), 1u + 2);  // the shared copy gave its reference back
}

TEST_F(MaterialLibTest, WithoutHooksEveryMaterialIsNew) {
  MaterialLib zone;
  ASSERT_GT(Pip(zone, Support::WriteMaterialBlock({desc_of(7, 70)}), &zone), 0);
  MaterialLib model;
  ASSERT_GT(Pip(model, Support::WriteMaterialBlock({desc_of(7, 70)}), &zone), 0);
  // Without UseZone the equal material is built again, and both copies are filed in the zone.
  EXPECT_NE(model.GetMaterial(0), zone.GetMaterial(0));
  EXPECT_EQ(count(zone.GetStaticMaterials()), 2);
}

TEST_F(MaterialLibTest, UpdateRunsTheAnimatedMaterialsOnTheTimeSinceTheFirstUpdate) {
  MaterialLib lib;
  MaterialDesc scrolling = animated(1);
  scrolling.passes[0].tracks[Gfx::UVAnimParams::ScrollU] = {{0, 0.5f}};
  ASSERT_GT(Pip(lib, Support::WriteMaterialBlock({scrolling, desc_of(2, 3)}), &lib), 0);
  Material* moving = lib.GetMaterial(0);
  Material* still = lib.GetMaterial(1);
  lib.Update(5000);  // the first update counts no time
  EXPECT_EQ(moving->GetCurrentFrame(), 0u);
  lib.Update(5100);
  lib.Update(5600);
  // Frames count from the first update: 5600 - 5000 = 600, and the ScrollU key of 0.5 over 600 /
  // 1000 gives 0.3.
  EXPECT_EQ(moving->GetCurrentFrame(), 600u);
  EXPECT_NEAR(moving->GetBasePass(0)->uv_anim.scroll_pos_u, 0.3f, 1e-6f);
  // The static material is not stepped.
  EXPECT_EQ(still->GetCurrentFrame(), 0u);
}

TEST_F(MaterialLibTest, NameChecksumIsTheChecksumOfTheName) {
  MaterialLib lib;
  lib.SetNameChecksum("kitchen");
  // The seed 0xFFFFFFFF is part of the expected checksum.
  EXPECT_EQ(lib.GetNameChecksum(), Crc::GenerateCRCFromString("kitchen", 0xFFFFFFFF));
}

TEST_F(MaterialLibTest, LoadReadsALibraryFileAndKeepsItsBytesThroughTheMaterials) {
  const std::vector<uint8_t> block = Support::WriteMaterialBlock({desc_of(21, 22), animated(23)});
  ASSERT_TRUE(LoadArchive({{"matlibs/bar/bar.mtl.wii", block}}));
  MaterialLib zone;
  MaterialLib lib;
  EXPECT_TRUE(lib.Load("matlibs/bar/bar.mtl.wii", nullptr, &zone));
  EXPECT_TRUE(lib.IsLoaded());
  ASSERT_EQ(lib.GetNumMaterials(), 2u);
  EXPECT_EQ(zone.GetMaterialByChecksum(23), lib.GetMaterial(1));
  // animated(23) gives name checksum 24.
  EXPECT_EQ(lib.GetMaterial(1)->GetNameChecksum(), 24u);

  MaterialLib missing;
  EXPECT_FALSE(missing.Load("matlibs/none/none.mtl.wii", nullptr, &zone));
  // A missing file makes Load fail, yet the library still reports itself loaded.
  EXPECT_TRUE(missing.IsLoaded());
}

// ---- Damaged blocks ----

std::vector<uint8_t> damage_sample() {
  // Two materials, the second animated with two passes and keyed tracks, so the damage tests below
  // can reach counts, passes and track data.
  MaterialDesc moving = animated(1);
  moving.num_passes = 2;
  moving.passes[0].tracks[Gfx::UVAnimParams::ScrollU] = {{0, 0.5f}, {100, 1.0f}};
  moving.passes[1].has_uv_anim = 1;
  moving.passes[1].tracks[Gfx::UVAnimParams::WaveAmpV] = {{50, 2.0f}};
  return Support::WriteMaterialBlock({desc_of(9, 10), moving});
}

TEST_F(MaterialLibTest, ATruncatedBlockFailsAndGivesEveryReferenceBack) {
  const std::vector<uint8_t> whole = damage_sample();
  // Every prefix, from empty to one byte short, must be refused.
  for (size_t size = 0; size < whole.size(); ++size) {
    MaterialLib zone;
    MaterialLib lib;
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size));
    EXPECT_EQ(Pip(lib, cut, &zone), -1) << size;
    EXPECT_EQ(lib.GetNumMaterials(), 0u);
    EXPECT_EQ(count(zone.GetStaticMaterials()) + count(zone.GetAnimatedMaterials()), 0);
    // After a refusal only the fixture's reference remains.
    EXPECT_EQ(References(block_), 1u) << size;
    // Frees the counted block before the next pass.
    DropCounted();
  }
}

TEST_F(MaterialLibTest, CountsThatDoNotFitOrExceedTheHardwareAreRefused) {
  struct Case {
    size_t offset;
    uint32_t value;
    bool half = false;
  };
  // The second material starts after the 16-byte header and the first material's 452-byte record.
  const size_t second = 16 + 452;
  const Case cases[] = {
      {4, 3},                        // one material more than the block holds
      {4, 0xFFFFFFFF},
      {second + 68, 5},              // five passes
      {second + 68, 0},              // no pass: nothing would be drawn but white
      {second + 66, 9, true},        // nine texture-coordinate generators
      {second + 72 + 24 + 8, 1000},  // a track with more keys than there are bytes
      {second + 452, 3},             // a track header that disagrees with the record
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = damage_sample();
    if (c.half) {
      // The generator count is a 16-bit field, so only two bytes are overwritten.
      Bytes::StoreBE16(bytes.data() + c.offset, static_cast<uint16_t>(c.value));
    } else {
      Bytes::StoreBE32(bytes.data() + c.offset, c.value);
    }
    MaterialLib zone;
    MaterialLib lib;
    EXPECT_EQ(Pip(lib, bytes, &zone), -1) << c.offset;
    EXPECT_EQ(count(zone.GetStaticMaterials()) + count(zone.GetAnimatedMaterials()), 0);
    EXPECT_EQ(References(block_), 1u);
    DropCounted();
  }
}

// The intensity map's coordinates come from the last texture-coordinate generator.
TEST_F(MaterialLibTest, AnIntensityMapWithoutATextureCoordinateGeneratorIsRefused) {
  for (uint16_t generators : {0, 1}) {
    MaterialDesc mapped = desc_of(4, 40);
    mapped.flags = Material::kFlagIntensityMap;
    mapped.num_tex_gens = generators;
    {
      MaterialLib lib;
      const ptrdiff_t end = Pip(lib, Support::WriteMaterialBlock({desc_of(3, 30), mapped}), &lib);
      // Zero generators are refused; one is accepted.
      EXPECT_EQ(end == -1, generators == 0) << generators;
    }
    // Either way, once the library is gone only the fixture's reference remains.
    EXPECT_EQ(References(block_), 1u) << generators;
    DropCounted();
  }
}

TEST_F(MaterialLibTest, BitFlipsNeverReadOutsideTheBlockAndGiveTheReferencesBack) {
  const std::vector<uint8_t> whole = damage_sample();
  for (size_t byte = 0; byte < whole.size(); ++byte) {
    for (int bit : {0, 7}) {
      std::vector<uint8_t> bytes = whole;
      // Flips bit 0 or bit 7 of one byte per pass.
      bytes[byte] = static_cast<uint8_t>(bytes[byte] ^ (1u << bit));
      {
        MaterialLib zone;
        MaterialLib lib;
        const ptrdiff_t end = Pip(lib, bytes, &zone);
        // A damaged block may still parse, but its end must lie inside the block.
        EXPECT_TRUE(end == -1 || (end > 0 && end <= static_cast<ptrdiff_t>(bytes.size()))) << byte;
        // Updates run over whatever the zone received from the damaged block.
        zone.Update(10);
        zone.Update(30);
      }
      EXPECT_EQ(References(block_), 1u) << byte << " " << bit;
      DropCounted();
    }
  }
}

}  // namespace

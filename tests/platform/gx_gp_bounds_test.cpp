// The GP reads engine memory only inside what the engine described.

#include <gtest/gtest.h>

#include <vector>

#include "platform/gx.h"

namespace {

namespace Gx = Plat::Gx;

// Every test starts GX on a fresh 4096-byte FIFO and sends positions as 8-bit indices into an
// array of three floats each.
class GxBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style re-runs the test binary for each death statement instead of forking the
    // running process, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Gx::Init(fifo_.data(), static_cast<uint32_t>(fifo_.size()));
    Gx::ClearVtxDesc();
    Gx::SetVtxDesc(Gx::Attr::Position, Gx::AttrType::Index8);
    Gx::SetVtxAttrFmt(0, Gx::Attr::Position, Gx::CompCount::Three, Gx::CompType::F32, 0);
  }

  std::vector<uint8_t> fifo_ = std::vector<uint8_t>(4096);
};

TEST_F(GxBoundsTest, VertexIndexOutsideItsArrayIsAProgramError) {
  static const float positions[2][3] = {{0, 0, 0}, {1, 1, 0}};
  // Stride 12 and size 24 bytes give indices 0 and 1, so index 2 is the first outside the array.
  Gx::SetArray(Gx::Attr::Position, positions, 12, sizeof positions);
  EXPECT_DEATH(
      {
        Gx::Begin(Gx::Primitive::Points, 0, 2);
        Gx::Position1x8(1);
        Gx::Position1x8(2);
        Gx::End();
      },
      "SetArray: vertex index 2 of attribute 9 lies outside its array");
}

TEST_F(GxBoundsTest, DisplayListCommandPastTheListEndIsAProgramError) {
  uint8_t list[64];
  Gx::BeginDisplayList(list, sizeof list);
  Gx::SetCullMode(Gx::CullMode::None);
  const uint32_t size = Gx::EndDisplayList();
  // One SetCullMode command takes 6 bytes in the list.
  ASSERT_EQ(size, 6u);
  // One byte fewer cuts the command short, which must abort with this message rather than read
  // past the list.
  EXPECT_DEATH(Gx::CallDisplayList(list, size - 1),
               "CallDisplayList: a command runs past the end of the list");
}

}  // namespace

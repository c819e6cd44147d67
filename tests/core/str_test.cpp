/*
 * Tests Str::String. It starts empty with a 16-char buffer and keeps that buffer while text plus
 * terminator fits. Longer text gets a new buffer of length plus one, and a buffer never shrinks.
 * Null empties the text, copies are independent, and self-assignment and own-tail assignment work.
 * Capacity caps at 0xFFFF, with longer text cut to kMaxLength. StringHeapTest builds the memory
 * layout: buffers come from the string region, and before that region exists a string has capacity
 * 0 and stays empty.
 */
#include "core/str.h"

#include <gtest/gtest.h>

#include <string>

#include "core/mem.h"
#include "core/mem_layout.h"
#include "platform/os_arena.h"

namespace {

TEST(String, StartsEmptyWithCapacitySixteen) {
  Str::String text;
  EXPECT_STREQ(text.GetText(), "");
  EXPECT_EQ(text.GetCapacity(), 16);
}

TEST(String, KeepsTheBufferWhileTheTextFits) {
  Str::String text;
  const char* buffer = text.GetText();
  // 15 characters plus the terminator is exactly 16, so the buffer is kept.
  text = "fifteen chars!!";  // 15 characters + terminator = 16
  EXPECT_EQ(text.GetText(), buffer);
  EXPECT_EQ(text.GetCapacity(), 16);
  EXPECT_STREQ(text.GetText(), "fifteen chars!!");
}

TEST(String, LongerTextReplacesTheBufferWithLengthPlusOne) {
  Str::String text;
  // 16 + 1 = 17 exceeds 16, so a buffer of exactly 17 replaces it.
  text = "sixteen chars!!!";
  EXPECT_EQ(text.GetCapacity(), 17);
  EXPECT_STREQ(text.GetText(), "sixteen chars!!!");
  text = "short";  // shrinking keeps the larger buffer
  EXPECT_EQ(text.GetCapacity(), 17);
  EXPECT_STREQ(text.GetText(), "short");
}

TEST(String, NullEmptiesTheText) {
  Str::String text;
  text = "camera_main";
  text = static_cast<const char*>(nullptr);
  EXPECT_STREQ(text.GetText(), "");
}

TEST(String, CopiesAreIndependent) {
  Str::String original;
  original = "a name longer than sixteen";
  Str::String copy(original);
  Str::String assigned;
  assigned = original;
  original = "x";
  EXPECT_STREQ(copy.GetText(), "a name longer than sixteen");
  EXPECT_STREQ(assigned.GetText(), "a name longer than sixteen");
  const Str::String& same = assigned;  // assigning a string to itself
  assigned = same;
  EXPECT_STREQ(assigned.GetText(), "a name longer than sixteen");
}

TEST(String, AssigningItsOwnTailWorks) {
  Str::String text;
  text = "prefix_rest";
  // The source lies inside the buffer being written, yet the result is "rest".
  text = text.GetText() + 7;
  EXPECT_STREQ(text.GetText(), "rest");
}

TEST(String, CapacityStaysWithinSixteenBits) {
  Str::String text;
  // By the length-plus-one rule, a capacity of 0xFFFF means kMaxLength is 65534.
  const std::string longest(Str::String::kMaxLength, 'a');
  text = longest.c_str();
  EXPECT_EQ(text.GetCapacity(), 0xFFFF);
  EXPECT_EQ(std::string(text.GetText()), longest);

  // A longer text keeps what fits instead of overrunning the buffer.
  const std::string too_long(70000, 'b');
  // 70000 characters would need 70001, so the text is cut to the first kMaxLength and the capacity
  // stays 0xFFFF.
  text = too_long.c_str();
  EXPECT_EQ(text.GetCapacity(), 0xFFFF);
  EXPECT_EQ(std::string(text.GetText()), too_long.substr(0, Str::String::kMaxLength));
}

class StringHeapTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Mem::SetupMemoryLayout()); }
  void TearDown() override {
    Mem::ShutdownMemoryLayout();
    Plat::Test::ResetArenas();
  }
};

TEST_F(StringHeapTest, BuffersComeFromTheStringHeap) {
  // Only this test sets up the string region; the next one leaves it out.
  ASSERT_TRUE(Mem::SetupStringRegion());
  Mem::Region* strings = Mem::g_Manager->GetRegion(Mem::region_string);
  ASSERT_NE(strings, nullptr);
  const char* start = static_cast<const char*>(strings->GetStartAddress());
  Str::String text;
  text = "a name longer than sixteen";
  EXPECT_GE(text.GetText(), start);
  EXPECT_LT(text.GetText(), start + strings->GetSize());
}

TEST_F(StringHeapTest, WithoutTheStringHeapAStringStaysEmptyAndSafe) {
  Str::String text;
  // With no string region there is no buffer, so the capacity is 0 and every assignment leaves "".
  EXPECT_EQ(text.GetCapacity(), 0);
  text = "camera_main";
  EXPECT_STREQ(text.GetText(), "");
  text = static_cast<const char*>(nullptr);
  Str::String copy(text);
  EXPECT_STREQ(copy.GetText(), "");
}

}  // namespace

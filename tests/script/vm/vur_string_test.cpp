/*
 * Tests VUR's C-string helpers. StrCat appends within a capacity that counts the terminator.
 * StrCmp and StrNoCaseCmp compare signed bytes, with an optional length limit. BPrintf formats at
 * a moving cursor and counts down the space left. MemMove copies overlapping ranges in either
 * direction.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/vm/vur_string.h"

namespace {

TEST(VurStrCat, CutsToTheCapacityAndAlwaysTerminates) {
  char buffer[16] = "abc";
  // A capacity of 8 leaves room for 7 characters and the terminator; "abc" takes 3, so only "defg"
  // of the appended text fits.
  VUR::StrCat(buffer, "defghij", 8);
  EXPECT_STREQ(buffer, "abcdefg");

  char unterminated[4] = {'w', 'x', 'y', 'z'};
  // No terminator lies inside the capacity, so the last of the 4 bytes becomes one, leaving "wxy"
  // and nothing of "q".
  VUR::StrCat(unterminated, "q", 4);
  EXPECT_STREQ(unterminated, "wxy");

  char untouched[4] = "ab";
  // A capacity of zero writes nothing, not even a terminator.
  VUR::StrCat(untouched, "cd", 0);
  EXPECT_STREQ(untouched, "ab");
}

TEST(VurStrCmp, ComparesAsSignedBytesWithinTheLimit) {
  EXPECT_LT(VUR::StrCmp("a", "ab"), 0);
  EXPECT_GT(VUR::StrCmp("ab", "a"), 0);
  EXPECT_EQ(VUR::StrCmp("abc", "abc"), 0);
  // With a limit of 2 only "ab" is compared against "ab".
  EXPECT_EQ(VUR::StrCmp("abc", "abd", 2), 0);
  EXPECT_LT(VUR::StrCmp("abc", "abd", 3), 0);
  EXPECT_EQ(VUR::StrCmp("x", "y", 0), 0);
  // 0x80 is negative as a signed byte, so it sorts below 'a'.
  EXPECT_LT(VUR::StrCmp("\x80", "a"), 0);
  EXPECT_EQ(VUR::StrNoCaseCmp("ABC", "abc"), 0);
  EXPECT_LT(VUR::StrNoCaseCmp("ABC", "abd"), 0);
}

TEST(VurBPrintf, BuildsPieceByPieceAndStopsOnceCut) {
  char buffer[12];
  char* cursor = buffer;
  int remaining = sizeof(buffer);
  EXPECT_TRUE(VUR::BPrintf(cursor, remaining, "%s-", "ab"));
  EXPECT_TRUE(VUR::BPrintf(cursor, remaining, "%d", 1234));
  EXPECT_STREQ(buffer, "ab-1234");
  // "ab-" and "1234" take 7 of the 12 bytes, leaving 5.
  EXPECT_EQ(remaining, 5);

  // Only 4 of the 8 characters of "too long" fit before the terminator in the last byte. The call
  // still returns true, but remaining drops to zero or below, which makes the next call refuse to
  // write.
  EXPECT_TRUE(VUR::BPrintf(cursor, remaining, "%s", "too long"));
  EXPECT_STREQ(buffer, "ab-1234too ");
  EXPECT_LE(remaining, 0);
  EXPECT_EQ(cursor, buffer + 11);  // on the terminator, never past the buffer
  EXPECT_FALSE(VUR::BPrintf(cursor, remaining, "x"));
  EXPECT_STREQ(buffer, "ab-1234too ");

  char* none = nullptr;
  int count = 10;
  // A null cursor is refused.
  EXPECT_FALSE(VUR::BPrintf(none, count, "x"));
}

TEST(VurMemMove, CopiesOverlappingRangesBothWays) {
  char up[] = "abcdef";
  VUR::MemMove(up + 2, up, 4);
  // Four bytes copied up by two overlap their source, yet the result holds the original "abcd" at
  // offset 2, as if every byte were read before any write.
  EXPECT_STREQ(up, "ababcd");
  char down[] = "abcdef";
  VUR::MemMove(down, down + 2, 4);
  EXPECT_STREQ(down, "cdefef");
}

}  // namespace

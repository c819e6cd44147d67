/*
 * Checks the script VM's checksum helpers against fixed values. The identifier checksum ignores
 * letter case and equals the core string checksum seeded with 0xFFFFFFFF. The plain string
 * checksum is case sensitive and can be continued from an earlier result.
 */
#include <gtest/gtest.h>

#include "core/crc.h"
#include "script/vm/vur_crc.h"

namespace {

TEST(QelIdentCrc, IsTheEngineNameChecksum) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  const Case cases[] = {
      {"abc", 0xCADBBE3D}, {"ABC", 0xCADBBE3D}, {"aBc", 0xCADBBE3D},
      {"physics", 0x27CE181C}, {"Physics", 0x27CE181C}, {"", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    // Both the fixed value and the core routine must agree for every case, the empty string
    // included.
    EXPECT_EQ(Qel::GetIdentCRC(c.text), c.expected) << c.text;
    EXPECT_EQ(Qel::GetIdentCRC(c.text), Crc::GenerateCRCFromString(c.text, 0xFFFFFFFF));
  }
}

TEST(VurStringCrc, StringsAreCaseSensitiveAndContinueFromTheStart) {
  EXPECT_EQ(VUR::StringCRC32("ABC", 0xFFFFFFFF), 0x5C7CFCB7u);
  EXPECT_NE(VUR::StringCRC32("abc", 0xFFFFFFFF), VUR::StringCRC32("ABC", 0xFFFFFFFF));
  EXPECT_EQ(VUR::StringiCRC32("ABC", 0xFFFFFFFF), 0xCADBBE3Du);
  // A null string leaves the seed unchanged, whatever the seed is.
  EXPECT_EQ(VUR::StringCRC32(nullptr, 0x1234u), 0x1234u);
  EXPECT_EQ(VUR::StringiCRC32(nullptr, 0x1234u), 0x1234u);
  // A checksum continued over more text equals the checksum of the whole text.
  EXPECT_EQ(VUR::StringCRC32("C", VUR::StringCRC32("AB", 0xFFFFFFFF)), 0x5C7CFCB7u);
}

}  // namespace

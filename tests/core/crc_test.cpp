/*
 * Tests the engine's 32-bit name checksum: a variant that folds only A to Z, a case-keeping
 * variant, continuation from an earlier result, and a byte-wise variant. zlib's CRC-32 serves as
 * the independent reference. Expected values come either from identifiers stored in data or from
 * zlib run over the same text after folding it the same way, across many lengths, random contents
 * and start offsets.
 */
#include "core/crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <random>
#include <string>

namespace {

struct NamedChecksum {
  const char* text;
  checksum32 expected;
};

class KnownChecksums : public testing::TestWithParam<NamedChecksum> {};

// Parameterised over a name and its expected identifier. "physics" and "Physics" share one because
// folding removes case.
TEST_P(KnownChecksums, MatchTheIdentifiersStoredInData) {
  EXPECT_EQ(Crc::GenerateCRCFromString(GetParam().text, Crc::kStart), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, KnownChecksums,
                         testing::Values(NamedChecksum{"physics", 0x27CE181C},
                                         NamedChecksum{"Physics", 0x27CE181C},
                                         NamedChecksum{"global", 0x17FA747C},
                                         NamedChecksum{"wad/global.wad", 0x683D2DAE},
                                         NamedChecksum{"GameStrings", 0xCF63DF41},
                                         NamedChecksum{"", 0xFFFFFFFF}));

TEST(Checksum, TableIsTheReflectedCrc32Table) {
  // Spot-checks the shared lookup table at its first, second and last entries.
  EXPECT_EQ(Crc::s_CRCTable[0], 0u);
  EXPECT_EQ(Crc::s_CRCTable[1], 0x77073096u);
  EXPECT_EQ(Crc::s_CRCTable[255], 0x2D02EF8Du);
}

TEST(Checksum, CaseKeptVariantDoesNotFold) {
  EXPECT_EQ(Crc::GenerateCaseCRCFromString("GameStrings", Crc::kStart), 0x8642690Au);
  EXPECT_EQ(Crc::GenerateCaseCRCFromString("gamestrings", Crc::kStart), 0xCF63DF41u);
}

TEST(Checksum, NullTextReturnsTheInitialValue) {
  // A null text leaves the given start value unchanged, in both variants.
  EXPECT_EQ(Crc::GenerateCRCFromString(nullptr, 0x12345678), 0x12345678u);
  EXPECT_EQ(Crc::GenerateCaseCRCFromString(nullptr, 0x12345678), 0x12345678u);
}

TEST(Checksum, FoldsOnlyAToZ) {
  // The neighbours of A and Z, and bytes at 0x80 and above, stay as they are.
  const char* unfolded[] = {"@", "[", "\xC0", "\xC9", "\xDA", "\x80", "\xFF"};
  for (const char* text : unfolded) {
    EXPECT_EQ(Crc::GenerateCRCFromString(text), Crc::GenerateCaseCRCFromString(text))
        << int(uint8_t(text[0]));
  }
  EXPECT_EQ(Crc::GenerateCRCFromString("AZ"), Crc::GenerateCaseCRCFromString("az"));
  // 0xC0 and 0xE0 differ only in the bit that folding adds to letters, yet they stay distinct.
  EXPECT_NE(Crc::GenerateCRCFromString("\xC0"), Crc::GenerateCRCFromString("\xE0"));
}

TEST(Checksum, ContinuingAnEarlierResultEqualsTheConcatenation) {
  const checksum32 base = Crc::GenerateCRCFromString("Player");
  // Passing an earlier result as the start continues the checksum. The folding variant folds both
  // pieces, so "Player" followed by "_Jump" equals "player_jump".
  EXPECT_EQ(Crc::GenerateCRCFromString("_Jump", base), Crc::GenerateCRCFromString("player_jump"));
  const checksum32 kept = Crc::GenerateCaseCRCFromString("Player");
  EXPECT_EQ(Crc::GenerateCaseCRCFromString("_Jump", kept),
            Crc::GenerateCaseCRCFromString("Player_Jump"));
}

// zlib is the independent peer: our checksum is the complement of its CRC-32 of the
// lower-cased text. Lengths cover the short tail paths and the long block paths.
TEST(Checksum, EqualsComplementOfZlibCrcOfLowerCasedText) {
  std::mt19937 random(7);
  for (size_t length :
       {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 63u, 64u, 100u, 255u, 1000u, 4099u, 70001u}) {
    for (int round = 0; round < 4; ++round) {
      std::string text(length, ' ');
      for (char& c : text) {
        // Bytes run from 1 to 255, so no zero ends the C string early.
        c = static_cast<char>(1 + random() % 255);
      }
      std::string lowered = text;
      for (char& c : lowered) {
        // Folds only A to Z, as the checksum does, and leaves bytes at 0x80 and above alone.
        if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c + 0x20);
        }
      }
      const auto* bytes = reinterpret_cast<const Bytef*>(lowered.data());
      // zlib is started from 0, its usual initial value, so peer is the plain CRC-32 of the folded
      // text.
      const uint32_t peer =
          static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(lowered.size())));
      EXPECT_EQ(Crc::GenerateCRCFromString(text.c_str()), ~peer) << "length " << length;
      const uint32_t peer_kept = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
      EXPECT_EQ(Crc::GenerateCaseCRCFromString(text.c_str()), ~peer_kept) << "length " << length;
    }
  }
}

// Bytes are taken as they are, zero bytes included, in pieces as well as whole.
TEST(Checksum, BytesAreTheComplementOfZlibCrcAndContinueAcrossPieces) {
  std::mt19937 random(11);
  std::string bytes(70001, '\0');
  // Zero bytes are allowed here because the byte variant takes a length, not a terminator.
  for (char& c : bytes) c = static_cast<char>(random() % 256);
  for (size_t length : {0u, 1u, 15u, 64u, 1000u, 70001u}) {
    const uint32_t peer = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(length)));
    EXPECT_EQ(Crc::GenerateCRCFromBytes(bytes.data(), length), ~peer) << "length " << length;
  }
  // The split at 777 falls at an uneven point, and the rest is continued from the first piece's
  // result.
  const checksum32 first = Crc::GenerateCRCFromBytes(bytes.data(), 777);
  EXPECT_EQ(Crc::GenerateCRCFromBytes(bytes.data() + 777, bytes.size() - 777, first),
            Crc::GenerateCRCFromBytes(bytes.data(), bytes.size()));
}

// Each byte value, repeated, through the byte-wise, slicing and long-text paths.
TEST(Checksum, EveryByteValueFoldsLikeTheDefinitionOnEveryPath) {
  // Value 0 is left out because it would end the text.
  for (int value = 1; value < 256; ++value) {
    for (size_t length : {3u, 20u, 150u}) {
      const std::string text(length, static_cast<char>(value));
      const char folded = (value >= 'A' && value <= 'Z') ? static_cast<char>(value + 0x20)
                                                         : static_cast<char>(value);
      const std::string lowered(length, folded);
      const uint32_t peer = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(lowered.data()), static_cast<uInt>(length)));
      EXPECT_EQ(Crc::GenerateCRCFromString(text.c_str()), ~peer) << value << " x " << length;
    }
  }
}

// Every alignment of the start and every tail length meets the same answer.
TEST(Checksum, DoesNotDependOnAlignmentOrTail) {
  const std::string base =
      "The Quick Brown Fox Jumps Over The Lazy Dog, 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t offset = 0; offset < 16; ++offset) {
    // Each offset drops one more leading character, so the length and contents change at every
    // step.
    const std::string text = base.substr(offset);
    std::string lowered = text;
    for (char& c : lowered) {
      // std::tolower folds A to Z in the default C locale, which matches the checksum's folding
      // for this plain ASCII text.
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const uint32_t peer = static_cast<uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(lowered.data()), static_cast<uInt>(lowered.size())));
    EXPECT_EQ(Crc::GenerateCRCFromString(text.c_str()), ~peer) << offset;
  }
}

}  // namespace

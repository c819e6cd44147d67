/*
 * Tests the configuration's territory and language settings and the identifiers they use. The
 * fixture saves both global settings before each test and restores them afterward, so a test may
 * change them freely without affecting later tests.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include "core/crc.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    territory_ = Config::GetTerritory();
    language_ = Config::GetLanguage(true);
  }
  void TearDown() override {
    Config::SetTerritory(territory_);
    Config::SetLanguage(language_);
  }

 private:
  Config::Territory territory_ = 0;
  Config::Language language_ = 0;
};

TEST_F(ConfigTest, IdentifiersAreTheChecksumsOfTheirNames) {
  // Each identifier is fixed, and the table below ties it to the checksum of its lower-case name.
  EXPECT_EQ(Config::language_english, 0xD37CFDFFu);
  EXPECT_EQ(Config::language_french, 0x508A31A1u);
  const struct {
    checksum32 id;
    const char* name;
  } names[] = {{Config::territory_europe, "europe"},
               {Config::territory_north_america, "north_america"},
               {Config::language_english, "english"},
               {Config::language_german, "german"},
               {Config::language_french, "french"},
               {Config::language_spanish, "spanish"},
               {Config::language_italian, "italian"},
               {Config::language_dutch, "dutch"},
               {Config::language_jabberwocky, "jabberwocky"}};
  for (const auto& n : names) EXPECT_EQ(n.id, Crc::GenerateCRCFromString(n.name)) << n.name;
}

TEST_F(ConfigTest, LanguageIsEnglishUnlessTheConsoleLanguageIsAskedFor) {
  Config::SetLanguage(Config::language_french);
  // GetLanguage(false) ignores the stored language and returns English; only GetLanguage(true)
  // returns what was set.
  EXPECT_EQ(Config::GetLanguage(false), Config::language_english);
  EXPECT_EQ(Config::GetLanguage(true), Config::language_french);
}

TEST_F(ConfigTest, TerritoryIsStored) {
  Config::SetTerritory(Config::territory_europe);
  EXPECT_EQ(Config::GetTerritory(), Config::territory_europe);
}

}  // namespace

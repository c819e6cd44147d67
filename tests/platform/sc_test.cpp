/*
 * Checks that the settings installed through the test hook are what the Sc getters return (flags
 * read back as 1 or 0), and that installing default settings brings back English, 4:3 and both
 * modes off.
 */
#include "platform/sc.h"

#include <gtest/gtest.h>

namespace {

TEST(Sc, SettingsReadBackUntilRestored) {
  Plat::Test::SetSystemSettings(
      {Plat::Sc::kLanguageFrench, Plat::Sc::kAspectRatio16x9, true, true});
  EXPECT_EQ(Plat::Sc::GetLanguage(), Plat::Sc::kLanguageFrench);
  EXPECT_EQ(Plat::Sc::GetAspectRatio(), Plat::Sc::kAspectRatio16x9);
  EXPECT_EQ(Plat::Sc::GetProgressiveMode(), 1);
  EXPECT_EQ(Plat::Sc::GetEuRgb60Mode(), 1);

  Plat::Test::SetSystemSettings({});
  EXPECT_EQ(Plat::Sc::GetLanguage(), Plat::Sc::kLanguageEnglish);
  EXPECT_EQ(Plat::Sc::GetAspectRatio(), Plat::Sc::kAspectRatio4x3);
  EXPECT_EQ(Plat::Sc::GetProgressiveMode(), 0);
  EXPECT_EQ(Plat::Sc::GetEuRgb60Mode(), 0);
}

}  // namespace

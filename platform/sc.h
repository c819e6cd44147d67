#pragma once
// Stand-in for the console's system settings: the values the user chose in the console's
// menus. Tests set them through Plat::Test; by default the console is English, 4:3,
// interlaced and 50 Hz.

#include <cstdint>

namespace Plat::Sc {

// Console language codes.
inline constexpr uint8_t kLanguageJapanese = 0;
inline constexpr uint8_t kLanguageEnglish = 1;
inline constexpr uint8_t kLanguageGerman = 2;
inline constexpr uint8_t kLanguageFrench = 3;
inline constexpr uint8_t kLanguageSpanish = 4;
inline constexpr uint8_t kLanguageItalian = 5;
inline constexpr uint8_t kLanguageDutch = 6;

inline constexpr uint8_t kAspectRatio4x3 = 0;
inline constexpr uint8_t kAspectRatio16x9 = 1;

uint8_t GetLanguage();
uint8_t GetAspectRatio();
// 1 when progressive scan is on, else 0.
uint8_t GetProgressiveMode();
// 1 when a 50 Hz console is set to show 60 Hz pictures, else 0.
uint8_t GetEuRgb60Mode();

}  // namespace Plat::Sc

namespace Plat::Test {

struct SystemSettings {
  uint8_t language = Plat::Sc::kLanguageEnglish;
  uint8_t aspect_ratio = Plat::Sc::kAspectRatio4x3;
  bool progressive = false;
  bool eu_rgb60 = false;
};

// Takes effect for every later query; SystemSettings{} restores the defaults.
void SetSystemSettings(const SystemSettings& settings);

}  // namespace Plat::Test

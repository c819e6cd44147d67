#include "platform/sc.h"

#include <atomic>

namespace {

// Read from any thread while a test may be changing them.
std::atomic<uint8_t> s_language{Plat::Sc::kLanguageEnglish};
std::atomic<uint8_t> s_aspect_ratio{Plat::Sc::kAspectRatio4x3};
std::atomic<bool> s_progressive{false};
std::atomic<bool> s_eu_rgb60{false};

}  // namespace

namespace Plat::Sc {

uint8_t GetLanguage() { return s_language; }

uint8_t GetAspectRatio() { return s_aspect_ratio; }

uint8_t GetProgressiveMode() { return s_progressive ? 1 : 0; }

uint8_t GetEuRgb60Mode() { return s_eu_rgb60 ? 1 : 0; }

}  // namespace Plat::Sc

namespace Plat::Test {

void SetSystemSettings(const SystemSettings& settings) {
  s_language = settings.language;
  s_aspect_ratio = settings.aspect_ratio;
  s_progressive = settings.progressive;
  s_eu_rgb60 = settings.eu_rgb60;
}

}  // namespace Plat::Test

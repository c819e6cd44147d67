// Remote scripts as the game reads them with --input: parsed, then the first frames played
// on the remote stand-in and read back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pad.h"
#include "platform/pad_script.h"

namespace {

constexpr uint64_t kFramesPlayed = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Plat::Test::ResetPads();
  Plat::Pad::Init();
  Plat::Pad::Script script;
  if (script.Parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr)) {
    Plat::Pad::Status samples[Plat::Pad::kMaxReadBufs];
    for (uint64_t frame = 0; frame < kFramesPlayed; ++frame) {
      script.Play(frame);
      for (int32_t channel = 0; channel < 4; ++channel)
        Plat::Pad::Read(channel, samples, Plat::Pad::kMaxReadBufs);
    }
  }
  Plat::Test::ResetPads();
  return 0;
}

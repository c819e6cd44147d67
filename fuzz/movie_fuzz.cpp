// Movie files as the game plays them: the bytes are a movie on the disc, opened by the movie
// player, prepared over a buffer from the engine heap and played for a bounded number of
// retraces of the virtual clock (its sound mixed in), then stopped, closed and the player
// quit. The player's threads must all be gone then, however many movies were played.

#include <cstddef>
#include <cstdint>

#include "core/mem.h"
#include "core/thp_player.h"
#include "fuzz/archive_harness.h"
#include "fuzz/fuzz_check.h"
#include "platform/ax.h"
#include "platform/os.h"
#include "platform/vi.h"
#include "tests/support/gx_canvas.h"
#include "tests/support/host_threads.h"

namespace {

constexpr const char* kPath = "movies/fuzz.thp";
constexpr int kMostRetraces = 24;
constexpr uint32_t kAudioPeriodsPerRetrace = 4;
constexpr uint32_t kBufferAlignment = 32;

// The file layers, the sound and the video stand-ins and a graphics FIFO the processor runs
// at once, set up once for the whole run.
void set_up() {
  static const Support::GxCanvas canvas;
  static const bool done = [] {
    Fuzz::ArchiveHarness::Get();
    Plat::Ax::Init();
    Plat::Test::SetVideoOutput({Plat::Vi::kTvFormatNtsc, false});
    Plat::Vi::Init();
    return true;
  }();
  (void)done;
}

// One retrace, then the player's threads catch up and the shown picture is given back.
void retrace() {
  Plat::Test::RunRetraces(1);
  Plat::Test::WaitUntilThreadsBlocked();
  Plat::Test::RunAudioPeriods(kAudioPeriodsPerRetrace);
  Plat::Test::WaitUntilThreadsBlocked();
  THPPlayerDrawDone();
  Plat::Test::WaitUntilThreadsBlocked();
}

void play_prepared() {
  if (!THPPlayerPlay()) return;
  for (int i = 0; i < kMostRetraces && THPPlayerGetState() == kThpStatePlay; ++i) retrace();
}

// Prepares the open movie over a buffer of the size it asks for and plays it.
void prepare_and_play() {
  const uint32_t need = THPPlayerCalcNeedMemory();
  if (need == 0) return;
  void* memory = Mem::Alloc(need + kBufferAlignment - 1);
  if (memory == nullptr) return;
  const auto address = reinterpret_cast<uintptr_t>(memory);
  auto* aligned = static_cast<uint8_t*>(memory) + (kBufferAlignment - address % kBufferAlignment) % kBufferAlignment;
  if (THPPlayerSetBuffer(aligned) && THPPlayerPrepare(0, 0, 0)) play_prepared();
  THPPlayerStop();
  Mem::Free(memory);
}

void play() {
  if (!THPPlayerInit(0)) return;
  if (THPPlayerOpen(kPath, 0)) {
    prepare_and_play();
    THPPlayerClose();
  }
  THPPlayerQuit();
  Plat::Test::TakeAudioOutput();
  Plat::Test::TakeDiscReads();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up();
  Fuzz::ArchiveHarness::Get().WriteDiscFile(kPath, data, size);
  const Fuzz::ArchiveCounts counts;
  const long long threads = static_cast<long long>(Support::HostThreadCount());
  play();
  Fuzz::ExpectReturned("the host threads", threads, static_cast<long long>(Support::HostThreadCount()));
  counts.ExpectReturned();
  return 0;
}

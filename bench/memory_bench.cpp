// The engine's heap against glibc malloc on one mixed workload: blocks of 16 B to 64 KiB
// (log-uniform), half of them freed in random order, as many again allocated, then
// everything freed. The engine's heap runs in a region of main memory's size (about
// 17 MiB). Reported: operations per second, and what is left free after the second round
// of allocations: for the engine's heap the largest free block and all free bytes; for
// glibc its free bytes in the arena and its top chunk (it exposes no largest free block).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/mem.h"
#include "core/mem_layout.h"

namespace {

constexpr size_t kFirstRound = 1000;
constexpr size_t kSecondRound = kFirstRound / 2;

struct Workload {
  std::vector<size_t> first_sizes;
  std::vector<size_t> second_sizes;
  std::vector<size_t> freed_first;  // indices into the first round, in the order freed
  std::vector<size_t> freed_last;   // indices of the survivors, in the order freed at the end
};

const Workload& workload() {
  static const Workload made = [] {
    Workload w;
    std::mt19937 random(0x5EED);
    std::uniform_real_distribution<double> exponent(4.0, 16.0);  // 2^4 .. 2^16 bytes
    auto size = [&] { return static_cast<size_t>(std::exp2(exponent(random))); };
    for (size_t i = 0; i < kFirstRound; ++i) w.first_sizes.push_back(size());
    for (size_t i = 0; i < kSecondRound; ++i) w.second_sizes.push_back(size());
    std::vector<size_t> order(kFirstRound);
    for (size_t i = 0; i < kFirstRound; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    w.freed_first.assign(order.begin(), order.begin() + kFirstRound / 2);
    // Survivors of the first round sit in slots the freed ones leave to the second round.
    std::vector<size_t> slots(order.begin(), order.begin() + kFirstRound / 2);
    std::vector<size_t> all(order.begin() + kFirstRound / 2, order.end());
    all.insert(all.end(), slots.begin(), slots.end());
    std::shuffle(all.begin(), all.end(), random);
    w.freed_last = all;
    return w;
  }();
  return made;
}

// Runs the workload once; `measure` is called with everything of the second round live.
template <class Allocate, class Free, class Measure>
size_t run(Allocate allocate, Free free, Measure measure) {
  const Workload& w = workload();
  static std::vector<void*> slots(kFirstRound);
  size_t failed = 0;
  for (size_t i = 0; i < kFirstRound; ++i) {
    slots[i] = allocate(w.first_sizes[i]);
    failed += slots[i] == nullptr;
  }
  for (size_t index : w.freed_first) free(slots[index]);
  for (size_t i = 0; i < kSecondRound; ++i) {
    void*& slot = slots[w.freed_first[i]];
    slot = allocate(w.second_sizes[i]);
    failed += slot == nullptr;
  }
  measure();
  for (size_t index : w.freed_last) free(slots[index]);
  return failed;
}

constexpr double kOperations = 2.0 * (kFirstRound + kSecondRound);

void BM_EngineHeap(benchmark::State& state) {
  Mem::Settings settings;
  settings.main_size = Mem::kMainMemorySize;
  settings.debug_size = Mem::kDebugMemorySize;
  settings.alignment = 16;
  if (!Mem::Manager::Setup(&settings)) {
    state.SkipWithError("no memory manager");
    return;
  }
  Mem::Region* region = Mem::g_Manager->GetRegion(Mem::region_main);
  size_t largest = 0;
  size_t free_bytes = 0;
  size_t failed = 0;
  for (auto _ : state) {
    failed += run(Mem::Alloc, Mem::Free, [&] {
      state.PauseTiming();
      largest = region->LargestFreeBlock();
      free_bytes = region->FreeBytes();
      state.ResumeTiming();
    });
  }
  state.counters["ops"] = benchmark::Counter(kOperations, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["largest_free_KiB"] = static_cast<double>(largest) / 1024;
  state.counters["free_KiB"] = static_cast<double>(free_bytes) / 1024;
  state.counters["failed"] = static_cast<double>(failed);
  Mem::Manager::Shutdown();
}
BENCHMARK(BM_EngineHeap);

void BM_GlibcMalloc(benchmark::State& state) {
  size_t free_bytes = 0;
  size_t top = 0;
  size_t failed = 0;
  for (auto _ : state) {
    failed += run(std::malloc, std::free, [&] {
      state.PauseTiming();
      const struct mallinfo2 info = mallinfo2();
      free_bytes = info.fordblks;
      top = info.keepcost;
      state.ResumeTiming();
    });
  }
  state.counters["ops"] = benchmark::Counter(kOperations, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["free_KiB"] = static_cast<double>(free_bytes) / 1024;
  state.counters["top_free_KiB"] = static_cast<double>(top) / 1024;
  state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_GlibcMalloc);

}  // namespace

BENCHMARK_MAIN();

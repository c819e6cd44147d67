// Compaction of the handle-based heap after random frees, against memmove bandwidth over
// the same number of live bytes. Both report bytes per second over the bytes that stay
// live, so the gap between them is the cost of walking the free list and rewriting the
// handles.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "script/vm/vur_hbmemmanager.h"
#include "script/vm/vur_memory.h"

namespace {

constexpr unsigned kHandles = 200000;

class MallocMemory : public VUR::Memory {
 public:
  void* Allocate(unsigned size, unsigned) override { return std::malloc(size); }
  xbool Free(void* block) override {
    std::free(block);
    return true;
  }
  xbool Owns(const void*) const override { return true; }
};

// Heap size in KiB, percentage of the blocks freed: the script host's heap and a large one.
void heap_shapes(benchmark::internal::Benchmark* bench) {
  bench->Args({100, 50})->Args({4096, 10})->Args({4096, 50})->Args({4096, 90});
}

// Fills the heap with blocks of 8 to 256 bytes and frees the given percentage of them at
// random; answers the bytes that stay live.
unsigned fragment(VUR::HBMemManager& heap, unsigned percent_freed, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<void*> blocks;
  while (heap.TotalFree() > 1024) {
    void* block = heap.Allocate(8 + random() % 249, VUR::MemFlag::SingleAttempt);
    if (!block) break;
    blocks.push_back(block);
  }
  // From the top down, each freed block joins the free list at its head.
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
    if (random() % 100 < percent_freed) heap.Free(*block);
  }
  return heap.TotalUsed();
}

void BM_HeapCompact(benchmark::State& state) {
  const auto heap_bytes = static_cast<unsigned>(state.range(0) * 1024);
  const auto percent = static_cast<unsigned>(state.range(1));
  MallocMemory memory;
  VUR::HBMemManager heap;
  if (!heap.Create(kHandles, 0, heap_bytes, 0, 0, 0, &memory, false)) {
    state.SkipWithError("heap not created");
    return;
  }
  int64_t live = 0;
  uint32_t seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    heap.Create(kHandles, 0, heap_bytes, 0, 0, 0, &memory, false);
    live += fragment(heap, percent, seed++);
    state.ResumeTiming();
    heap.Compact();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(live);
}
BENCHMARK(BM_HeapCompact)->Apply(heap_shapes)->Unit(benchmark::kMicrosecond);

// The peer: one overlapping move of as many bytes as the compaction keeps.
void BM_Memmove(benchmark::State& state) {
  const auto heap_bytes = static_cast<size_t>(state.range(0) * 1024);
  const auto percent = static_cast<size_t>(state.range(1));
  std::vector<uint8_t> buffer(heap_bytes);
  const size_t freed = heap_bytes / 100 * percent;
  const size_t live = heap_bytes - freed;
  std::memset(buffer.data(), 0x5A, buffer.size());
  for (auto _ : state) {
    std::memmove(buffer.data(), buffer.data() + freed, live);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(live));
}
BENCHMARK(BM_Memmove)->Apply(heap_shapes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

/*
 * Builds the fixed memory plan at start-up. One MEM2 arena block is split into the assets region
 * and a debug block at its tail, and one MEM1 block becomes main memory; both are handed to
 * Manager::Setup. Take-down removes each added region before its heap, then the manager.
 */
#include "core/mem_layout.h"

#include "core/mem.h"
#include "platform/os_arena.h"

namespace Mem {

bool SetupMemoryLayout() {
  auto* mem2 = static_cast<std::byte*>(Plat::Os::AllocFromMEM2ArenaLo(kMem2BlockSize, kLayoutAlignment));
  Settings settings;
  settings.main_block = Plat::Os::AllocFromMEM1ArenaLo(kMainMemorySize, kLayoutAlignment);
  settings.main_size = kMainMemorySize;
  // Debug memory starts right after the assets bytes inside the single MEM2 block; with no MEM2
  // block the manager takes debug memory from the C library heap.
  settings.debug_block = mem2 != nullptr ? mem2 + kAssetsSize : nullptr;
  settings.debug_size = kDebugMemorySize;
  settings.alignment = kLayoutAlignment;
  settings.wall_size = 0;
  if (!Manager::Setup(&settings)) return false;
  Region* assets = g_Manager->AllocateRegion(kAssetsSize, region_assets, mem2, true, "assets");
  g_Manager->CreateHeap(assets, heap_assets, kLayoutAlignment, true, "Assets Heap");
  return true;
}

bool SetupStringRegion() {
  if (g_Manager == nullptr) return false;
  Region* region = g_Manager->AllocateRegion(kStringSize, region_string, nullptr, false, "String");
  return g_Manager->CreateHeap(region, heap_string, kStringHeapAlignment, true, "String Heap") != nullptr;
}

void ShutdownMemoryLayout() {
  if (g_Manager == nullptr) return;
  g_Manager->DeallocateRegion(region_string);
  g_Manager->DestroyAllocator(heap_string);
  g_Manager->DeallocateRegion(region_assets);
  g_Manager->DestroyAllocator(heap_assets);
  Manager::Shutdown();
}

}  // namespace Mem

#pragma once
// The memory plan start-up lays out before anything else allocates, and its take-down at
// the end of shut-down. From MEM1: "Main Memory" with "FrontHeap" (the bottom of the
// allocator stack) and "BackHeap". From MEM2, one block: "assets" with "Assets Heap", and
// its last bytes "Debug Memory" with "FrontDebugHeap". Later, "String" with "String Heap",
// taken from "FrontHeap".

#include <cstdint>

namespace Mem {

inline constexpr uint32_t kMainMemorySize = 0x10D8000;
inline constexpr uint32_t kMem2BlockSize = 0x3400000;
inline constexpr uint32_t kAssetsSize = 0x33FD800;
inline constexpr uint32_t kDebugMemorySize = 10240;
inline constexpr uint32_t kStringSize = 0x20000;
inline constexpr uint8_t kLayoutAlignment = 16;
inline constexpr uint8_t kStringHeapAlignment = 4;

// Takes the two blocks from the arenas, sets the manager up over them and makes "assets"
// with "Assets Heap". False when the manager cannot be set up; "assets" is then not made.
bool SetupMemoryLayout();
// "String" over a block of the current allocator, with "String Heap". False when either
// could not be made.
bool SetupStringRegion();
// Frees "String" and "assets" with their heaps, then shuts the manager down.
void ShutdownMemoryLayout();

}  // namespace Mem

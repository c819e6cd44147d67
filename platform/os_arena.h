#pragma once
// The console's two memory arenas, simulated. Start-up takes its large blocks from the
// low end of each arena; nothing is ever given back. The arenas are reserved from the
// host on first use.

#include <cstddef>
#include <cstdint>

namespace Plat::Os {

// Takes size bytes from the low end of the arena, the start rounded up to align (a power
// of two; 0 and 1 mean none). Null when the arena cannot hold the block.
void* AllocFromMEM1ArenaLo(uint32_t size, uint32_t align);
void* AllocFromMEM2ArenaLo(uint32_t size, uint32_t align);

// Bytes the arena holds in all, and bytes still free at its low end.
uint32_t GetMEM1ArenaSize();
uint32_t GetMEM2ArenaSize();
uint32_t GetMEM1ArenaFree();
uint32_t GetMEM2ArenaFree();

}  // namespace Plat::Os

namespace Plat::Test {

// Gives both arenas back to the host; the next allocation starts a fresh arena. Blocks
// handed out before are invalid afterwards.
void ResetArenas();

}  // namespace Plat::Test

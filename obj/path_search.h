#pragma once
// The marks of the path searches: the node indices (of the searched room) and the room
// indices that the running search has reached. A search clears its set when it starts;
// indices past the 512 bits make the search fail.

#include <cstdint>

#include "core/bit_array.h"

namespace Path {

inline constexpr uint32_t kMarkedIndices = 512;

extern Spt::BitArray s_used_nodes;
extern Spt::BitArray s_used_rooms;

}  // namespace Path

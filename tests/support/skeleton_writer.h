#pragma once
// Writes skeleton files (big-endian hierarchies and bone records) for the skeleton
// loader's tests.

#include <cstdint>
#include <vector>

namespace Support {

struct SkeletonBoneDesc {
  uint32_t name = 0;
  uint32_t parent = 0;  // name checksum of the parent, 0 for a root
  uint32_t flags = 0;
  int16_t mirror = -1;
};

struct SkeletonGroupDesc {
  uint32_t name = 0;
  std::vector<int> bones;  // indices set in the mask (below 104)
};

struct SkeletonHierarchyDesc {
  uint32_t name = 0;
  std::vector<SkeletonGroupDesc> groups;  // at most four are written
  std::vector<SkeletonBoneDesc> bones;
};

// Header, hierarchy records, padding to a multiple of 16, then every hierarchy's bone
// records. The bytes the loader must not read (reserved words, slots, the matrices and
// floats of bone records) are written as 0xEE.
std::vector<uint8_t> WriteSkeleton(const std::vector<SkeletonHierarchyDesc>& hierarchies);

}  // namespace Support

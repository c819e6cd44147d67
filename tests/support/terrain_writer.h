#pragma once
// Writes terrain object lists for the tests: tile sets with their tiles, then level
// geometry records, big-endian, with strings as a length byte that counts the terminating
// zero.

#include <cstdint>
#include <string>
#include <vector>

namespace Support {

struct TerrainPlacement {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float scale[3] = {1.0f, 1.0f, 1.0f};
};

struct TerrainTile {
  std::string name;
  TerrainPlacement placement;
  // The checksum of the kind name ("fade", "tilt"), or any other value for a plain tile.
  uint32_t kind = 0;
};

struct TerrainTileSet {
  std::string set;
  std::string model;
  std::string variation;
  std::vector<TerrainTile> tiles;
};

struct TerrainGeometry {
  std::string node;
  TerrainPlacement placement;
  uint8_t flags = 0;  // 1 hidden, 2 dynamic
};

struct TerrainList {
  uint32_t header = 0;
  std::vector<TerrainTileSet> sets;
  std::vector<TerrainGeometry> geometry;
};

std::vector<uint8_t> TerrainFile(const TerrainList& list);

}  // namespace Support

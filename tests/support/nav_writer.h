#pragma once
// Writes navigation graph files for the tests: the header word and room count, every room
// with its nodes and their link lists, then every room's room-link list, in room order;
// big-endian and unpadded.

#include <cstdint>
#include <vector>

namespace Support {

struct NavNodeLink {
  uint16_t target = 0;
  float cost = 0.0f;
};

struct NavNode {
  float position[3] = {0.0f, 0.0f, 0.0f};
  std::vector<NavNodeLink> links;
};

struct NavRoomLink {
  uint16_t target_room = 0;
  float cost = 0.0f;
  uint16_t node_here = 0;
  uint16_t node_there = 0;
};

struct NavRoom {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float min[3] = {0.0f, 0.0f, 0.0f};
  float max[3] = {0.0f, 0.0f, 0.0f};
  std::vector<NavNode> nodes;
  std::vector<NavRoomLink> room_links;
};

struct NavGraph {
  uint32_t header = 0;
  std::vector<NavRoom> rooms;
};

std::vector<uint8_t> NavFile(const NavGraph& graph);

}  // namespace Support

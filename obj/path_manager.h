#pragma once
// The navigation manager: owns every loaded navigation graph, in load order, until it goes
// at engine shut-down, finds graphs by name, and owns the fixed pools of states that the
// path searches take their steps from. Its set-up registers the script module "path".
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "obj/path_graph.h"

namespace Path {

// One step of a search: membership of its open or closed list, the ordering key, the cost
// of the links from the start, the step it was reached from (null for the start) and the
// node it stands for.
struct NodeSearchState {
  NodeSearchState() : link(this) {}
  NodeSearchState(const NodeSearchState&) = delete;
  NodeSearchState& operator=(const NodeSearchState&) = delete;

  Link::Node<NodeSearchState> link;
  uint32_t key = Link::kUnsetKey;
  float cost = 0.0f;
  NodeSearchState* parent = nullptr;
  Node* node = nullptr;
};

// The same for a room of the graph, by its index.
struct RoomSearchState {
  RoomSearchState() : link(this) {}
  RoomSearchState(const RoomSearchState&) = delete;
  RoomSearchState& operator=(const RoomSearchState&) = delete;

  Link::Node<RoomSearchState> link;
  uint32_t key = Link::kUnsetKey;
  float cost = 0.0f;
  RoomSearchState* parent = nullptr;
  uint16_t room_index = 0;
};

class Manager : public Mem::Allocated {
 public:
  static constexpr uint32_t kRoomStates = 200;
  static constexpr uint32_t kNodeStates = 500;

  // Creates g_Manager and registers the module "path" with the script machine, when there
  // is one. Always true.
  static bool Setup();
  // Deletes g_Manager and with it every graph. The module's installer stays: the script
  // machine, shut down later, still holds it. Always true.
  static bool Shutdown();

  Manager() = default;
  ~Manager() { DestroyAllNavPaths(); }
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Reads "models/scenes/SCENE/NAME.nav" with the 3D manager's suffix (NAME is the scene
  // when null) into a new graph at the end of the list, named by the checksum of the name
  // when one is given. False, with nothing added, when the file cannot be opened or read.
  bool LoadNavPath(const char* scene, const char* name, const Math::Matrix& transform);
  // The first graph loaded under the name; null when none.
  Graph* GetNavPath(checksum32 name) const;
  void DestroyAllNavPaths();

  // The pool entry at the count, with the node (or room) and parent set and key and cost as
  // the entry last held them; null when the pool is used up.
  NodeSearchState* AllocateNodeSearchState(Node* node, NodeSearchState* parent);
  RoomSearchState* AllocateRoomSearchState(uint16_t room_index, RoomSearchState* parent);
  void FreeNodes() { node_states_used_ = 0; }
  void FreeRooms() { room_states_used_ = 0; }
  uint32_t GetNodeStatesUsed() const { return node_states_used_; }
  uint32_t GetRoomStatesUsed() const { return room_states_used_; }

 private:
  Link::List<Graph> graphs_;
  RoomSearchState room_states_[kRoomStates];
  uint32_t room_states_used_ = 0;
  NodeSearchState node_states_[kNodeStates];
  uint32_t node_states_used_ = 0;
};

extern Manager* g_Manager;

}  // namespace Path

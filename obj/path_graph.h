#pragma once
// Navigation graphs: where walking characters can go in a scene. The walkable space is cut
// into rooms, axis-aligned boxes; each room holds a small graph of nodes joined by costed
// one-way links, and rooms are joined by costed one-way room links that name the node where
// one room is left and the node where the next is entered. A graph is read from its file
// into records of its own (the file bytes are not kept) and placed in the world by a
// transform as it is read.
//
// The searches (NodeCanReachNode, GetPathInRoom, GetRoomPath) share the path manager's
// pools of search states and two sets of 512 marked indices: main thread only, and no
// node search may start inside another node search (nor a room search inside a room
// search). None allocates.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "gfx/shapes.h"

namespace File {
class Stream;
}

namespace Path {

// A link between two nodes of one room.
struct NodeLink {
  uint16_t target;  // index into the same room's nodes
  float cost;
};

// An exit from one room into another.
struct RoomLink {
  uint16_t target_room;
  uint16_t node_here;   // the node of this room the link leaves from
  uint16_t node_there;  // the node of the target room it arrives at
  float cost;
};

class Node {
 public:
  Node() = default;
  ~Node() { Mem::DeleteArray(links); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  Math::Vector position = Math::Vector(0.0f, 0.0f, 0.0f, 1.0f);
  uint32_t link_count = 0;
  uint16_t room_index = 0;  // the room that holds the node
  NodeLink* links = nullptr;  // null without links
};

class Room {
 public:
  Room() : bounds(Gfx::Bbox::Empty()) {}
  ~Room();
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  // The nearest node visible from the point: its line to the point, both ends raised 1.0,
  // crosses no collidable geometry. Of equal distances the earlier node; null when none.
  Node* GetClosestVisibleNode(const Math::Vector& point) const;
  // Whether links of this room lead from a to b; false when either lies in another room.
  bool NodeCanReachNode(Node* a, Node* b) const;
  // The exit towards `other` whose node here lies nearest to `from` and that `from` can
  // reach: its node here into *here and its node in `other` into *there (either may be
  // null). Of equal distances the earlier link; false when there is none.
  bool LinksToRoomFromNode(const Room* other, Node* from, Node** here, Node** there) const;
  // Debug lines: the bounds, a cross on each node and each node link.
  void DisplayGraph() const;

  Math::Vector position = Math::Vector(0.0f, 0.0f, 0.0f, 1.0f);  // the room search measures to it
  Gfx::Bbox bounds;
  uint32_t room_link_count = 0;
  RoomLink* room_links = nullptr;  // null without room links
  uint32_t node_count = 0;
  Node* nodes = nullptr;
  uint16_t index = 0;  // in the graph's rooms
};

class Graph : public Mem::Allocated {
 public:
  static constexpr checksum32 kDefaultName = 0x1CA1FF20;  // "default"

  Graph() : link_(this) {}
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Reads the whole file into the graph, every point transformed as a row vector (w kept)
  // and node heights then raised by 1.0. False, with the graph left to be deleted, when the
  // file is short, a count exceeds its bytes or an index leaves its array.
  bool Read(File::Stream& stream, const Math::Matrix& transform);

  // Null outside the rooms.
  Room* GetRoomByIndex(int i) const;
  // The first room, in index order, whose bounds hold the point (faces included); null when
  // none.
  Room* GetRoomFromPoint(const Math::Vector& point) const;

  // The node path from `from` to `to` through from's room into out: out[0] = from, the last
  // entry `to`. The number of nodes written; 0, with nothing written, when no path is found
  // or it would not fit the capacity.
  int GetPathInRoom(Node* from, Node* to, Node** out, int capacity) const;
  // The same to the node of from's room nearest to the point and visible from it; 0 when
  // the point's room (the first that holds it) is not from's.
  int GetPathInRoom(Node* from, const Math::Vector& point, Node** out, int capacity) const;
  // The room path from from's room to the room of the point: out[0] from's room, the last
  // entry the point's. Leaving the first room, only exits that `from` can reach are taken.
  // 0, with nothing written, for a point in no room or in from's room, when no path is
  // found or it would not fit.
  int GetRoomPath(Node* from, const Math::Vector& point, Room** out, int capacity) const;

  // The room's graph, then a line for each of its room links.
  void DisplayRoomGraph(const Room* room) const;

  uint32_t GetRoomCount() const { return room_count_; }
  checksum32 GetName() const { return name_; }
  void SetName(checksum32 name) { name_ = name; }

  Link::Node<Graph>& GetLink() { return link_; }

 private:
  Link::Node<Graph> link_;
  uint32_t room_count_ = 0;
  Room* rooms_ = nullptr;
  checksum32 name_ = kDefaultName;
};

}  // namespace Path

// The path searches: one best-first search over costed links, run over the node links of
// one room or over the room links of a graph. The open list is kept in increasing key, a
// new state going before the first of an equal or greater key, so of equal keys the latest
// is taken first. A target index is marked when it is first reached and never entered
// again (the start is never marked), so the path found is the first the order reaches, not
// necessarily the cheapest. States come from the manager's pools and go back at the end.

#include "obj/path_search.h"

#include <cfloat>
#include <cmath>

#include "core/convert.h"
#include "obj/collision_manager.h"
#include "obj/path_graph.h"
#include "obj/path_manager.h"

namespace Path {

namespace {

uint8_t s_used_node_bits[Spt::BitArray::StorageSize(kMarkedIndices)];
uint8_t s_used_room_bits[Spt::BitArray::StorageSize(kMarkedIndices)];

constexpr float kSightRaise = 1.0f;
constexpr uint16_t kSightFlags = Collision::ProcessData::kFirstHitOnly | Collision::ProcessData::kCountOnly;

float squared_distance(const Math::Vector& a, const Math::Vector& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

float distance(const Math::Vector& a, const Math::Vector& b) {
  const float sum = squared_distance(a, b);
  return sum != 0.0f ? std::sqrt(sum) : 0.0f;
}

// The open and closed lists of one search; both are emptied when it ends.
template <class State>
class SearchLists {
 public:
  SearchLists() = default;
  SearchLists(const SearchLists&) = delete;
  SearchLists& operator=(const SearchLists&) = delete;
  ~SearchLists() {
    unlink_all(open_);
    unlink_all(closed_);
  }

  // Before the first state of an equal or greater key, else at the end.
  void Open(State& state) {
    const Link::Node<State>* head = &open_.GetHead();
    for (Link::Node<State>* node = open_.GetFirstNode(); node != head; node = node->GetNext()) {
      if (node->GetOwner()->key >= state.key) {
        state.link.InsertBefore(node);
        return;
      }
    }
    open_.Append(&state.link);
  }

  // The first open state, moved to the end of the closed list; null when none is open.
  State* TakeFirst() {
    if (open_.IsEmpty()) return nullptr;
    State* state = open_.GetFirst();
    closed_.Append(&state->link);
    return state;
  }

 private:
  static void unlink_all(Link::List<State>& list) {
    while (!list.IsEmpty()) list.GetFirstNode()->Remove();
  }

  Link::List<State> open_;
  Link::List<State> closed_;
};

// The nodes of one room towards one target node.
class NodeSpace {
 public:
  using State = NodeSearchState;
  using Item = Node*;

  NodeSpace(const Room& room, const Node* target) : room_(room), target_(target) {}

  static Spt::BitArray& Marks() { return s_used_nodes; }
  static State* Allocate(Item node, State* parent) { return g_Manager->AllocateNodeSearchState(node, parent); }
  static void Free() { g_Manager->FreeNodes(); }

  bool IsTarget(const State& state) const { return state.node == target_; }
  const Math::Vector& Goal() const { return target_->position; }
  static uint32_t LinkCount(const State& state) { return state.node->link_count; }
  static bool Follow(const State& state, uint32_t i, uint32_t& target, float& cost) {
    const NodeLink& link = state.node->links[i];
    target = link.target;
    cost = link.cost;
    return true;
  }
  Item ItemAt(uint32_t index) const { return &room_.nodes[index]; }
  static const Math::Vector& PositionOf(const State& state) { return state.node->position; }

 private:
  const Room& room_;
  const Node* target_;
};

// The rooms of one graph towards the room of a point. Leaving the start room, only the
// exits that the start node reaches are taken.
class RoomSpace {
 public:
  using State = RoomSearchState;
  using Item = uint16_t;

  RoomSpace(const Graph& graph, const Room& start, Node* from, const Room& target, const Math::Vector& point)
      : graph_(graph), start_(start), from_(from), target_(target), point_(point) {}

  static Spt::BitArray& Marks() { return s_used_rooms; }
  static State* Allocate(Item room, State* parent) { return g_Manager->AllocateRoomSearchState(room, parent); }
  static void Free() { g_Manager->FreeRooms(); }

  bool IsTarget(const State& state) const { return state.room_index == target_.index; }
  const Math::Vector& Goal() const { return point_; }
  uint32_t LinkCount(const State& state) const { return room_of(state).room_link_count; }
  // Asked before the link's target is looked at, so a room left out here is not marked.
  bool Follow(const State& state, uint32_t i, uint32_t& target, float& cost) const {
    const RoomLink& link = room_of(state).room_links[i];
    if (state.parent == nullptr && !start_.NodeCanReachNode(from_, &start_.nodes[link.node_here])) return false;
    target = link.target_room;
    cost = link.cost;
    return true;
  }
  static Item ItemAt(uint32_t index) { return static_cast<Item>(index); }
  const Math::Vector& PositionOf(const State& state) const { return room_of(state).position; }

  Room* RoomAt(const State& state) const { return graph_.GetRoomByIndex(state.room_index); }

 private:
  const Room& room_of(const State& state) const { return *graph_.GetRoomByIndex(state.room_index); }

  const Graph& graph_;
  const Room& start_;
  Node* from_;
  const Room& target_;
  const Math::Vector& point_;
};

// Opens a state for each unmarked target of the state's links. False when a pool or the
// marks run out.
template <class Space>
bool expand(Space& space, SearchLists<typename Space::State>& lists, typename Space::State& state) {
  Spt::BitArray& marks = Space::Marks();
  for (uint32_t i = 0; i < space.LinkCount(state); ++i) {
    uint32_t target = 0;
    float cost = 0.0f;
    if (!space.Follow(state, i, target, cost)) continue;
    if (target >= marks.GetNumBits()) return false;
    if (marks.Test(target)) continue;
    marks.Set(target);
    typename Space::State* next = Space::Allocate(space.ItemAt(target), &state);
    if (next == nullptr) return false;
    next->cost = state.cost + cost;
    // Negative and NaN keys saturate to 0, the largest to the top of the range.
    next->key = Convert::ToU32(next->cost + distance(space.PositionOf(*next), space.Goal()));
    lists.Open(*next);
  }
  return true;
}

// Runs the search from the start; on reaching the target, `found` is given the state that
// passed the test (its parents lead back to the start) while the states are still held.
// The search's outcome is then found's answer; false when no target is reached.
template <class Space, class Found>
bool search(Space& space, typename Space::Item start, Found&& found) {
  if (g_Manager == nullptr) return false;
  Space::Marks().ClearAll();
  bool succeeded = false;
  {
    SearchLists<typename Space::State> lists;
    typename Space::State* first = Space::Allocate(start, nullptr);
    if (first != nullptr) {
      first->cost = 0.0f;
      first->key = 0;
      lists.Open(*first);
    }
    while (typename Space::State* state = lists.TakeFirst()) {
      if (space.IsTarget(*state)) {
        succeeded = found(*state);
        break;
      }
      if (!expand(space, lists, *state)) break;
    }
  }
  Space::Free();
  return succeeded;
}

// The chain from the last state back to the start into out, the start's entry first. The
// count written; 0, with nothing written, when it would not fit.
template <class State, class Out, class ItemOf>
int write_chain(const State& last, Out* out, int capacity, Out first, ItemOf item_of) {
  int count = 0;
  for (const State* state = &last; state != nullptr; state = state->parent) ++count;
  if (out == nullptr || count > capacity) return 0;
  out[0] = first;
  const State* state = &last;
  for (int i = count - 1; i >= 1; --i, state = state->parent) out[i] = item_of(*state);
  return count;
}

bool any_state(const NodeSearchState&) { return true; }

}  // namespace

Spt::BitArray s_used_nodes(s_used_node_bits, sizeof s_used_node_bits, kMarkedIndices);
Spt::BitArray s_used_rooms(s_used_room_bits, sizeof s_used_room_bits, kMarkedIndices);

Node* Room::GetClosestVisibleNode(const Math::Vector& point) const {
  Math::Vector raised = point;
  raised.y += kSightRaise;
  float best = FLT_MAX;
  Node* result = nullptr;
  for (uint32_t i = 0; i < node_count; ++i) {
    Node& node = nodes[i];
    const float d = squared_distance(node.position, point);
    if (!(d < best)) continue;
    if (Collision::g_Manager != nullptr) {
      Gfx::Line sight{node.position, raised};
      Collision::ProcessData data;
      data.flags = kSightFlags;
      int count = 0;
      Collision::g_Manager->GeomCollideLine(sight, 0, count, data);
      if (count != 0) continue;
    }
    best = d;
    result = &node;
  }
  return result;
}

bool Room::NodeCanReachNode(Node* a, Node* b) const {
  if (a == nullptr || b == nullptr || a->room_index != index || b->room_index != index) return false;
  if (a == b) return true;
  NodeSpace space(*this, b);
  return search(space, a, any_state);
}

bool Room::LinksToRoomFromNode(const Room* other, Node* from, Node** here, Node** there) const {
  if (other == nullptr || from == nullptr) return false;
  float best = FLT_MAX;
  bool found = false;
  for (uint32_t i = 0; i < room_link_count; ++i) {
    const RoomLink& link = room_links[i];
    if (link.target_room != other->index) continue;
    Node* exit = &nodes[link.node_here];
    const float d = squared_distance(exit->position, from->position);
    if (!(d < best) || !NodeCanReachNode(from, exit)) continue;
    best = d;
    found = true;
    if (here != nullptr) *here = exit;
    if (there != nullptr) *there = &other->nodes[link.node_there];
  }
  return found;
}

int Graph::GetPathInRoom(Node* from, Node* to, Node** out, int capacity) const {
  if (from == nullptr || to == nullptr) return 0;
  const Room* room = GetRoomByIndex(from->room_index);
  if (room == nullptr) return 0;
  NodeSpace space(*room, to);
  int count = 0;
  search(space, from, [&](const NodeSearchState& last) {
    count = write_chain(last, out, capacity, from, [](const NodeSearchState& state) { return state.node; });
    return count != 0;
  });
  return count;
}

int Graph::GetPathInRoom(Node* from, const Math::Vector& point, Node** out, int capacity) const {
  if (from == nullptr) return 0;
  const Room* room = GetRoomByIndex(from->room_index);
  if (room == nullptr || GetRoomFromPoint(point) != room) return 0;
  Node* target = room->GetClosestVisibleNode(point);
  if (target == nullptr) return 0;
  return GetPathInRoom(from, target, out, capacity);
}

int Graph::GetRoomPath(Node* from, const Math::Vector& point, Room** out, int capacity) const {
  if (from == nullptr) return 0;
  Room* start = GetRoomByIndex(from->room_index);
  const Room* target = GetRoomFromPoint(point);
  if (start == nullptr || target == nullptr || target == start) return 0;
  RoomSpace space(*this, *start, from, *target, point);
  int count = 0;
  search(space, start->index, [&](const RoomSearchState& last) {
    count = write_chain(last, out, capacity, start, [&](const RoomSearchState& state) { return space.RoomAt(state); });
    return count != 0;
  });
  return count;
}

}  // namespace Path

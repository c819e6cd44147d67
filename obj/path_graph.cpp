/*
 * Reads a navigation graph file into rooms, nodes and links, and draws them as debug lines.
 * Graph::Read copies the rest of the stream into FileBytes, then a byte reader walks it in two
 * passes: every room record with its nodes and node links, then every room's list of room links,
 * which can only be checked once all rooms and their node counts exist. Each count is checked
 * against the bytes left before its array is made, and each index against its array. After a
 * failed read the partly filled arrays are freed when the graph is deleted, through the Room and
 * Node destructors.
 */
#include "obj/path_graph.h"

#include "core/byte_reader.h"
#include "core/filesys.h"
#include "gfx/debug_lines.h"

namespace Path {

namespace {

// The smallest each record can be: counts beyond the bytes left are refused before
// anything is made for them.
constexpr size_t kRoomRecordSize = 40;  // position, two corners, node count
// The count word of a room's link list, which is read in the second pass; it is added to the room
// record so the room count is checked against both.
constexpr size_t kRoomLinkListSize = 4;
constexpr size_t kNodeRecordSize = 16;  // position and the count of its link list
// A u16 target and an f32 cost.
constexpr size_t kNodeLinkSize = 6;
// Target room, cost, node here and node there: three u16 and one f32.
constexpr size_t kRoomLinkSize = 10;
// Room indices are 16-bit.
constexpr uint32_t kMaxRooms = 0x10000;

// Added after the transform, so the raise is not scaled or rotated with the points.
constexpr float kNodeRaise = 1.0f;

constexpr Gfx::Color kBoundsColour{1.0f, 0.0f, 0.0f, 1.0f};
constexpr Gfx::Color kNodeColour{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Gfx::Color kLinkColour{0.0f, 1.0f, 0.0f, 1.0f};
constexpr Gfx::Color kRoomLinkColour{0.0f, 0.0f, 1.0f, 1.0f};
// Each arm of a node's cross runs from 0.1 before the node to 0.1 past it, along x and then along
// z.
constexpr float kCrossStart = 0.1f;
constexpr float kCrossLength = 0.2f;

// The file's bytes, copied out of the stream for the reader.
class FileBytes {
 public:
  // Takes the bytes from the current position to the end. A stream already at its end, a failed
  // allocation or a failed read leaves Size() at zero.
  explicit FileBytes(File::Stream& stream) {
    const uint32_t length = stream.GetLength();
    const uint32_t position = stream.Tell();
    if (position >= length) return;
    data_ = Mem::NewArray<uint8_t>(length - position);
    if (data_ == nullptr) return;
    const int read = stream.Read(reinterpret_cast<char*>(data_), 1, static_cast<int>(length - position));
    // A short read keeps only the bytes read; a negative result counts as none.
    size_ = read > 0 ? static_cast<size_t>(read) : 0;
  }
  ~FileBytes() { Mem::DeleteArray(data_); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Dividing the remaining bytes, rather than multiplying the count, keeps a huge count from
// overflowing: with 50 bytes left and records of 16, at most 3 fit.
bool fits(const Bytes::Reader& reader, uint32_t count, size_t record_size) {
  return reader.Ok() && count <= reader.Remaining() / record_size;
}

// (x, y, z, 1) times the transform, all four components kept.
Math::Vector read_point(Bytes::Reader& reader, const Math::Matrix& transform) {
  // The floats are read into locals so that the file order x, y, z is fixed, which the evaluation
  // order of constructor arguments would not guarantee.
  const float x = reader.F32();
  const float y = reader.F32();
  const float z = reader.F32();
  return Math::Vector(x, y, z, 1.0f) * transform;
}

bool read_node_links(Bytes::Reader& reader, Node& node, uint32_t node_count) {
  const uint32_t count = reader.U32();
  // An empty list makes no array, and links stays null.
  if (count == 0) return reader.Ok();
  if (!fits(reader, count, kNodeLinkSize)) return false;
  node.links = Mem::NewArray<NodeLink>(count);
  if (node.links == nullptr) return false;
  // The count is set only once the array exists, so the Node destructor frees exactly what was
  // made.
  node.link_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    NodeLink& link = node.links[i];
    link.target = reader.U16();
    link.cost = reader.F32();
    // A bad target fails the whole read; the array is already owned by the node, which frees it.
    if (link.target >= node_count) return false;
  }
  return reader.Ok();
}

bool read_room(Bytes::Reader& reader, Room& room, uint16_t index, const Math::Matrix& transform) {
  room.index = index;
  room.position = read_point(reader, transform);
  // As they come out: a mirroring transform can leave a minimum above its maximum.
  room.bounds.min = read_point(reader, transform);
  room.bounds.max = read_point(reader, transform);
  const uint32_t node_count = reader.U32();
  // A room without nodes keeps nodes null and reads no node link lists.
  if (node_count == 0) return reader.Ok();
  if (!fits(reader, node_count, kNodeRecordSize)) return false;
  room.nodes = Mem::NewArray<Node>(node_count);
  if (room.nodes == nullptr) return false;
  room.node_count = node_count;
  for (uint32_t i = 0; i < node_count; ++i) {
    Node& node = room.nodes[i];
    node.position = read_point(reader, transform);
    node.position.y += kNodeRaise;
    node.room_index = index;
  }
  // All node positions of a room come before any of its link lists in the file; the targets are
  // checked against this room's node_count.
  for (uint32_t i = 0; i < node_count; ++i) {
    if (!read_node_links(reader, room.nodes[i], node_count)) return false;
  }
  return reader.Ok();
}

// target_room is tested first, so rooms[target_room] is only read in range.
bool valid_room_link(const RoomLink& link, const Room& room, const Room* rooms, uint32_t room_count) {
  return link.target_room < room_count && link.node_here < room.node_count &&
         link.node_there < rooms[link.target_room].node_count;
}

bool read_room_links(Bytes::Reader& reader, Room& room, const Room* rooms, uint32_t room_count) {
  const uint32_t count = reader.U32();
  if (count == 0) return reader.Ok();
  if (!fits(reader, count, kRoomLinkSize)) return false;
  room.room_links = Mem::NewArray<RoomLink>(count);
  if (room.room_links == nullptr) return false;
  room.room_link_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    RoomLink& link = room.room_links[i];
    // The file order is target room, cost, node here, node there, which differs from the struct's
    // field order.
    link.target_room = reader.U16();
    link.cost = reader.F32();
    link.node_here = reader.U16();
    link.node_there = reader.U16();
    if (!valid_room_link(link, room, rooms, room_count)) return false;
  }
  return reader.Ok();
}

// Shifts a point across the ground plane, keeping y and w.
Math::Vector moved(const Math::Vector& p, float dx, float dz) { return Math::Vector(p.x + dx, p.y, p.z + dz, p.w); }

}  // namespace

// Deleting nodes runs each Node destructor, which frees that node's links.
Room::~Room() {
  Mem::DeleteArray(room_links);
  Mem::DeleteArray(nodes);
}

Graph::~Graph() { Mem::DeleteArray(rooms_); }

bool Graph::Read(File::Stream& stream, const Math::Matrix& transform) {
  const FileBytes file(stream);
  Bytes::Reader reader(file.Data(), file.Size());
  reader.U32();  // header word, unused
  const uint32_t room_count = reader.U32();
  // Each room needs at least its record and its link-list count, 44 bytes. With 40 bytes left
  // after the header, any count above 0 is refused. kMaxRooms keeps the uint16_t cast of i below
  // from wrapping.
  if (!reader.Ok() || room_count > kMaxRooms || !fits(reader, room_count, kRoomRecordSize + kRoomLinkListSize)) {
    return false;
  }
  // An empty graph succeeds, with rooms_ null and a count of 0.
  if (room_count == 0) return true;
  rooms_ = Mem::NewArray<Room>(room_count);
  if (rooms_ == nullptr) return false;
  room_count_ = room_count;
  for (uint32_t i = 0; i < room_count; ++i) {
    if (!read_room(reader, rooms_[i], static_cast<uint16_t>(i), transform)) return false;
  }
  // Room links name rooms that may come later in the file, so they are read only once every room
  // exists.
  for (uint32_t i = 0; i < room_count; ++i) {
    if (!read_room_links(reader, rooms_[i], rooms_, room_count)) return false;
  }
  return true;
}

Room* Graph::GetRoomByIndex(int i) const {
  // The sign is tested before the unsigned compare, so negative indices are refused rather than
  // wrapped.
  if (i < 0 || static_cast<uint32_t>(i) >= room_count_) return nullptr;
  return &rooms_[i];
}

Room* Graph::GetRoomFromPoint(const Math::Vector& point) const {
  // A linear scan; where rooms overlap, the lower index wins.
  for (uint32_t i = 0; i < room_count_; ++i) {
    if (rooms_[i].bounds.EncompassesPoint(point)) return &rooms_[i];
  }
  return nullptr;
}

void Room::DisplayGraph() const {
  bounds.DrawExtents(kBoundsColour);
  for (uint32_t i = 0; i < node_count; ++i) {
    const Node& node = nodes[i];
    const Math::Vector& p = node.position;
    Gfx::DrawDebugLine(moved(p, -kCrossStart, 0.0f), moved(p, -kCrossStart + kCrossLength, 0.0f), kNodeColour);
    Gfx::DrawDebugLine(moved(p, 0.0f, -kCrossStart), moved(p, 0.0f, -kCrossStart + kCrossLength), kNodeColour);
    // Each link is drawn from the node to its target in the same room, so a two-way pair gives two
    // lines.
    for (uint32_t l = 0; l < node.link_count; ++l) {
      Gfx::DrawDebugLine(p, nodes[node.links[l].target].position, kLinkColour);
    }
  }
}

void Graph::DisplayRoomGraph(const Room* room) const {
  if (room == nullptr) return;
  room->DisplayGraph();
  for (uint32_t i = 0; i < room->room_link_count; ++i) {
    const RoomLink& link = room->room_links[i];
    const Room* target = GetRoomByIndex(link.target_room);
    // A target outside the rooms is skipped rather than drawn.
    if (target == nullptr) continue;
    Gfx::DrawDebugLine(room->nodes[link.node_here].position, target->nodes[link.node_there].position,
                       kRoomLinkColour);
  }
}

}  // namespace Path

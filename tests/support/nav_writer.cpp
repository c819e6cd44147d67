/*
 * Serialises a navigation graph in one pass with a big-endian byte builder. All rooms come first,
 * each with its bounds, node positions and per-node link lists. Then every room's list of links to
 * other rooms follows, in the same room order.
 */
#include "tests/support/nav_writer.h"

#include "tests/support/byte_builder.h"

namespace Support {

namespace {

void write_point(ByteBuilder& out, const float (&point)[3]) {
  for (float value : point) out.F32(value);
}

void write_room(ByteBuilder& out, const NavRoom& room) {
  write_point(out, room.position);
  write_point(out, room.min);
  write_point(out, room.max);
  // All node positions come before any node's link list, so a reader takes the positions in one
  // run.
  out.U32(static_cast<uint32_t>(room.nodes.size()));
  for (const NavNode& node : room.nodes) write_point(out, node.position);
  for (const NavNode& node : room.nodes) {
    out.U32(static_cast<uint32_t>(node.links.size()));
    // Each link is 6 bytes with no padding: a 16-bit target then a float cost.
    for (const NavNodeLink& link : node.links) out.U16(link.target).F32(link.cost);
  }
}

void write_room_links(ByteBuilder& out, const NavRoom& room) {
  out.U32(static_cast<uint32_t>(room.room_links.size()));
  for (const NavRoomLink& link : room.room_links) {
    out.U16(link.target_room).F32(link.cost).U16(link.node_here).U16(link.node_there);
  }
}

}  // namespace

std::vector<uint8_t> NavFile(const NavGraph& graph) {
  ByteBuilder out(Bytes::Order::Big);
  out.U32(graph.header).U32(static_cast<uint32_t>(graph.rooms.size()));
  for (const NavRoom& room : graph.rooms) write_room(out, room);
  // Room links form a second pass, after every room has been written.
  for (const NavRoom& room : graph.rooms) write_room_links(out, room);
  return out.Take();
}

}  // namespace Support

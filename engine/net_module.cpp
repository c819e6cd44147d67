/*
 * SendMessage records each message in the node's outgoing metrics and queues an owned copy, keyed
 * by sequence number when guaranteed or by the largest key otherwise; a long message is first
 * split into a header and pieces. SendDataToNode later walks that queue in key order and packs
 * what is due into the node's packet buffer until it is full or over the bandwidth limit, then
 * sends the bytes through the send buffer. Guaranteed copies stay queued, stamped with packet
 * number and send time, while unguaranteed ones are deleted once packed. Every due check reads the
 * time set through SetTime.
 */
#include "engine/net_module.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"

namespace Net {

namespace {

// Guaranteed: 0, length + 4 (16 bits), channel, sequence (16 bits), type, data.
constexpr uint32_t kGuaranteedHeader = 7;
// Otherwise: type, length (16 bits), data.
constexpr uint32_t kPlainHeader = 3;
// The largest key, so unguaranteed copies sort after every guaranteed sequence number in a node's
// queue.
constexpr uint32_t kUnguaranteedKey = 0xFFFFFFFF;

uint32_t packed_size(const Message& message) {
  // Example: a guaranteed message of 10 bytes takes 17 bytes in the packet, an unguaranteed one
  // 13.
  return static_cast<uint32_t>(message.length) + (message.guaranteed != 0 ? kGuaranteedHeader : kPlainHeader);
}

}  // namespace

Module::~Module() { nodes_.DestroyContents(); }

void Module::AddNode(Node* node) {
  if (node != nullptr) nodes_.Append(&node->link_);
}

Node* Module::GetNode(uint32_t handle) const {
  // Answered even when no associated node is set, giving null.
  if (handle == kAssociatedHandle) return associated_;
  // Linear search; with two nodes of one handle the first appended wins.
  for (Node* node : nodes_) {
    if (node->GetHandle() == handle) return node;
  }
  return nullptr;
}

void Module::SendMessage(uint32_t handle, const Message& message) {
  Message queued = message;
  // Forced before sizing, so the metrics count the shorter plain header.
  if ((flags_ & kFlagUnguaranteed) != 0) queued.guaranteed = 0;
  Node* node = GetNode(handle);
  // A missing node or a negative length drops the message without counting it.
  if (node == nullptr || queued.length < 0) return;
  node->outgoing_.AddMessage(queued.type, packed_size(queued));
  // Done before queueing, so the new copy is not deleted with the older ones of its type.
  if (queued.replace != 0) node->delete_pending_of_type(queued.type);
  // Example: 700 bytes go as a header and pieces, 300 bytes as one copy; the metrics count the
  // whole message once either way.
  if (queued.length > kPieceSize) {
    queue_pieces(*node, queued);
  } else {
    queue_copy(*node, queued);
  }
}

void Module::queue_copy(Node& node, const Message& message) {
  ListMessage* copy = ListMessage::Create(message);
  // A failed Create drops the message silently, before a guaranteed one takes a sequence number.
  if (copy == nullptr) return;
  if (copy->message.guaranteed != 0) {
    const uint32_t sequence = node.take_sequence();
    // The queue key keeps all 32 bits while the wire carries the low 16, so ordering holds after
    // the 16-bit value passes 65535.
    copy->message.sequence = static_cast<uint16_t>(sequence);
    copy->node.SetKey(sequence);
  } else {
    copy->node.SetKey(kUnguaranteedKey);
  }
  node.queue(copy);
}

// A header naming the group, the type and the whole length, then the data in pieces, each
// led by the group byte; all guaranteed, in order, on the message's channel.
void Module::queue_pieces(Node& node, const Message& message) {
  // A byte, so the group number repeats after 256 long messages to this node.
  const uint8_t group = node.fragment_group_++;
  // Group, type, then the total length as 32 bits big-endian in bytes 2 to 5.
  uint8_t header[6] = {group, message.type};
  Bytes::StoreBE32(header + 2, static_cast<uint32_t>(message.length));
  Message part(kTypeFragmentHeader);
  part.guaranteed = 1;
  part.channel = message.channel;
  part.data = header;
  part.length = sizeof(header);
  // Queued first, so its sequence number is lower and it sorts ahead of the pieces.
  queue_copy(node, part);

  // One buffer for every piece; queue_copy copies it, so the next round may overwrite it.
  uint8_t piece[1 + kPieceSize];
  piece[0] = group;
  part.type = kTypeFragment;
  part.data = piece;
  for (int32_t offset = 0; offset < message.length; offset += kPieceSize) {
    // Example: 700 bytes give pieces of 300, 300 and 100 data bytes, queued with lengths 301, 301
    // and 101.
    const int32_t size = std::min(kPieceSize, message.length - offset);
    std::memcpy(piece + 1, message.data + offset, static_cast<size_t>(size));
    part.length = 1 + size;
    queue_copy(node, part);
  }
}

void Module::queue_packet_counter(Node& node) {
  uint8_t counter[2];
  Bytes::StoreBE16(counter, node.packet_counter_);
  Message message(kTypePacketCounter);
  message.data = counter;
  message.length = sizeof(counter);
  ListMessage* copy = ListMessage::Create(message);
  if (copy == nullptr) return;
  copy->node.SetKey(kUnguaranteedKey);
  // Prepended rather than sorted in, so it leads the queue and is packed first into the numbered
  // packet.
  node.pending_.Prepend(&copy->node);
}

uint8_t Module::SendDataToNode(Node* node, bool skip_resends) {
  if (node == nullptr) return 1;
  if ((flags_ & kFlagUnguaranteed) != 0 && !node->MaySend(skip_resends)) return 1;
  const uint32_t now = time_;
  // A packet is numbered only when a guaranteed message is due; otherwise it carries no counter
  // and the counter does not advance.
  const bool numbered = node->guaranteed_messages_to_send(now);
  if (numbered) queue_packet_counter(*node);
  // A remote node's buffer starts empty for each packet; a local node keeps appending, and start
  // marks where this call's bytes begin.
  if (node->IsRemote()) node->packet_position_ = 0;

  const uint32_t start = node->packet_position_;
  for (ListMessage* pending : node->pending_) {
    // Checked before each message while this call's bytes are not yet recorded, so the limit
    // weighs only earlier packets.
    if (node->BandwidthExceeded(now)) break;
    Message& message = pending->message;
    if (should_skip(*node, message, skip_resends)) continue;
    // Read before the stamping below: a message with a send time is a resend.
    const bool resend = message.send_time != 0;
    // A message that does not fit ends the packet; later ones wait for the next call even when
    // smaller.
    if (!pack(*node, message)) break;
    if (resend) node->outgoing_.IncrementResends();
    if (message.guaranteed != 0) {
      // The packet number lets a failed transmit find the message; the send time lets should_skip
      // time its resend.
      message.packet = node->packet_counter_;
      message.send_time = now;
    } else {
      // Unguaranteed copies, the packet counter included, are deleted once packed and never
      // resent.
      delete pending;
    }
  }

  uint8_t result = 0;
  // Only this call's bytes; a local node transmits nothing and keeps them in packet_ for the local
  // side.
  const uint32_t size = node->packet_position_ - start;
  if (size != 0) {
    encrypt_payload(node->packet_.data() + start, send_buffer_.data(), size);
    node->outgoing_.AddPacket(now, size);
    if (node->IsRemote() && transmit(*node, send_buffer_.data(), size) < 1) {
      // Messages stamped with this counter get send_time 0, so the next call sends them as first
      // sends, not counted as resends.
      node->FlagPacketMessagesAsUnsent(node->packet_counter_);
      result = 1;
    }
  }
  // Advanced after sending, so every message stamped above shares this packet's number.
  if (numbered) ++node->packet_counter_;
  return result;
}

bool Module::should_skip(const Node& node, const Message& message, bool skip_resends) const {
  if (message.send_time == 0) return false;
  // With skip_resends only messages never sent go out.
  if (skip_resends) return true;
  // Example: interval 200 ms, sent at 1000; at 1200 it is skipped, at 1201 it goes again.
  // Unguaranteed messages are never skipped here.
  return message.guaranteed != 0 && time_ - message.send_time <= node.GetResendInterval(time_);
}

bool Module::pack(Node& node, const Message& message) {
  const uint32_t size = packed_size(message);
  // Example: at position 1290 a 13-byte message would reach 1303 and is refused.
  if (node.packet_position_ + size > Node::kPacketSize) return false;
  uint8_t* out = node.packet_.data() + node.packet_position_;
  const auto length = static_cast<uint16_t>(message.length);
  if (message.guaranteed != 0) {
    out[0] = 0;
    // The field counts the data plus channel, sequence and type, 4 bytes: 10 data bytes give 14.
    Bytes::StoreBE16(out + 1, static_cast<uint16_t>(length + 4));
    out[3] = message.channel;
    Bytes::StoreBE16(out + 4, message.sequence);
    out[6] = message.type;
  } else {
    out[0] = message.type;
    Bytes::StoreBE16(out + 1, length);
  }
  // out + size - length is just past the header of either form.
  if (length != 0) std::memcpy(out + size - length, message.data, length);
  node.packet_position_ += size;
  return true;
}

int Module::transmit(Node& node, const uint8_t* bytes, uint32_t size) {
  // The associated node uses the connected Send; every other node is addressed with SendTo.
  if (&node == associated_) return Send(bytes, size);
  return SendTo(node.GetAddress(), node.GetPort(), bytes, size);
}

bool Module::SendMessageTo(const Address& address, uint16_t port, const Message& message) {
  if (message.length < 0 || (message.length > 0 && message.data == nullptr)) return false;
  // So the data may be at most 1297 bytes.
  const uint32_t size = kPlainHeader + static_cast<uint32_t>(message.length);
  if (size > Node::kPacketSize) return false;
  send_buffer_[0] = message.type;
  Bytes::StoreBE16(send_buffer_.data() + 1, static_cast<uint16_t>(message.length));
  if (message.length != 0)
    std::memcpy(send_buffer_.data() + kPlainHeader, message.data, static_cast<size_t>(message.length));
  // Uses the shared send buffer, touching no queue and no metrics.
  return SendTo(address, port, send_buffer_.data(), size) >= 1;
}

uint32_t Module::encrypt_payload(const uint8_t* source, uint8_t* destination, uint32_t size) {
  // memmove, so source and destination may overlap.
  std::memmove(destination, source, size);
  return size;
}

}  // namespace Net

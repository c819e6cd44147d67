#pragma once
// The sending module of one set of connections: it queues messages for its nodes, splits
// long ones into pieces, packs each node's queue into packets of at most 1300 bytes and
// hands them to the transport that a derived module supplies. Guaranteed messages stay
// queued after sending and go again once their resend interval has passed; the receiving
// half, which would acknowledge them, is not part of this layer. Nothing in the game makes
// a module.
//
// The payload goes out as it was packed: the layer neither encrypts nor authenticates.
// A receiving half must check every length and sender it reads.
//
// Main thread only.

#include <array>
#include <cstdint>

#include "core/link.h"
#include "core/mem.h"
#include "engine/net_message.h"
#include "engine/net_node.h"

namespace Net {

class Module : public Mem::Allocated {
 public:
  // Every queued message is made unguaranteed, and nodes are asked before packing.
  static constexpr uint32_t kFlagUnguaranteed = 0x10;
  // The handle that names the associated node.
  static constexpr uint32_t kAssociatedHandle = 0xFFFFFFFF;
  // Longer messages go as a header and pieces of at most this much data.
  static constexpr int32_t kPieceSize = 300;
  static constexpr uint8_t kTypePacketCounter = 2;
  static constexpr uint8_t kTypeFragmentHeader = 5;
  static constexpr uint8_t kTypeFragment = 6;

  Module() = default;
  // Deletes its nodes.
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The transport: the bytes sent, or a value below 1 on failure.
  virtual int Send(const uint8_t* buffer, uint32_t size) = 0;
  virtual int SendTo(const Address& address, uint16_t port, const uint8_t* buffer, uint32_t size) = 0;

  // The module keeps the node and deletes it with itself.
  void AddNode(Node* node);
  // The connected peer, one of the module's nodes (or null).
  void SetAssociatedNode(Node* node) { associated_ = node; }
  Node* GetAssociatedNode() const { return associated_; }
  // kAssociatedHandle gives the associated node; otherwise the node with the handle.
  Node* GetNode(uint32_t handle) const;

  // Queues the message for the node with the handle; nothing without such a node.
  void SendMessage(uint32_t handle, const Message& message);
  // Packs one packet of the node's queue and sends it. 1 when the node refused or the
  // transport failed, else 0.
  uint8_t SendDataToNode(Node* node, bool skip_resends);
  // One message at once, outside any queue: type, length (16 bits) and data. False when
  // it does not fit one packet or the transport fails.
  bool SendMessageTo(const Address& address, uint16_t port, const Message& message);
  // Copies the packed bytes into the send buffer as they are; returns the size.
  uint32_t encrypt_payload(const uint8_t* source, uint8_t* destination, uint32_t size);

  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  uint32_t GetTime() const { return time_; }
  void SetTime(uint32_t milliseconds) { time_ = milliseconds; }

 private:
  void queue_copy(Node& node, const Message& message);
  void queue_pieces(Node& node, const Message& message);
  void queue_packet_counter(Node& node);
  // Appends the message at the node's write position; false when it does not fit.
  bool pack(Node& node, const Message& message);
  bool should_skip(const Node& node, const Message& message, bool skip_resends) const;
  int transmit(Node& node, const uint8_t* bytes, uint32_t size);

  Node* associated_ = nullptr;
  Link::List<Node> nodes_;
  uint32_t flags_ = 0;
  uint32_t time_ = 0;
  std::array<uint8_t, Node::kPacketSize> send_buffer_{};
};

}  // namespace Net

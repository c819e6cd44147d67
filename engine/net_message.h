#pragma once
// A message of the network layer as its sender describes it, and the copy a node queues
// until it is packed. Every number a message puts on the wire is big-endian.

#include <cstdint>

#include "core/link.h"
#include "core/mem.h"

namespace Net {

// The caller's description; the data stays the caller's.
struct Message {
  explicit Message(uint8_t type = 0) : type(type) {}

  uint8_t type;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // Delivered reliably and in order.
  uint8_t guaranteed = 0;
  // Pending messages of the same type are dropped first.
  uint8_t replace = 0;
  uint8_t channel = 0;
  uint16_t sequence = 0;
  uint16_t packet = 0;
  // Milliseconds; 0 = not sent.
  uint32_t send_time = 0;
};

// A queued copy with data of its own, keyed in its node's queue.
class ListMessage : public Mem::Allocated {
 public:
  // Null when the length is negative, when it claims bytes that no data backs, or when
  // memory runs out.
  static ListMessage* Create(const Message& source);
  ~ListMessage();
  ListMessage(const ListMessage&) = delete;
  ListMessage& operator=(const ListMessage&) = delete;

  Link::KeyedNode<ListMessage> node{this};
  Message message;

 private:
  ListMessage() = default;

  uint8_t* bytes_ = nullptr;
};

}  // namespace Net

/*
 * A node keeps its pending copies in a list sorted by unsigned key, which queue maintains by
 * insertion; the module packs in that order and uses the due and unsent checks here to decide what
 * to number and resend. The resend interval comes from incoming latency samples unless overridden.
 */
#include "engine/net_node.h"

#include <algorithm>

namespace Net {

Node::Node(uint32_t handle, const Address& address, uint16_t port, bool local)
    : handle_(handle), port_(port), address_(address), local_(local) {}

Node::~Node() { pending_.DestroyContents(); }

bool Node::MaySend(bool) { return true; }

uint32_t Node::GetResendInterval(uint32_t) const {
  if (resend_override_ != 0) return resend_override_;
  // Example: with no latency sample the latency is 50, raised to 100, giving 200 ms; a latency of
  // 180 gives 360.
  return 2 * std::max(GetLatency(), kMinimumLatency);
}

bool Node::guaranteed_messages_to_send(uint32_t now) const {
  const uint32_t interval = GetResendInterval(now);
  for (const ListMessage* pending : pending_) {
    const Message& message = pending->message;
    if (message.guaranteed == 0) continue;
    // Unsigned subtraction, so a send time later than now reads as overdue.
    if (message.send_time == 0 || now - message.send_time > interval) return true;
  }
  return false;
}

void Node::FlagPacketMessagesAsUnsent(uint16_t packet) {
  for (ListMessage* pending : pending_) {
    if (pending->message.send_time != 0 && pending->message.packet == packet) pending->message.send_time = 0;
  }
}

void Node::queue(ListMessage* message) {
  const uint32_t key = message->node.GetKey();
  for (ListMessage* pending : pending_) {
    // Equal keys go before the older entry, so among unguaranteed copies, all with the largest
    // key, the newest is packed first; rising sequence numbers keep guaranteed copies in order.
    if (pending->node.GetKey() >= key) {
      message->node.InsertBefore(&pending->node);
      return;
    }
  }
  pending_.Append(&message->node);
}

void Node::delete_pending_of_type(uint8_t type) {
  for (ListMessage* pending : pending_) {
    if (pending->message.type == type) delete pending;
  }
}

}  // namespace Net

#pragma once
// One peer of the network layer: its address, its packet buffer, traffic metrics, the
// counters that number its messages and packets, and the queue of messages waiting to be
// packed for it. The module that holds the node packs and sends (engine/net_module.h).
//
// Main thread only.

#include <array>
#include <cstdint>

#include "core/link.h"
#include "core/mem.h"
#include "engine/net_message.h"
#include "engine/net_metrics.h"

namespace Net {

struct Address {
  std::array<uint8_t, 6> data{};
  const void* pointer = nullptr;
};

class Node : public Mem::Allocated {
 public:
  static constexpr uint32_t kPacketSize = 1300;
  // Resends wait at least twice this.
  static constexpr uint32_t kMinimumLatency = 100;

  Node(uint32_t handle, const Address& address, uint16_t port, bool local);
  // Deletes every pending message.
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Whether the node may send now; asked before packing when the module makes every
  // message unguaranteed. This one always may.
  virtual bool MaySend(bool skip_resends);

  uint32_t GetHandle() const { return handle_; }
  const Address& GetAddress() const { return address_; }
  uint16_t GetPort() const { return port_; }
  bool IsLocal() const { return local_; }
  bool IsRemote() const { return !local_; }

  uint32_t GetLatency() const { return incoming_.GetLatency(); }
  uint32_t GetBytesOutPerSec(uint32_t now) const { return outgoing_.GetBytesPerSec(now); }
  // The outgoing bytes of the last second have reached the limit.
  bool BandwidthExceeded(uint32_t now) const { return GetBytesOutPerSec(now) >= bandwidth_limit_; }
  // The override when set, else twice the latency, counted as at least kMinimumLatency.
  uint32_t GetResendInterval(uint32_t now) const;
  // A pending guaranteed message was never sent, or was sent more than the resend
  // interval ago.
  bool guaranteed_messages_to_send(uint32_t now) const;
  // Every pending message sent in that packet counts as not sent.
  void FlagPacketMessagesAsUnsent(uint16_t packet);

  // Bytes per second; no limit until one is set.
  uint32_t GetBandwidthLimit() const { return bandwidth_limit_; }
  void SetBandwidthLimit(uint32_t limit) { bandwidth_limit_ = limit; }
  // 0 = computed from the latency.
  void SetResendIntervalOverride(uint32_t milliseconds) { resend_override_ = milliseconds; }

  Metrics& GetIncomingMetrics() { return incoming_; }
  Metrics& GetOutgoingMetrics() { return outgoing_; }
  const Metrics& GetOutgoingMetrics() const { return outgoing_; }
  uint32_t GetNextSequence() const { return next_sequence_; }
  uint8_t GetFragmentGroup() const { return fragment_group_; }
  uint16_t GetPacketCounter() const { return packet_counter_; }

  // What was packed: for a remote node the last packet, for a local one everything packed
  // for the local receiving side.
  const uint8_t* GetPacketData() const { return packet_.data(); }
  uint32_t GetPacketPosition() const { return packet_position_; }

  // The queue, in ascending unsigned key order.
  const Link::SortedList<ListMessage>& GetPending() const { return pending_; }

 private:
  // Before the first queued message with a key at or above the new one's.
  void queue(ListMessage* message);
  void delete_pending_of_type(uint8_t type);
  uint32_t take_sequence() { return next_sequence_++; }

  Link::Node<Node> link_{this};
  uint32_t handle_;
  uint16_t port_;
  Address address_;
  bool local_;
  std::array<uint8_t, kPacketSize> packet_{};
  uint32_t packet_position_ = 0;
  uint32_t bandwidth_limit_ = 0xFFFFFFFF;
  Metrics incoming_;
  Metrics outgoing_;
  uint32_t next_sequence_ = 0;
  uint8_t fragment_group_ = 0;
  uint16_t packet_counter_ = 0;
  uint32_t resend_override_ = 0;
  Link::SortedList<ListMessage> pending_;

  friend class Module;
};

}  // namespace Net

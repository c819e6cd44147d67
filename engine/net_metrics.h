#pragma once
// Traffic counts of one direction of a peer: totals, the last ten packets for the rate
// over the last second, per-type message counts, resends and latency samples.

#include <array>
#include <cstdint>

namespace Net {

class Metrics {
 public:
  static constexpr int kLatencySamples = 10;
  static constexpr int kPacketRecords = 10;
  // The latency answered before any sample arrives.
  static constexpr uint32_t kDefaultLatency = 50;

  // Writes the ring record at the running index, then counts the packet and its bytes.
  void AddPacket(uint32_t time, uint32_t bytes);
  // The bytes of the ring records at most 1000 ms older than now.
  uint32_t GetBytesPerSec(uint32_t now) const;
  // The mean of the non-zero samples, truncated; kDefaultLatency without any.
  uint32_t GetLatency() const;
  void AddMessage(uint8_t type, uint32_t bytes);
  void IncrementResends() { ++resends_; }
  // What the receiving side measured; 0 empties the sample. An index out of range is
  // ignored.
  void SetLatencySample(int index, uint32_t milliseconds);

  uint32_t GetTotalBytes() const { return total_bytes_; }
  uint32_t GetTotalPackets() const { return total_packets_; }
  uint32_t GetMessageCount(uint8_t type) const { return message_counts_[type]; }
  uint32_t GetMessageBytes(uint8_t type) const { return message_bytes_[type]; }
  uint32_t GetResends() const { return resends_; }

 private:
  struct PacketRecord {
    uint32_t time = 0;
    uint32_t bytes = 0;
  };

  uint32_t total_bytes_ = 0;
  uint32_t total_packets_ = 0;
  std::array<uint32_t, kLatencySamples> latency_{};
  std::array<PacketRecord, kPacketRecords> packets_{};
  uint32_t packet_index_ = 0;
  std::array<uint32_t, 256> message_counts_{};
  std::array<uint32_t, 256> message_bytes_{};
  uint32_t resends_ = 0;
};

}  // namespace Net

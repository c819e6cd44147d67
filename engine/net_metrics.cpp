/*
 * Packets fill a ten-record ring by a running index, and totals and per-type counts only grow;
 * time checks use unsigned differences from stored stamps.
 */
#include "engine/net_metrics.h"

#include <cstddef>

namespace Net {

void Metrics::AddPacket(uint32_t time, uint32_t bytes) {
  packets_[packet_index_ % kPacketRecords] = {time, bytes};
  ++packet_index_;
  ++total_packets_;
  total_bytes_ += bytes;
}

uint32_t Metrics::GetBytesPerSec(uint32_t now) const {
  uint32_t bytes = 0;
  for (const PacketRecord& record : packets_) {
    // Example: at now 5000 a record stamped 4200 counts and one stamped 3900 does not; a stamp
    // later than now wraps to a huge difference and is left out.
    if (now - record.time <= 1000) bytes += record.bytes;
  }
  return bytes;
}

uint32_t Metrics::GetLatency() const {
  uint64_t sum = 0;
  uint32_t count = 0;
  for (uint32_t sample : latency_) {
    if (sample == 0) continue;
    sum += sample;
    ++count;
  }
  // Example: samples 40 and 60 with the rest zero give 50.
  return count == 0 ? kDefaultLatency : static_cast<uint32_t>(sum / count);
}

void Metrics::AddMessage(uint8_t type, uint32_t bytes) {
  ++message_counts_[type];
  message_bytes_[type] += bytes;
}

void Metrics::SetLatencySample(int index, uint32_t milliseconds) {
  if (index >= 0 && index < kLatencySamples) latency_[static_cast<size_t>(index)] = milliseconds;
}

}  // namespace Net

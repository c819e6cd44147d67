/*
 * Records each outgoing buffer with its destination and returns either the full size or a failure
 * value.
 */
#include "tests/support/recording_transport.h"

namespace Support {

int RecordingModule::Send(const uint8_t* buffer, uint32_t size) {
  sent.push_back({true, {}, 0, std::vector<uint8_t>(buffer, buffer + size)});
  // Send reports failure as -1 and SendTo as 0; both still record the buffer.
  return fail ? -1 : static_cast<int>(size);
}

int RecordingModule::SendTo(const Net::Address& address, uint16_t port, const uint8_t* buffer, uint32_t size) {
  sent.push_back({false, address, port, std::vector<uint8_t>(buffer, buffer + size)});
  return fail ? 0 : static_cast<int>(size);
}

}  // namespace Support

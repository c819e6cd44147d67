#pragma once
// A network module whose transport records every buffer it is given instead of sending
// it, and can be told to fail.

#include <cstdint>
#include <vector>

#include "engine/net_module.h"

namespace Support {

class RecordingModule : public Net::Module {
 public:
  struct Sent {
    // Through Send, to the connected peer; otherwise through SendTo.
    bool to_peer;
    Net::Address address;
    uint16_t port;
    std::vector<uint8_t> bytes;
  };

  int Send(const uint8_t* buffer, uint32_t size) override;
  int SendTo(const Net::Address& address, uint16_t port, const uint8_t* buffer, uint32_t size) override;

  std::vector<Sent> sent;
  // While set, every send is recorded and answers failure.
  bool fail = false;
};

}  // namespace Support

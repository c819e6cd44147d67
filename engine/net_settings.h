#pragma once
// The network layer's settings, one record built at start-up and filled by nothing in this
// game.

#include <array>
#include <cstdint>

#include "engine/net_node.h"

namespace Net {

struct NetSettings {
  uint8_t flags = 0;
  std::array<Address, 5> addresses{};
  uint8_t more_flags = 0;
  std::array<uint32_t, 3> words{};
};

class Manager {
 public:
  // Built before main; allocates nothing.
  static NetSettings s_net_settings;
};

}  // namespace Net

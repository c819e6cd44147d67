#include "core/net.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes.h"

namespace {

// Network order is big-endian; this host is little-endian, so the bytes swap.
TEST(Net, HostToNetworkSwapsOnThisHost) {
  EXPECT_EQ(Net::HToNL(0x11223344u), 0x44332211u);
  EXPECT_EQ(Net::HToNS(0x1122), 0x2211);
  EXPECT_EQ(Net::HToNL(0x80000001u), 0x01000080u);

  const uint32_t network = Net::HToNL(0xA1B2C3D4u);
  unsigned char bytes[4];
  std::memcpy(bytes, &network, sizeof(bytes));
  EXPECT_EQ(Bytes::LoadBE32(bytes), 0xA1B2C3D4u) << "network order is big-endian in memory";
}

}  // namespace

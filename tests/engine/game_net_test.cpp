/*
 * Checks how the network manager finds players and routes messages, over two recording modules
 * that keep each sent packet in `sent` with its port, bytes and address. The fixture puts players
 * 0 to 3 on primary nodes with handles 1 to 4, with player 3 local on the last one. A handle-10
 * node on the secondary module is the associated node. SetFlags picks the mode: with kModeHost,
 * sends and broadcasts go to the players' own nodes, queued or sent at once; otherwise they go to
 * the associated node. Queued and QueuedOnPlayers read the nodes' pending lists to show where each
 * message landed.
 */
#include "engine/game_net.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/net_module.h"
#include "engine/net_node.h"
#include "tests/support/recording_transport.h"

namespace {

using GameNet::Manager;
using GameNet::Player;
using Support::RecordingModule;

// Two modules: a primary one with the players' nodes 1 to 4 (4 is this console), and a
// secondary one whose associated node is the host's (handle 10).
class GameNetTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each address's first byte is the handle and each port is 9000 plus the handle, so a recorded
    // packet shows which node it went to; the last constructor argument is true only for handle 4.
    for (uint32_t handle = 1; handle <= 4; ++handle) {
      Net::Address address;
      address.data[0] = static_cast<uint8_t>(handle);
      nodes.push_back(new Net::Node(handle, address, static_cast<uint16_t>(9000 + handle), handle == 4));
      primary.AddNode(nodes.back());
    }
    host_node = new Net::Node(10, {}, 9010, false);
    secondary.AddNode(host_node);
    secondary.SetAssociatedNode(host_node);
    manager.SetModules(&primary, &secondary);
    for (uint32_t id = 0; id < 4; ++id) {
      // Player id n sits on the node with handle n + 1; all are loaded and only id 3 is local.
      // PlayerSendMessage takes a node handle, so handle 2 reaches player 1's node.
      manager.AddPlayer(id, nodes[id], Player::kLoaded | (id == 3 ? Player::kLocal : 0));
    }
    message.data = payload;
    message.length = sizeof(payload);
  }

  // Only non-null pending entries are counted.
  static size_t Queued(const Net::Node* node) {
    size_t count = 0;
    for (const Net::ListMessage* pending : node->GetPending()) count += pending != nullptr ? 1 : 0;
    return count;
  }
  // One count per player node, handles 1 to 4 in order; the host node is left out.
  std::vector<size_t> QueuedOnPlayers() const {
    std::vector<size_t> counts;
    for (const Net::Node* node : nodes) counts.push_back(Queued(node));
    return counts;
  }

  RecordingModule primary;
  RecordingModule secondary;
  std::vector<Net::Node*> nodes;
  Net::Node* host_node = nullptr;
  Manager manager;
  const uint8_t payload[4] = {1, 2, 3, 4};
  // The 0x20 given here is each packet's first byte; with the two length bytes 0x00 0x04 and the
  // four payload bytes, a plain message takes 7 bytes.
  Net::Message message{0x20};
};

TEST_F(GameNetTest, PlayerAccessorsAndLookups) {
  // Player 9 has no node and no kLoaded flag; the walk below with false leaves it out.
  Player* hidden = manager.AddPlayer(9, nullptr, Player::kHidden | Player::kDisabled);
  EXPECT_TRUE(hidden->IsDisabled());
  EXPECT_FALSE(hidden->IsLoaded());
  EXPECT_EQ(manager.GetLocalPlayerID(), 3);
  EXPECT_EQ(manager.GetPlayer(nodes[1])->GetID(), 1u);
  EXPECT_EQ(manager.GetPlayer(host_node), nullptr);

  Link::Iterator<Player> iterator;
  std::vector<uint32_t> ids;
  for (Player* player = manager.GetFirstPlayer(iterator, false); player != nullptr;
       player = manager.GetNextPlayer(iterator, false)) {
    ids.push_back(player->GetID());
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 2, 3}));

  Manager empty;
  // A manager with no local player answers -1.
  EXPECT_EQ(empty.GetLocalPlayerID(), -1);
}

TEST_F(GameNetTest, TheHostTest) {
  struct Case {
    uint16_t mode;
    uint32_t flags;
    bool host;
  };
  // The host test passes for modes 0x0002 and 0x0200, but with kNarrowHostTest only 0x0002 counts;
  // 0x0000 and 0x1000 never pass.
  for (const Case& c : {Case{0x0000, 0, false}, Case{0x0002, 0, true}, Case{0x0200, 0, true},
                        Case{0x0200, Manager::kNarrowHostTest, false}, Case{0x0002, Manager::kNarrowHostTest, true},
                        Case{0x1000, 0, false}}) {
    manager.SetFlags(c.mode);
    EXPECT_EQ(manager.IsHost(c.flags), c.host) << c.mode << " " << c.flags;
  }
}

TEST_F(GameNetTest, TheHostSendsToAPlayerInThreeWays) {
  manager.SetFlags(Manager::kModeHost);
  // Without kSendNow the message is only queued on the handle-2 node.
  manager.PlayerSendMessage(2, message, 0);
  EXPECT_EQ(Queued(nodes[1]), 1u);
  EXPECT_TRUE(primary.sent.empty());

  // At once and guaranteed: queued, then packed for that node.
  message.guaranteed = 1;
  manager.PlayerSendMessage(3, message, Manager::kSendNow);
  ASSERT_EQ(primary.sent.size(), 1u);
  EXPECT_EQ(primary.sent.back().port, 9003);
  EXPECT_EQ(Queued(nodes[2]), 1u);

  // At once and plain: outside the queue.
  message.guaranteed = 0;
  manager.PlayerSendMessage(1, message, Manager::kSendNow);
  ASSERT_EQ(primary.sent.size(), 2u);
  EXPECT_EQ(primary.sent.back().bytes, (std::vector<uint8_t>{0x20, 0x00, 0x04, 1, 2, 3, 4}));
  EXPECT_EQ(primary.sent.back().address.data[0], 1);
  EXPECT_EQ(Queued(nodes[0]), 0u);

  // An unknown handle sends nothing through either module.
  manager.PlayerSendMessage(77, message, Manager::kSendNow);  // no such node
  EXPECT_EQ(primary.sent.size(), 2u);
  EXPECT_TRUE(secondary.sent.empty());
}

TEST_F(GameNetTest, AClientSendsToTheNodeItIsConnectedTo) {
  // Not host: the handle is ignored and the message is queued on the associated node.
  manager.PlayerSendMessage(2, message, 0);
  EXPECT_EQ(Queued(host_node), 1u);
  EXPECT_EQ(Queued(nodes[1]), 0u);

  // Talking by handle, the handle must name one of the secondary module's nodes.
  manager.SetFlags(Manager::kModeByHandle);
  // In the by-handle mode handle 2 is not a secondary node and is dropped, while handle 10 is
  // queued, so the host node's count goes from 1 to 2.
  manager.PlayerSendMessage(2, message, 0);
  manager.PlayerSendMessage(10, message, 0);
  EXPECT_EQ(Queued(host_node), 2u);

  manager.SetModules(&primary, nullptr);
  manager.SetFlags(0);
  // Without a secondary module a client's send goes nowhere.
  manager.PlayerSendMessage(10, message, 0);
  EXPECT_EQ(Queued(host_node), 2u);
}

TEST_F(GameNetTest, TheHostBroadcastsToEveryWantedPlayer) {
  manager.SetFlags(Manager::kModeHost);
  manager.PlayerBroadcastMessage(message, 0, 0);
  EXPECT_EQ(QueuedOnPlayers(), (std::vector<size_t>{1, 1, 1, 1}));

  // Player 1 excluded by the mask, the local player 3 skipped.
  manager.PlayerBroadcastMessage(message, Manager::kSkipLocal, 1u << 1);
  EXPECT_EQ(QueuedOnPlayers(), (std::vector<size_t>{2, 1, 2, 1}));

  Player* disabled = manager.AddPlayer(5, nodes[0], Player::kDisabled);
  // Mask 0xFFFFFFF0 leaves players 0 to 3 in and keeps out player 5, which kLoadedOnly would skip
  // anyway.
  manager.PlayerBroadcastMessage(message, Manager::kLoadedOnly, 0xFFFFFFF0u);
  EXPECT_EQ(QueuedOnPlayers(), (std::vector<size_t>{3, 2, 3, 2}));
  // Mask 0x0F now excludes players 0 to 3.
  manager.PlayerBroadcastMessage(message, Manager::kIncludeDisabled, 0x0000000Fu);
  EXPECT_EQ(Queued(nodes[0]), 4u);  // only the disabled player 5, on node 1
  EXPECT_TRUE(disabled->IsDisabled());

  // Sent at once: plain ones outside the queue, except to the local node, whose queue is
  // packed into its buffer.
  manager.PlayerBroadcastMessage(message, Manager::kSendNow, 1u << 5);
  EXPECT_EQ(primary.sent.size(), 3u);
  EXPECT_EQ(QueuedOnPlayers(), (std::vector<size_t>{4, 2, 3, 0}));
  // The local node's two queued messages plus this one, 7 bytes each, give 21.
  EXPECT_EQ(nodes[3]->GetPacketPosition(), 3u * 7);
}

TEST_F(GameNetTest, AClientBroadcastsOnlyToItsHost) {
  // Player 6 sits on the host node.
  manager.AddPlayer(6, host_node, 0);
  manager.PlayerBroadcastMessage(message, 0, 0);
  EXPECT_EQ(Queued(host_node), 1u);
  EXPECT_EQ(QueuedOnPlayers(), (std::vector<size_t>{0, 0, 0, 0}));
  // Excluding player 6 by the mask stops the client's broadcast, so nothing more is queued.
  manager.PlayerBroadcastMessage(message, 0, 1u << 6);
  EXPECT_EQ(Queued(host_node), 1u);
}

}  // namespace

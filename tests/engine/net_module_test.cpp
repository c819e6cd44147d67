/*
 * Exercises how the network module queues messages on a node, splits long ones, packs pending
 * messages into packets and hands them to a recording transport that keeps each packet's bytes,
 * peer flag, address and port and can be told to fail. Messages enter a node's pending list
 * through SendMessage, then SendDataToNode packs what is due into one packet, returning 1 when the
 * node refuses to send or the transport fails and 0 otherwise, also when nothing is due. On the
 * wire each entry is a type byte and a big-endian 16-bit length before the payload; type 2 carries
 * the packet counter and type 0 wraps a guaranteed message with its channel, 16-bit sequence and
 * inner type. Time only moves through SetTime, so resend and bandwidth checks depend on the values
 * the tests set.
 */
#include "engine/net_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/net_node.h"
#include "tests/support/recording_transport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Net::Message;
using Support::RecordingModule;

constexpr uint32_t kPeer = 7;

// A module with one remote node, the associated peer, at time 1000.
class NetModuleTest : public testing::Test {
 protected:
  // The node is the associated peer, so its packets go out flagged to_peer; it is remote (last
  // argument false), so packets reach the transport.
  void SetUp() override {
    Net::Address address;
    address.data = {10, 0, 0, 2, 0, 0};
    node = new Net::Node(kPeer, address, 5000, false);
    module.AddNode(node);
    module.SetAssociatedNode(node);
    module.SetTime(1000);
  }

  // Copies the payload into kept, which lasts as long as the fixture, because the message only
  // points at its data.
  Message Make(uint8_t type, const Bytes& data, bool guaranteed, uint8_t channel = 0) {
    kept.push_back(data);
    Message message(type);
    message.data = kept.back().data();
    message.length = static_cast<int32_t>(kept.back().size());
    message.guaranteed = guaranteed ? 1 : 0;
    message.channel = channel;
    return message;
  }
  void Queue(uint8_t type, const Bytes& data, bool guaranteed, uint8_t channel = 0) {
    module.SendMessage(kPeer, Make(type, data, guaranteed, channel));
  }
  // The node's pending list as message pointers, in list order.
  std::vector<const Message*> Pending() const {
    std::vector<const Message*> messages;
    for (const Net::ListMessage* pending : node->GetPending()) messages.push_back(&pending->message);
    return messages;
  }
  // The types of the messages of a packet, in order.
  static std::vector<int> Types(const Bytes& packet) {
    std::vector<int> types;
    // Walks entries while a full 3-byte entry header remains; a type-0 entry wraps a guaranteed
    // message whose own type sits after the channel byte and 2-byte sequence, at offset 6.
    for (size_t at = 0; at + 3 <= packet.size();) {
      const size_t length = size_t{packet[at + 1]} << 8 | packet[at + 2];
      if (packet[at] == 0) {
        types.push_back(packet[at + 6]);
      } else {
        types.push_back(packet[at]);
      }
      at += 3 + length;
    }
    return types;
  }
  // Valid only once the transport has recorded at least one packet.
  const Bytes& LastPacket() const { return module.sent.back().bytes; }

  RecordingModule module;
  Net::Node* node = nullptr;
  std::vector<Bytes> kept;
};

// 301 bytes exceed one piece, so the message becomes a type-5 header (group 0, type 0x44, 32-bit
// length 0x12D) and type-6 pieces each led by the group byte: 300 payload bytes, then the last
// one. All three turn guaranteed though asked plain, keep channel 3 and take sequences 0 to 2.
TEST_F(NetModuleTest, ALongMessageGoesAsAHeaderAndPieces) {
  Bytes data(301);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  Queue(0x44, data, false, 3);

  std::vector<const Message*> pending = Pending();
  ASSERT_EQ(pending.size(), 3u);
  const Bytes header(pending[0]->data, pending[0]->data + pending[0]->length);
  EXPECT_EQ(pending[0]->type, 5);
  EXPECT_EQ(header, (Bytes{0, 0x44, 0x00, 0x00, 0x01, 0x2D}));
  EXPECT_EQ(pending[1]->type, 6);
  ASSERT_EQ(pending[1]->length, 301);
  EXPECT_EQ(pending[1]->data[0], 0);
  EXPECT_EQ(pending[1]->data[1], 0);
  EXPECT_EQ(pending[1]->data[300], 299 & 0xFF);
  EXPECT_EQ(pending[2]->type, 6);
  ASSERT_EQ(pending[2]->length, 2);
  EXPECT_EQ(pending[2]->data[1], 300 & 0xFF);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pending[i]->guaranteed, 1) << i;
    EXPECT_EQ(pending[i]->channel, 3) << i;
    EXPECT_EQ(pending[i]->sequence, i) << i;
  }
  EXPECT_EQ(node->GetFragmentGroup(), 1);
  // The whole message is counted once, with the 3 bytes of a plain header.
  EXPECT_EQ(node->GetOutgoingMetrics().GetMessageCount(0x44), 1u);
  EXPECT_EQ(node->GetOutgoingMetrics().GetMessageBytes(0x44), 304u);

  EXPECT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(Types(LastPacket()), (std::vector<int>{2, 5, 6, 6}));
  // Counter entry 3+2, header 3+3+1+6, first piece 3+3+1+301, last piece 3+3+1+2.
  EXPECT_EQ(LastPacket().size(), 5u + 13 + 308 + 9);
}

TEST_F(NetModuleTest, TheFragmentGroupWrapsAt256) {
  const Bytes data(301);
  // Each message adds three pending entries and none is acknowledged, so the i-th header sits at
  // 3*i; its group byte runs 0 to 255, then 0, and after 257 groups the next is 1.
  for (int i = 0; i < 257; ++i) {
    Queue(1, data, true);
    const Message* header = Pending()[static_cast<size_t>(i) * 3];
    ASSERT_EQ(header->data[0], i & 0xFF) << i;
  }
  EXPECT_EQ(node->GetFragmentGroup(), 1);
}

TEST_F(NetModuleTest, GuaranteedAndPlainMessagesOnTheWire) {
  const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Queue(0x21, ten, true, 4);
  ASSERT_EQ(module.SendDataToNode(node, false), 0);
  // The packet counter leads: a guaranteed message waits to be sent.
  Bytes expected = {2, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0E, 4, 0x00, 0x00, 0x21};
  // Counter entry of length 2 holding 0, then a type-0 entry of length 14: channel 4, sequence 0,
  // type 0x21 and the ten bytes.
  expected.insert(expected.end(), ten.begin(), ten.end());
  EXPECT_EQ(LastPacket(), expected);
  EXPECT_EQ(module.sent.back().to_peer, true);
  EXPECT_EQ(node->GetPacketCounter(), 1);

  Queue(0x22, ten, false);
  module.SetTime(1050);
  ASSERT_EQ(module.SendDataToNode(node, false), 0);
  // A plain message goes bare as type, length 10 and data; the guaranteed one is not due again by
  // 1050, so no counter entry leads and the counter stays 1.
  expected = {0x22, 0x00, 0x0A};
  expected.insert(expected.end(), ten.begin(), ten.end());
  EXPECT_EQ(LastPacket(), expected);
  EXPECT_EQ(node->GetPacketCounter(), 1);
}

TEST_F(NetModuleTest, AMessageThatDoesNotFitWaitsForTheNextPacket) {
  // Each entry is 3+297 = 300 bytes; four make 1200 and a fifth would make 1500, so the oldest
  // waits while the newest leave first.
  for (int i = 0; i < 5; ++i) Queue(static_cast<uint8_t>(10 + i), Bytes(297, static_cast<uint8_t>(i)), false);
  ASSERT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(LastPacket().size(), 1200u);
  EXPECT_EQ(Types(LastPacket()), (std::vector<int>{14, 13, 12, 11}));
  ASSERT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(Types(LastPacket()), (std::vector<int>{10}));
  EXPECT_TRUE(node->GetPending().IsEmpty());
}

TEST_F(NetModuleTest, PlainMessagesLeaveNewestFirstAfterTheGuaranteedOnes) {
  Queue('a', {1}, false);
  Queue('g', {2}, true);
  Queue('b', {3}, false);
  Queue('h', {4}, true);
  Queue('c', {5}, false);
  // The counter entry leads, then guaranteed entries in queue order, then plain ones newest first.
  ASSERT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(Types(LastPacket()), (std::vector<int>{2, 'g', 'h', 'c', 'b', 'a'}));
  // The guaranteed ones stay queued: nothing acknowledges them.
  EXPECT_EQ(Pending().size(), 2u);
}

TEST_F(NetModuleTest, ReplaceDropsPendingMessagesOfItsType) {
  Queue(9, {1}, true);
  Queue(9, {2}, false);
  Queue(8, {3}, false);
  Message replacing = Make(9, {4}, false);
  // A message with replace set removes every pending message of its type, guaranteed or plain, and
  // the list then shows it ahead of the type-8 one.
  replacing.replace = 1;
  module.SendMessage(kPeer, replacing);
  std::vector<const Message*> pending = Pending();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0]->data[0], 4);
  EXPECT_EQ(pending[1]->type, 8);
}

// Refuses to send until told otherwise.
class GatedNode : public Net::Node {
 public:
  using Net::Node::Node;
  // Asked by SendDataToNode before it sends; a closed gate makes that call return 1 with nothing
  // recorded.
  bool MaySend(bool) override { return open; }
  bool open = false;
};

TEST_F(NetModuleTest, TheUnguaranteedFlagMakesEveryMessagePlainAndAsksTheNode) {
  auto* gated = new GatedNode(8, {}, 6000, false);
  module.AddNode(gated);
  // With this flag a message asked as guaranteed is queued plain with list key 0xFFFFFFFF, and no
  // counter entry goes before it on the wire.
  module.SetFlags(Net::Module::kFlagUnguaranteed);
  module.SendMessage(8, Make(0x30, {1, 2}, true));
  ASSERT_EQ(gated->GetPending().GetFirst()->message.guaranteed, 0);
  EXPECT_EQ(gated->GetPending().GetFirst()->node.GetKey(), 0xFFFFFFFFu);

  EXPECT_EQ(module.SendDataToNode(gated, false), 1);
  EXPECT_TRUE(module.sent.empty());
  gated->open = true;
  EXPECT_EQ(module.SendDataToNode(gated, false), 0);
  ASSERT_EQ(module.sent.size(), 1u);
  EXPECT_EQ(LastPacket(), (Bytes{0x30, 0x00, 0x02, 1, 2}));
  // Not the associated node: sent to its own address and port.
  EXPECT_FALSE(module.sent.back().to_peer);
  EXPECT_EQ(module.sent.back().port, 6000);
}

TEST_F(NetModuleTest, TheResendIntervalFollowsTheLatency) {
  // With no samples set the latency is 50 and the interval 200; the latency averages only the
  // samples set, 100 and 200 giving 150 and an interval of 300.
  EXPECT_EQ(node->GetLatency(), 50u);
  EXPECT_EQ(node->GetResendInterval(0), 200u);
  node->GetIncomingMetrics().SetLatencySample(0, 100);
  node->GetIncomingMetrics().SetLatencySample(3, 200);
  EXPECT_EQ(node->GetLatency(), 150u);
  EXPECT_EQ(node->GetResendInterval(0), 300u);
  node->GetIncomingMetrics().SetLatencySample(4, 1);
  EXPECT_EQ(node->GetLatency(), 100u);  // 301 / 3, truncated
  // An override replaces the latency-derived interval.
  node->SetResendIntervalOverride(40);
  EXPECT_EQ(node->GetResendInterval(0), 40u);
}

TEST_F(NetModuleTest, AGuaranteedMessageGoesAgainOnlyAfterItsInterval) {
  Queue(0x40, {1}, true);
  ASSERT_EQ(module.SendDataToNode(node, false), 0);
  ASSERT_EQ(module.sent.size(), 1u);

  module.SetTime(1200);  // 200 ms: not more than the interval
  EXPECT_FALSE(node->guaranteed_messages_to_send(1200));
  EXPECT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(module.sent.size(), 1u);

  // At 201 ms the message is due: with skipping set only a counter entry goes, then a normal send
  // resends it; three counter-led packets make the counter 3 and one resend is counted.
  module.SetTime(1201);
  EXPECT_EQ(module.SendDataToNode(node, true), 0);  // skipping resends: only the counter
  EXPECT_EQ(Types(LastPacket()), (std::vector<int>{2}));
  EXPECT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(Types(LastPacket()), (std::vector<int>{2, 0x40}));
  EXPECT_EQ(node->GetOutgoingMetrics().GetResends(), 1u);
  EXPECT_EQ(node->GetPacketCounter(), 3);
}

TEST_F(NetModuleTest, AFailedSendMarksThePacketUnsent) {
  Queue(0x41, {1}, true);
  Queue(0x42, {2}, true);
  // The transport still records the failed packet; every message in it gets send_time 0 back, so
  // the next successful send is not counted as a resend.
  module.fail = true;
  EXPECT_EQ(module.SendDataToNode(node, false), 1);
  ASSERT_EQ(module.sent.size(), 1u);
  for (const Message* message : Pending()) EXPECT_EQ(message->send_time, 0u);

  module.fail = false;
  EXPECT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(Types(LastPacket()), (std::vector<int>{2, 0x41, 0x42}));
  EXPECT_EQ(node->GetOutgoingMetrics().GetResends(), 0u);
}

TEST_F(NetModuleTest, PackingStopsAtTheBandwidthLimit) {
  // Four 300-byte entries go in the first 1200-byte packet, which passes the 1000 limit for the
  // second ending at 1000.
  node->SetBandwidthLimit(1000);
  for (int i = 0; i < 6; ++i) Queue(1, Bytes(297), false);
  ASSERT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(node->GetBytesOutPerSec(1000), 1200u);
  EXPECT_TRUE(node->BandwidthExceeded(1000));

  module.SetTime(2000);  // the packet is 1000 ms old: still within the last second
  EXPECT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(module.sent.size(), 1u);
  // One millisecond later that packet leaves the window, so the last two entries go: 600 bytes,
  // 1800 in all.
  module.SetTime(2001);
  EXPECT_FALSE(node->BandwidthExceeded(2001));
  EXPECT_EQ(module.SendDataToNode(node, false), 0);
  EXPECT_EQ(module.sent.size(), 2u);
  EXPECT_EQ(LastPacket().size(), 600u);
  EXPECT_EQ(node->GetOutgoingMetrics().GetTotalPackets(), 2u);
  EXPECT_EQ(node->GetOutgoingMetrics().GetTotalBytes(), 1800u);
}

TEST_F(NetModuleTest, ALocalNodeKeepsWhatWasPacked) {
  // Handle 9, marked local by the last argument: packed bytes stay in the node's own buffer and
  // build up across sends instead of reaching the transport.
  auto* local = new Net::Node(9, {}, 0, true);
  module.AddNode(local);
  module.SendMessage(9, Make(0x50, {1, 2, 3}, false));
  EXPECT_EQ(module.SendDataToNode(local, false), 0);
  module.SendMessage(9, Make(0x51, {4}, false));
  EXPECT_EQ(module.SendDataToNode(local, false), 0);
  EXPECT_TRUE(module.sent.empty());
  const Bytes kept_bytes(local->GetPacketData(), local->GetPacketData() + local->GetPacketPosition());
  EXPECT_EQ(kept_bytes, (Bytes{0x50, 0x00, 0x03, 1, 2, 3, 0x51, 0x00, 0x01, 4}));
}

TEST_F(NetModuleTest, NodesAreFoundByHandle) {
  // kAssociatedHandle resolves to the node given to SetAssociatedNode.
  EXPECT_EQ(module.GetNode(Net::Module::kAssociatedHandle), node);
  EXPECT_EQ(module.GetNode(kPeer), node);
  EXPECT_EQ(module.GetNode(99), nullptr);
  module.SendMessage(99, Make(1, {1}, true));  // no such node: nothing happens
  EXPECT_TRUE(node->GetPending().IsEmpty());
}

TEST_F(NetModuleTest, MalformedLengthsAreRefused) {
  // A negative length, or a positive length with no data pointer, is refused by queuing, by
  // ListMessage::Create and by SendMessageTo alike.
  Message negative = Make(1, {1, 2}, true);
  negative.length = -5;
  module.SendMessage(kPeer, negative);
  Message unbacked(1);
  unbacked.length = 4;
  module.SendMessage(kPeer, unbacked);
  EXPECT_TRUE(node->GetPending().IsEmpty());
  EXPECT_EQ(Net::ListMessage::Create(negative), nullptr);
  EXPECT_FALSE(module.SendMessageTo({}, 1, negative));
  EXPECT_TRUE(module.sent.empty());
}

TEST_F(NetModuleTest, AMessageSentAtOnceMustFitOnePacket) {
  Net::Address address;
  address.data = {1, 2, 3, 4, 5, 6};
  // Sent at once without queuing: 3 header bytes plus 1297 data bytes make 1300, with length bytes
  // 0x0511; one byte more is refused, and nothing is sent or queued.
  EXPECT_TRUE(module.SendMessageTo(address, 77, Make(0x60, Bytes(1297, 0xAB), false)));
  ASSERT_EQ(module.sent.size(), 1u);
  const RecordingModule::Sent& sent = module.sent.back();
  EXPECT_FALSE(sent.to_peer);
  EXPECT_EQ(sent.port, 77);
  EXPECT_EQ(sent.address.data, address.data);
  ASSERT_EQ(sent.bytes.size(), 1300u);
  EXPECT_EQ(Bytes(sent.bytes.begin(), sent.bytes.begin() + 4), (Bytes{0x60, 0x05, 0x11, 0xAB}));
  EXPECT_FALSE(module.SendMessageTo(address, 77, Make(0x60, Bytes(1298), false)));
  EXPECT_EQ(module.sent.size(), 1u);
  EXPECT_TRUE(node->GetPending().IsEmpty());
}

}  // namespace

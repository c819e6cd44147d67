/*
 * Tests a unit manager that keeps object descriptions by key and spawns objects from them into a
 * named zone. The fixture registers the element types the descriptions use, creates zone "level"
 * in the object manager, the partition system and the asset manager, and makes the unit manager
 * last. Spawning uses the spawn position over a description's own, partitions only objects holding
 * both an instance and a partitionable element, and leaves each system's zone stack as it found
 * it. A spawn that is not local goes through the network manager, which sends a message describing
 * the unit to remote players.
 */
#include "engine/unit_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/bytes.h"
#include "engine/assetman.h"
#include "engine/game_net.h"
#include "engine/game_net_id.h"
#include "engine/net_node.h"
#include "obj/element_factory.h"
#include "obj/elements/net_updater_element.h"
#include "obj/object.h"
#include "obj/partition.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/recording_transport.h"

namespace {

using ObjTest::Desc;
using Unit::Manager;

// Stands for an instance element: "instance" is its type.
class InstanceMark : public Obj::Element {
 public:
  static constexpr checksum32 kType = 0xBDCF4E21;  // "instance"
  // Clone returns null, so these test elements are never copied.
  static Obj::Element* s_Create() { return new InstanceMark; }
  Obj::Element* Clone() const override { return nullptr; }
  checksum32 GetDerivedName() const override { return kType; }
};

// Sees where creation put its object, before spawning places it.
class PositionProbe : public Obj::Element {
 public:
  static Obj::Element* s_Create() { return new PositionProbe; }
  Obj::Element* Clone() const override { return nullptr; }
  checksum32 GetDerivedName() const override { return 0xA4617408; }
  // Runs once the object has been added, recording where the object stands and which zone it is in
  // at that point.
  void PostAddSetup() override {
    seen = GetOwner()->GetWorldPos();
    zone = GetOwner()->GetZoneName();
  }
  // Both stay zero if PostAddSetup never runs.
  Math::Vector seen{};
  checksum32 zone = 0;
};

constexpr uint32_t kKey = 0x1234;

// Units spawned into the zone "level" of the object manager, the partition system and
// the asset manager, each of which keeps "global" current.
class UnitManagerTest : public ObjTest::CreationTest {
 protected:
  // Element types are registered before any description names them, and "level" is created in all
  // three systems because a spawn into it uses each of them.
  void SetUp() override {
    CreationTest::SetUp();
    Start();
    Obj::ElementFactory& factory = *Obj::g_ElementFactory;
    factory.RegisterElement("instance", &InstanceMark::s_Create, sizeof(InstanceMark), 8);
    factory.RegisterElement("position_probe", &PositionProbe::s_Create, sizeof(PositionProbe), 8);
    factory.RegisterElement("net_updater", &Obj::NetUpdaterElement::s_Create, sizeof(Obj::NetUpdaterElement), 8);
    ASSERT_TRUE(Asset::Manager::Setup(false));
    Obj::PartitionSystem::Setup();
    level = Crc("level");
    Obj::g_Manager->CreateNewZone(level, 0);
    Obj::g_PartitionSystem->CreateNewZone(level, 0);
    Asset::g_Manager->CreateNewZone(level, 0);
    manager = new Manager;
  }
  // The tests may point the network globals at objects on their own stack, so they are cleared
  // before those could be used again.
  void TearDown() override {
    delete manager;
    GameNet::g_Manager = nullptr;
    GameNetId::g_Manager = nullptr;
    Obj::Manager::Shutdown();
    Obj::PartitionSystem::Shutdown();
    Asset::Manager::Shutdown();
    CreationTest::TearDown();
  }

  // Every context is back where it was: "global" current, nothing pushed.
  static void ExpectContextsRestored() {
    EXPECT_EQ(Obj::g_Manager->GetZoneStackDepth(), 0);
    EXPECT_EQ(Obj::g_PartitionSystem->GetZoneStackDepth(), 0);
    EXPECT_EQ(Asset::g_Manager->GetDepth(), 0u);
    EXPECT_EQ(Obj::g_Manager->GetCurrentZone()->GetName(), Obj::Manager::kGlobalZone);
    EXPECT_EQ(Asset::g_Manager->GetCurrentZone()->GetId(), Asset::Manager::kGlobalZone);
  }
  static PositionProbe* Probe(const Obj::Object* object) {
    // Looks the probe up by its derived-name checksum; the result is null if the description had
    // no probe.
    return static_cast<PositionProbe*>(object->GetElement(0xA4617408));
  }
  static Desc Elements(bool instance, bool partition) {
    // The probe is always present, so every spawned object reports where it was put.
    Desc elements;
    elements.Struct("position_probe", Desc());
    if (instance) elements.Struct("instance", Desc());
    if (partition) elements.Struct("partitionable", Desc());
    return elements;
  }

  Manager* manager = nullptr;
  checksum32 level = 0;
};

TEST_F(UnitManagerTest, AUnitIsMadeInItsZoneAtTheSpawnPosition) {
  // The description's own position (9,9,9) is there to show that the spawn position replaces it.
  ASSERT_TRUE(manager->AddDefinition(kKey, Desc().Numbers("pos", {9, 9, 9}).Struct("elements", Elements(true, true))));
  Obj::Object* unit = manager->SpawnByKey(Math::Vector(1, 2, 3, 1), kKey, level, true);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(Probe(unit)->seen.x, 1.0f);  // the spawn position won over the definition's
  EXPECT_EQ(Probe(unit)->seen.z, 3.0f);
  EXPECT_EQ(Probe(unit)->zone, level);
  EXPECT_EQ(unit->GetWorldPos().y, 2.0f);
  EXPECT_EQ(unit->GetUnitKey(), kKey);
  EXPECT_EQ(unit->GetPartitionZoneName(), level);
  ExpectContextsRestored();
}

TEST_F(UnitManagerTest, OnlyAUnitWithAnInstanceAndAPartitionElementIsPartitioned) {
  // Key 1 lacks the instance element and key 2 lacks the partitionable one, so neither is
  // partitioned.
  manager->AddDefinition(1, Desc().Struct("elements", Elements(false, true)));
  manager->AddDefinition(2, Desc().Struct("elements", Elements(true, false)));
  for (uint32_t key : {1u, 2u}) {
    Obj::Object* unit = manager->spawn_unit(Math::Vector(0, 0, 0, 1), key, level);
    ASSERT_NE(unit, nullptr) << key;
    EXPECT_EQ(unit->GetPartitionZoneName(), 0u) << key;
  }
  ExpectContextsRestored();
}

TEST_F(UnitManagerTest, UnknownKeysAndFailedCreationsSpawnNothing) {
  // No description is stored under 99, and nothing is left on any zone stack afterwards.
  EXPECT_EQ(manager->spawn_unit(Math::Vector(0, 0, 0, 1), 99, level), nullptr);
  ExpectContextsRestored();
  // A zone that does not exist takes no object.
  manager->AddDefinition(3, Desc().Struct("elements", Elements(true, true)));
  // The zone does not exist, so creation fails and no object remains.
  EXPECT_EQ(manager->spawn_unit(Math::Vector(0, 0, 0, 1), 3, Crc("nowhere")), nullptr);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 0);
  ExpectContextsRestored();
}

TEST_F(UnitManagerTest, TheCurrentNameRecordIsFoldedIntoTheKey) {
  const Unit::NameRecord records[] = {{0, "chef"}, {0, "waiter"}};
  manager->SetNameRecords(records, 2);
  manager->SetCurrentRecord(1);
  // With record 1 current, a spawn by kKey looks up the checksum of "waiter" seeded with kKey,
  // which is the key stored here; with record 0 the key comes from "chef" and has no description.
  manager->AddDefinition(Crc::GenerateCRCFromString("waiter", kKey), Desc().Struct("elements", Elements(false, false)));
  EXPECT_NE(manager->spawn_unit(Math::Vector(0, 0, 0, 1), kKey, level), nullptr);
  manager->SetCurrentRecord(0);
  EXPECT_EQ(manager->spawn_unit(Math::Vector(0, 0, 0, 1), kKey, level), nullptr);
}

TEST_F(UnitManagerTest, ARemoteSpawnNeedsANetworkHost) {
  manager->AddDefinition(kKey, Desc().Struct("elements", Desc().Struct("net_updater", Desc())));
  const Math::Vector position(1.5f, -2, 4, 1);
  // Passing false asks for a spawn that is not local; without a network manager it makes nothing.
  EXPECT_EQ(manager->SpawnByKey(position, kKey, level, false), nullptr);

  GameNet::Manager network;
  GameNet::g_Manager = &network;
  EXPECT_EQ(manager->SpawnByKey(position, kKey, level, false), nullptr);  // not the host
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 0);

  // The host spawns it and tells every remote player.
  Support::RecordingModule module;
  auto* remote = new Net::Node(2, {}, 4000, false);
  module.AddNode(remote);
  network.SetModules(&module, nullptr);
  network.AddPlayer(0, nullptr, GameNet::Player::kLocal);
  network.AddPlayer(2, remote, 0);
  // The flags set here, together with the local player, are what let this manager spawn the unit.
  network.SetFlags(0x0200);
  GameNetId::Manager ids(10, 20);
  GameNetId::g_Manager = &ids;
  Obj::Object* unit = manager->SpawnByKey(position, kKey, level, false);
  ASSERT_NE(unit, nullptr);
  // The id is set only after the spawn, so the message already queued holds no id.
  ids.SetID(unit, 33);

  // Exactly one message waits for the remote node.
  ASSERT_EQ(remote->GetPending().GetFirst(), remote->GetPending().GetLast());
  const Net::Message& told = remote->GetPending().GetFirst()->message;
  EXPECT_EQ(told.type, 0x20);
  // 28 bytes as seven big-endian words: the position's four floats, then the key, the id and the
  // zone.
  ASSERT_EQ(told.length, 28);
  EXPECT_EQ(Bytes::LoadBEF32(told.data), 1.5f);
  EXPECT_EQ(Bytes::LoadBEF32(told.data + 4), -2.0f);
  EXPECT_EQ(Bytes::LoadBEF32(told.data + 12), 1.0f);
  EXPECT_EQ(Bytes::LoadBE32(told.data + 16), kKey);
  // The unit had no id yet when it was announced.
  EXPECT_EQ(Bytes::LoadBE32(told.data + 20), 0xFFFFFFFFu);
  EXPECT_EQ(Bytes::LoadBE32(told.data + 24), level);
  ExpectContextsRestored();
}

}  // namespace

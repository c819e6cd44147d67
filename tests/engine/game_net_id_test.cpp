/*
 * Tests the registry that gives network ids to network updater elements. The fixture registers the
 * "net_updater" element type with the object factory and builds a Manager whose two bounds split
 * its slots into three ranges; each element's two range flags pick the range it draws from.
 * Register takes either kNoId or -1 to ask for a free id, or an explicit id, which evicts the
 * current holder. GetID and SetID work on whole objects through the global GameNetId::g_Manager,
 * which tests set themselves and TearDown clears after deleting the registry.
 */
#include "engine/game_net_id.h"

#include <gtest/gtest.h>

#include <vector>

#include "obj/element_factory.h"
#include "obj/elements/net_updater_element.h"
#include "obj/object.h"
#include "tests/obj/object_fixture.h"

namespace {

using Obj::NetUpdaterElement;

// Range bounds: 0–9 for the first range, 10–19 for the second, and 20 up to kSlotCount − 1 for the
// third.
constexpr int32_t kA = 10;
constexpr int32_t kB = 20;

// Objects with network updater elements, and a registry with ranges 0-9, 10-19, 20-299.
class GameNetIdTest : public ObjTest::ObjectFixture {
 protected:
  void SetUp() override {
    ObjectFixture::SetUp();
    // The type must be registered before MakeElement asks objects to create it.
    Obj::g_ElementFactory->RegisterElement("net_updater", &NetUpdaterElement::s_Create, sizeof(NetUpdaterElement), 400);
    registry = new GameNetId::Manager(kA, kB);
  }
  void TearDown() override {
    delete registry;
    GameNetId::g_Manager = nullptr;
    ObjectFixture::TearDown();
  }

  // An element of a new object; first and second choose its range.
  NetUpdaterElement* MakeElement(uint8_t first = 0, uint8_t second = 0) {
    Obj::Object* object = MakeObject();
    auto* element = static_cast<NetUpdaterElement*>(object->CreateElement(NetUpdaterElement::kType, {}));
    EXPECT_NE(element, nullptr);
    if (element != nullptr) element->SetRangeFlags(first, second);
    return element;
  }
  // Fills the third range, 20 to 299.
  std::vector<NetUpdaterElement*> FillThirdRange() {
    std::vector<NetUpdaterElement*> elements;
    // Expects ids in order from 20 to 299 and leaves the third range with no free slot.
    for (int32_t id = kB; id < GameNetId::kSlotCount; ++id) {
      elements.push_back(MakeElement());
      EXPECT_EQ(registry->Register(elements.back(), GameNetId::kNoId), id);
    }
    return elements;
  }

  GameNetId::Manager* registry = nullptr;
};

TEST_F(GameNetIdTest, FreeIdsComeFromTheElementsRange) {
  NetUpdaterElement* first = MakeElement(1, 0);
  NetUpdaterElement* second = MakeElement(0, 1);
  NetUpdaterElement* other = MakeElement();
  EXPECT_EQ(registry->Register(first, GameNetId::kNoId), 0);
  EXPECT_EQ(registry->Register(second, GameNetId::kNoId), kA);
  EXPECT_EQ(registry->Register(other, GameNetId::kNoId), kB);
  EXPECT_EQ(first->GetNetworkId(), 0);
  EXPECT_EQ(second->GetNetworkId(), kA);
  EXPECT_EQ(other->GetNetworkId(), kB);

  // The lowest free slot, once an earlier one is freed.
  NetUpdaterElement* next_first = MakeElement(1, 0);
  EXPECT_EQ(registry->Register(next_first, GameNetId::kNoId), 1);
  // Unregistering also resets the element's own id, and the next first-range request takes the
  // lowest free slot, 0.
  registry->UnRegister(0);
  EXPECT_EQ(first->GetNetworkId(), GameNetId::kNoId);
  EXPECT_EQ(registry->GetElement(0), nullptr);
  EXPECT_EQ(registry->Register(MakeElement(1, 0), GameNetId::kNoId), 0);
}

TEST_F(GameNetIdTest, AFullRangeGivesNoId) {
  for (int32_t id = 0; id < kA; ++id) ASSERT_EQ(registry->Register(MakeElement(1, 0), GameNetId::kNoId), id);
  NetUpdaterElement* late = MakeElement(1, 0);
  // Ten first-range elements hold ids 0–9, so the eleventh gets kNoId and its element keeps no id.
  EXPECT_EQ(registry->Register(late, GameNetId::kNoId), GameNetId::kNoId);
  EXPECT_EQ(late->GetNetworkId(), GameNetId::kNoId);
}

TEST_F(GameNetIdTest, TheThirdRangeGoesOnAfterTheLastIdAndWraps) {
  NetUpdaterElement* a = MakeElement();
  NetUpdaterElement* b = MakeElement();
  EXPECT_EQ(registry->Register(a, GameNetId::kNoId), 20);
  EXPECT_EQ(registry->Register(b, GameNetId::kNoId), 21);
  // A freed id below the last one is not reused until the search wraps round to it.
  registry->UnRegister(20);
  // The third range searches upward from the last id given, 21, so it returns 22 and not the freed
  // 20.
  EXPECT_EQ(registry->Register(MakeElement(), GameNetId::kNoId), 22);

  // Fill up to 299; the next search wraps from 299 to 20.
  for (int32_t id = 23; id < GameNetId::kSlotCount; ++id) ASSERT_EQ(registry->Register(MakeElement(), -1), id);
  EXPECT_EQ(registry->GetLastId(), 299);
  // After 299 the search wraps back to the start of the range and finds 20 free.
  EXPECT_EQ(registry->Register(MakeElement(), GameNetId::kNoId), 20);
}

TEST_F(GameNetIdTest, TheLastIdIsNeverTakenAgainDirectly) {
  std::vector<NetUpdaterElement*> elements = FillThirdRange();
  EXPECT_EQ(registry->Register(MakeElement(), GameNetId::kNoId), GameNetId::kNoId);
  // 299 was the last id handed out: freed, it is still not taken.
  registry->UnRegister(299);
  // Even once freed, 299 is not found, because it was the last id handed out.
  EXPECT_EQ(registry->Register(MakeElement(), GameNetId::kNoId), GameNetId::kNoId);
  // Any other freed id is.
  registry->UnRegister(150);
  // A freed id other than the last one is found by the wrapping search.
  EXPECT_EQ(registry->Register(MakeElement(), GameNetId::kNoId), 150);
}

TEST_F(GameNetIdTest, AGivenIdDisplacesItsHolder) {
  NetUpdaterElement* holder = MakeElement(1, 0);
  NetUpdaterElement* newcomer = MakeElement();
  ASSERT_EQ(registry->Register(holder, GameNetId::kNoId), 0);
  ASSERT_EQ(registry->Register(newcomer, GameNetId::kNoId), kB);

  // The explicit id 0 goes to the newcomer, whose old slot kB becomes empty.
  EXPECT_EQ(registry->Register(newcomer, 0), 0);
  EXPECT_EQ(registry->GetElement(0), newcomer);
  EXPECT_EQ(newcomer->GetNetworkId(), 0);
  // The newcomer's old slot is free and the holder has a new id from its own range.
  EXPECT_EQ(registry->GetElement(kB), nullptr);
  // The evicted holder gets the lowest free id in its own first range, 1.
  EXPECT_EQ(holder->GetNetworkId(), 1);
  EXPECT_EQ(registry->GetElement(1), holder);
}

// A given id may come from a peer: only 0 to 299 index the slots.
TEST_F(GameNetIdTest, IdsOutsideTheSlotsAreRefused) {
  NetUpdaterElement* element = MakeElement();
  for (int32_t id : {300, 301, -2, 0x7FFFFFFF}) {
    EXPECT_EQ(registry->Register(element, id), GameNetId::kNoId) << id;
    EXPECT_EQ(element->GetNetworkId(), GameNetId::kNoId);
    registry->UnRegister(id);
    EXPECT_EQ(registry->GetElement(id), nullptr);
  }
}

TEST_F(GameNetIdTest, ObjectsFindTheirIdsAndSetThem) {
  GameNetId::g_Manager = registry;
  NetUpdaterElement* element = MakeElement();
  Obj::Object* object = element->GetOwner();
  Obj::Object* without = MakeObject();
  EXPECT_EQ(GameNetId::GetID(object), GameNetId::kNoId);

  // SetID goes through the global registry. Moving from 42 to 7 empties slot 42, and kNoId
  // unregisters the element altogether.
  GameNetId::SetID(object, 42);
  EXPECT_EQ(GameNetId::GetID(object), 42);
  EXPECT_EQ(registry->GetElement(42), element);
  GameNetId::SetID(object, 7);
  EXPECT_EQ(GameNetId::GetID(object), 7);
  EXPECT_EQ(registry->GetElement(42), nullptr);
  GameNetId::SetID(object, GameNetId::kNoId);
  EXPECT_EQ(GameNetId::GetID(object), GameNetId::kNoId);
  EXPECT_EQ(element->GetNetworkId(), GameNetId::kNoId);

  // An object without a network updater element gets no id and takes no slot.
  GameNetId::SetID(without, 3);
  EXPECT_EQ(GameNetId::GetID(without), GameNetId::kNoId);
  EXPECT_EQ(registry->GetElement(3), nullptr);
}

TEST_F(GameNetIdTest, ADestroyedElementLeavesItsSlot) {
  GameNetId::g_Manager = registry;
  NetUpdaterElement* element = MakeElement();
  ASSERT_EQ(registry->Register(element, 5), 5);
  // Destroying the element empties its slot in the global registry.
  element->RemoveAndDestroy();
  EXPECT_EQ(registry->GetElement(5), nullptr);
}

TEST_F(GameNetIdTest, WithoutARegistryThereAreNoIds) {
  ASSERT_EQ(GameNetId::g_Manager, nullptr);
  NetUpdaterElement* element = MakeElement();
  // With no registry installed, SetID is ignored and the element keeps kNoId.
  GameNetId::SetID(element->GetOwner(), 4);
  EXPECT_EQ(GameNetId::GetID(element->GetOwner()), GameNetId::kNoId);
  EXPECT_EQ(element->GetNetworkId(), GameNetId::kNoId);
}

}  // namespace

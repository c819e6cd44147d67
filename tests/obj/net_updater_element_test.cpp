/*
 * Checks how a net updater element keeps its network id in the GameNetId registry. SetUp registers
 * the type and creates one element on a new object. Tests install a registry only when they need
 * one, and TearDown deletes it and clears the global before the object fixture tears down.
 */
#include "obj/elements/net_updater_element.h"

#include <gtest/gtest.h>

#include "engine/game_net_id.h"
#include "obj/element_factory.h"
#include "tests/obj/object_fixture.h"

namespace {

using Obj::NetUpdaterElement;

class NetUpdaterElementTest : public ObjTest::ObjectFixture {
 protected:
  void SetUp() override {
    ObjectFixture::SetUp();
    Obj::g_ElementFactory->RegisterElement("net_updater", &NetUpdaterElement::s_Create, sizeof(NetUpdaterElement), 4);
    element = static_cast<NetUpdaterElement*>(MakeObject()->CreateElement(NetUpdaterElement::kType, {}));
    ASSERT_NE(element, nullptr);
  }
  void TearDown() override {
    delete GameNetId::g_Manager;
    GameNetId::g_Manager = nullptr;
    ObjectFixture::TearDown();
  }

  NetUpdaterElement* element = nullptr;
};

TEST_F(NetUpdaterElementTest, WithoutTheRegistrySetIdDoesNothing) {
  element->SetId(7);
  EXPECT_EQ(element->GetNetworkId(), NetUpdaterElement::kNoId);
}

TEST_F(NetUpdaterElementTest, SetIdMovesTheElementInTheRegistry) {
  GameNetId::g_Manager = new GameNetId::Manager(10, 20);
  element->SetId(7);
  EXPECT_EQ(element->GetNetworkId(), 7);
  EXPECT_EQ(GameNetId::g_Manager->GetElement(7), element);
  // Changing the id frees 7 in the registry and files the element under 25.
  element->SetId(25);
  EXPECT_EQ(element->GetNetworkId(), 25);
  EXPECT_EQ(GameNetId::g_Manager->GetElement(7), nullptr);
  EXPECT_EQ(GameNetId::g_Manager->GetElement(25), element);
  // No id frees the old one and takes none.
  element->SetId(NetUpdaterElement::kNoId);
  EXPECT_EQ(element->GetNetworkId(), NetUpdaterElement::kNoId);
  EXPECT_EQ(GameNetId::g_Manager->GetElement(25), nullptr);
}

}  // namespace

#pragma once
// The partition system's tests: a partitionable element whose world box the test sets and
// which tells its partition element when it moves, and the fixture that brings up memory,
// the factory, the object manager and the partition system around each test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/crc.h"
#include "core/mem.h"
#include "gfx/shapes.h"
#include "obj/dynamic_partition_element.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/partition.h"
#include "obj/partitionable_element.h"
#include "obj/static_partition_element.h"

namespace ObjTest {

inline Gfx::Bbox Box(float x0, float z0, float x1, float z1, float y0 = 0.0f, float y1 = 1.0f) {
  Gfx::Bbox box;
  box.min = Math::Vector(x0, y0, z0, 1.0f);
  box.max = Math::Vector(x1, y1, z1, 1.0f);
  return box;
}

class BoxElement : public Obj::PartitionableElement {
 public:
  static checksum32 s_Type() {
    static const checksum32 type = Crc::GenerateCRCFromString("box_element");
    return type;
  }
  static Obj::Element* s_Create() { return new BoxElement; }

  Obj::Element* Clone() const override { return Obj::CloneInPool(*this, s_Type()); }
  checksum32 GetDerivedName() const override { return s_Type(); }
  checksum32 GetBaseName() const override { return base_name != 0 ? base_name : s_Type(); }
  bool ShouldCreatePartitionElement() const override { return own; }
  void InitializePartitionElement() override { PartitionElement()->SetTrackedBox(&box); }
  bool NeedsDynamicPartitionElement() const override { return dynamic; }

  // The new world box, and the move message to the partition element.
  void Move(const Gfx::Bbox& to) {
    box = to;
    Obj::NullGameMessage moved(Obj::Message::kBoundingBoxChanged);
    PartitionElement()->Notify(moved);
  }

  Gfx::Bbox box = Gfx::Bbox::Empty();
  checksum32 base_name = 0;
  bool own = true;
  bool dynamic = true;
};

// The element types the partition tests file, in pools of the count.
inline void RegisterPartitionTypes(uint32_t count) {
  Obj::ElementFactory& factory = *Obj::g_ElementFactory;
  factory.RegisterElement("box_element", &BoxElement::s_Create, sizeof(BoxElement), count);
  factory.RegisterElement("dynamic_partition", &Obj::DynamicPartitionElement::s_Create,
                          sizeof(Obj::DynamicPartitionElement), count);
  factory.RegisterElement("static_partition", &Obj::StaticPartitionElement::s_Create,
                          sizeof(Obj::StaticPartitionElement), count);
}

// Objects with box elements in the partition system, for any fixture that has the object
// manager, the factory with the partition types and the partition system up.
struct PartitionScene {
  static Obj::PartitionSystem& System() { return *Obj::g_PartitionSystem; }
  static Obj::PartitionZone& Current() { return *Obj::g_PartitionSystem->GetCurrentZone(); }

  // A new object of the object manager's current zone, in no partition zone yet.
  static Obj::Object* MakeObject() {
    auto* object = new Obj::Object;
    object->SetId(Obj::g_Manager->TakeNextObjectId());
    EXPECT_TRUE(Obj::g_Manager->AddObject(object));
    return object;
  }
  // A box element with a partition element of its own (dynamic or static), or sharing the
  // object's one.
  static BoxElement* AddBox(Obj::Object& object, const Gfx::Bbox& box, bool own = true, bool dynamic = true) {
    auto* element = static_cast<BoxElement*>(Obj::g_ElementFactory->CreateElement(BoxElement::s_Type(), {}));
    if (element == nullptr) return nullptr;
    element->box = box;
    element->own = own;
    element->dynamic = dynamic;
    if (!object.AddElement(element)) {
      element->destroy();
      return nullptr;
    }
    if (own) {
      element->InitializePartitionElement();
    } else {
      element->PartitionElement() = object.GetPartitionElement(element->GetPartitionClass());
    }
    return element;
  }
  // An object with one box element, in the current partition zone.
  static BoxElement* AddBoxObject(const Gfx::Bbox& box) {
    Obj::Object* object = MakeObject();
    BoxElement* element = AddBox(*object, box);
    System().AddObject(object);
    return element;
  }

  // How many entries of the cell hold the element.
  static int EntriesIn(const Obj::Partition& partition, const Obj::PartitionableElement* element) {
    int count = 0;
    partition.GetLists().ForEachEntry([&](const Obj::PartitionEntry& entry) { count += entry.element == element; });
    return count;
  }
  // The cell indexes (i + j * nx) that hold the element, each as often as it is entered.
  static std::vector<int> CellsHolding(const Obj::PartitionZone& zone, const Obj::PartitionableElement* element) {
    std::vector<int> cells;
    for (int j = 0; j < zone.GetNumZ(); ++j) {
      for (int i = 0; i < zone.GetNumX(); ++i) {
        for (int n = EntriesIn(*zone.GetPartition(i, j), element); n > 0; --n) cells.push_back(i + j * zone.GetNumX());
      }
    }
    return cells;
  }
  // The cell indexes a box reaches.
  static std::vector<int> CellsOf(const Obj::PartitionZone& zone, const Gfx::Bbox& box) {
    Obj::Partition* found[Obj::PartitionZone::kMaxPartitions];
    const int count = zone.gather_partitions_in_region(box, found, Obj::PartitionZone::kMaxPartitions);
    std::vector<int> cells;
    for (int n = 0; n < count; ++n) cells.push_back(static_cast<int>(found[n] - zone.GetPartition(0, 0)));
    std::sort(cells.begin(), cells.end());
    return cells;
  }
};

class PartitionFixture : public testing::Test, public PartitionScene {
 protected:
  static constexpr uint32_t kPoolCount = 1100;

  void SetUp() override {
    Mem::Settings settings;
    settings.main_size = 4 * 1024 * 1024;
    settings.debug_size = 4096;
    settings.alignment = 16;
    ASSERT_TRUE(Mem::Manager::Setup(&settings));
    Obj::ElementFactory::Setup();
    Obj::Manager::Setup();
    RegisterTypes();
    Obj::PartitionSystem::Setup();
    ASSERT_NE(Obj::g_PartitionSystem, nullptr);
  }
  // The partition element types, in pools of kPoolCount; a fixture that registers one of
  // them otherwise does so first.
  virtual void RegisterTypes() { RegisterPartitionTypes(kPoolCount); }
  // As the game goes down: the objects first, so their zones hear them go.
  void TearDown() override {
    Obj::Manager::Shutdown();
    Obj::PartitionSystem::Shutdown();
    Obj::ElementFactory::Shutdown();
    Mem::Manager::Shutdown();
  }
};

}  // namespace ObjTest

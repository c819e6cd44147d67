#pragma once
// Objects for the object layer's tests: an element that records the messages it hears, a
// partitionable element, a Ref maker that records what an object tells its dependents, and
// the fixture that registers them with the partition and animation element types.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/crc.h"
#include "core/ref.h"
#include "obj/animation_element.h"
#include "obj/base_partition_element.h"
#include "obj/dynamic_partition_element.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/partitionable_element.h"
#include "obj/static_partition_element.h"
#include "obj/zone.h"
#include "tests/obj/counting_element.h"

namespace ObjTest {

// Records the id of every message it hears; an optional hook runs on each.
class RecordingElement : public Obj::Element {
 public:
  static constexpr checksum32 kType = 0x44ACD4AC;  // "recording"
  static Obj::Element* s_Create() { return new RecordingElement; }

  Obj::Element* Clone() const override { return Obj::CloneInPool(*this, kType); }
  checksum32 GetDerivedName() const override { return kType; }
  void HandleMessage(Obj::GameMessage& message) override {
    heard.push_back(message.GetId());
    if (on_message) on_message(message);
  }
  int Count(checksum32 id) const {
    int count = 0;
    for (checksum32 heard_id : heard) count += heard_id == id ? 1 : 0;
    return count;
  }

  std::vector<checksum32> heard;
  std::function<void(Obj::GameMessage&)> on_message;
};

// A partitionable element whose choices the test sets.
class TestPartitionable : public Obj::PartitionableElement {
 public:
  static constexpr checksum32 kType = 0x8569C01A;  // "partitionable"
  static Obj::Element* s_Create() { return new TestPartitionable; }

  Obj::Element* Clone() const override { return Obj::CloneInPool(*this, kType); }
  void BaseCopy(Obj::Element* target) const override {
    auto* copy = static_cast<TestPartitionable*>(target);
    copy->own = own;
    copy->dynamic = dynamic;
  }
  checksum32 GetDerivedName() const override { return kType; }
  bool ShouldCreatePartitionElement() const override { return own; }
  void InitializePartitionElement() override { ++initialized; }
  bool NeedsDynamicPartitionElement() const override { return dynamic; }

  bool own = true;
  bool dynamic = false;
  int initialized = 0;
};

// Stands for a partition zone: references an object and records its messages.
class DependentSpy : public Ref::Maker, public Mem::Allocated {
 public:
  struct Heard {
    int message;
    Obj::PartitionMessageData data;
  };

  int HandleRefMessage(Ref::ObjRef*, int message, void* data) override {
    Heard entry{message, {}};
    if (data != nullptr && message >= 21 && message <= 26) entry.data = *static_cast<Obj::PartitionMessageData*>(data);
    heard.push_back(entry);
    return 0;
  }

  std::vector<Heard> heard;
};

class ObjectFixture : public ObjFixture {
 protected:
  void SetUp() override {
    ObjFixture::SetUp();
    Obj::ElementFactory& factory = *Obj::g_ElementFactory;
    factory.RegisterElement("recording", &RecordingElement::s_Create, sizeof(RecordingElement), 32);
    factory.RegisterElement("partitionable", &TestPartitionable::s_Create, sizeof(TestPartitionable), 16);
    factory.RegisterElement("dynamic_partition", &Obj::DynamicPartitionElement::s_Create,
                            sizeof(Obj::DynamicPartitionElement), 16);
    factory.RegisterElement("static_partition", &Obj::StaticPartitionElement::s_Create,
                            sizeof(Obj::StaticPartitionElement), 16);
    factory.RegisterElement("animation", &Obj::AnimationElement::s_Create, sizeof(Obj::AnimationElement), 4);
  }

  // A new object in the current zone with the next id.
  static Obj::Object* MakeObject(checksum32 name = Obj::Object::kUnnamed) {
    auto* object = new Obj::Object;
    object->SetName(name);
    object->SetId(Obj::g_Manager->TakeNextObjectId());
    EXPECT_TRUE(Obj::g_Manager->AddObject(object));
    return object;
  }
  static RecordingElement* AddRecorder(Obj::Object& object) {
    return static_cast<RecordingElement*>(object.CreateElement(RecordingElement::kType, {}));
  }
  static TestPartitionable* AddPartitionable(Obj::Object& object, bool own, bool dynamic) {
    auto* element = static_cast<TestPartitionable*>(
        Obj::g_ElementFactory->CreateElement(TestPartitionable::kType, {}));
    if (element == nullptr) return nullptr;
    element->own = own;
    element->dynamic = dynamic;
    if (!object.AddElement(element)) {
      element->destroy();
      return nullptr;
    }
    return element;
  }
  static Obj::Object* Find(uint32_t id) {
    Obj::ObjectHandle handle{id, 0};
    return Obj::g_Manager->GetObject(handle);
  }
};

}  // namespace ObjTest

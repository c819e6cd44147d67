/*
 * Tests the base element through a pooled counting element type and a minimal partitionable
 * subclass. Clone is checked to take its block from the registered type's pool, to copy the
 * derived value, and to reset the owner, flags and instance id. A clone from a full pool is
 * checked to be null. A new element is checked for its default flags, names and stop state and for
 * pause toggling, and destroy is checked to return pool blocks and end liveness.
 */
#include "obj/element.h"

#include <gtest/gtest.h>

#include "obj/element_registry.h"
#include "obj/partitionable_element.h"
#include "tests/obj/counting_element.h"

namespace ObjTest {
namespace {

using ElementTest = ObjFixture;

TEST_F(ElementTest, ACloneComesFromTheTypesPoolWithTheBaseFieldsOfANewElement) {
  CountingManager* manager = Register("counting", 5);
  CountingElement* source = Create("counting");
  ASSERT_NE(source, nullptr);
  alignas(16) static std::byte fake_object[16];
  // The owner is set to null again before the source is destroyed, so destroy never sees this
  // buffer as an owner.
  source->SetOwner(reinterpret_cast<Obj::Object*>(fake_object));
  source->SetFlags(0x0F);
  source->SetInstanceId(7);
  source->value = 42;

  // Whatever allocator is current, the clone comes from the pool.
  ASSERT_TRUE(Mem::UseAllocator(Mem::heap_main_back));
  auto* copy = static_cast<CountingElement*>(source->Clone());
  ASSERT_TRUE(Mem::ReleaseAllocator());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(manager->GetPool()->Owns(copy));
  EXPECT_EQ(copy->GetOwner(), nullptr);
  EXPECT_EQ(copy->GetFlags(), 0);
  EXPECT_EQ(copy->GetInstanceId(), 0);
  EXPECT_EQ(copy->value, 42);
  EXPECT_TRUE(Obj::is_live_element(copy));

  source->SetOwner(nullptr);
  source->destroy();
  copy->destroy();
  // Both destroys give their blocks back, so destroying a pooled element returns its memory to the
  // pool.
  EXPECT_EQ(manager->GetPool()->NumUsedBlocks(), 0u);
}

TEST_F(ElementTest, ACloneOfAFullPoolIsNull) {
  // With a third argument of 1 the pool holds only the source, so Clone finds no free block.
  Register("counting", 5, 1);
  CountingElement* source = Create("counting");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Clone(), nullptr);
  source->destroy();
}

TEST_F(ElementTest, TheBaseBehaviourOfANewElement) {
  Register("counting", 5);
  CountingElement* element = Create("counting");
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetOwner(), nullptr);
  EXPECT_EQ(element->GetFlags(), 0);
  // Without an override the derived name is the base name.
  EXPECT_EQ(element->GetBaseName(), element->GetDerivedName());
  EXPECT_TRUE(element->IsStopped());
  EXPECT_FALSE(element->HasMemberFunctions());
  EXPECT_FALSE(element->ShouldPartition());
  EXPECT_TRUE(element->Load(nullptr, 0));
  element->Pause();
  // Pause sets only the kPaused bit, and Unpause clears it back to zero.
  EXPECT_EQ(element->GetFlags(), Obj::Element::kPaused);
  element->Unpause();
  EXPECT_EQ(element->GetFlags(), 0);
  element->destroy();
}

// Only the partition hooks are overridden, so every other answer the test checks comes from
// PartitionableElement's defaults.
class Placed : public Obj::PartitionableElement {
 public:
  Obj::Element* Clone() const override { return nullptr; }
  bool ShouldCreatePartitionElement() const override { return false; }
  void InitializePartitionElement() override {}
};

TEST_F(ElementTest, APartitionableElementPartitionsAsAFixedInstanceByDefault) {
  auto* element = new Placed;
  ASSERT_NE(element, nullptr);
  EXPECT_TRUE(element->ShouldPartition());
  EXPECT_EQ(element->GetPartitionClass(), 0xBDCF4E21u);
  EXPECT_FALSE(element->NeedsDynamicPartitionElement());
  EXPECT_FALSE(element->PartitionElement());
  EXPECT_TRUE(Obj::is_live_element(element));
  element->destroy();
  // destroy also works for an element made with plain new, and afterwards the pointer no longer
  // counts as live.
  EXPECT_FALSE(Obj::is_live_element(element));
}

}  // namespace
}  // namespace ObjTest

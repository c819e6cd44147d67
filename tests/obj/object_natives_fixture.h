#pragma once
// The module "object" started for the natives that place, group and attach objects: named
// objects, arrays of numbers both ways and the current zone's groups.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "obj/group.h"
#include "obj/manager.h"
#include "obj/zone.h"
#include "script/host/script_manager.h"
#include "tests/obj/object_module_fixture.h"
#include "tests/support/math_expect.h"

namespace ObjTest {

class ObjectNativesTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    StartModule();
  }

  static Obj::Object* Named(const char* name) { return Make(Desc().Ident("name", name)); }

  static Qel::Variant Numbers(std::initializer_list<float> numbers) {
    Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(static_cast<int>(numbers.size()));
    int index = 0;
    for (float number : numbers) array->SetValueByIndex(index++, Number(number));
    return Desc::Of(array);
  }
  // The numbers of an array result; empty for anything else.
  static std::vector<float> NumbersOf(const Qel::Variant& value) {
    std::vector<float> numbers;
    Qel::HBHandle<Qel::ArrayInterface> array;
    if (!value.Get(array) || !array) return numbers;
    for (int index = 0; index < array->Entries(); ++index) {
      Qel::Variant entry;
      float number = 0.0f;
      numbers.push_back(array->GetValueByIndex(index, entry) && entry.Get(number) ? number : -999.0f);
    }
    return numbers;
  }
  static void ExpectNumbers(const Qel::Variant& value, std::initializer_list<float> expected, float tolerance = 1e-5f) {
    const std::vector<float> numbers = NumbersOf(value);
    ASSERT_EQ(numbers.size(), expected.size()) << Support::Describe(value);
    int index = 0;
    for (float number : expected) {
      EXPECT_NEAR(numbers[index], number, tolerance) << "entry " << index;
      ++index;
    }
  }

  // Values compared by kind and content.
  static void ExpectValue(const Qel::Variant& actual, const Qel::Variant& expected) {
    EXPECT_EQ(Support::Describe(actual), Support::Describe(expected));
  }

  static Obj::Zone& CurrentZone() { return *Obj::g_Manager->GetCurrentZone(); }
  static Obj::Group* GroupNamed(const char* name) { return CurrentZone().GetGroup(Crc(name)); }
  static Qel::Variant Handle(const Obj::Object* object) { return Int(static_cast<int>(object->GetId())); }
};

}  // namespace ObjTest

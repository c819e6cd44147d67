/*
 * Builds script structs key by key on the global script manager, chaining calls that each add one
 * value. Each helper wraps its value as a variant, making arrays for number and struct lists, and
 * adds it through Value. Value checks each add with a non-fatal expectation that names the key.
 * The conversion operator lets a Desc stand wherever a struct handle is taken.
 */
#pragma once
// Script structs for tests, built key by key on the running script host.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "obj/object.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"

namespace Support {

class Desc {
 public:
  Desc() : handle(Script::g_Manager->NewStruct(4)) {}

  Desc& Value(const char* key, const Qel::Variant& value) {
    // A failed add is a non-fatal failure naming the key, and the chain carries on.
    EXPECT_TRUE(handle->AddValueByIdentString(key, value, false, false)) << key;
    return *this;
  }
  Desc& Ident(const char* key, const char* text) { return Value(key, Of(Script::g_Manager->GetIdent(text))); }
  Desc& String(const char* key, const char* text) { return Value(key, Of(Script::g_Manager->GetString(text))); }
  Desc& Int(const char* key, int number) { return Value(key, Of(number)); }
  // Values above the int range are stored through the cast as negative integers.
  Desc& Unsigned(const char* key, uint32_t number) { return Int(key, static_cast<int>(number)); }
  Desc& Number(const char* key, float number) { return Value(key, Of(number)); }
  Desc& Bool(const char* key, bool flag) { return Value(key, Of(flag)); }
  Desc& Numbers(const char* key, std::initializer_list<float> numbers) {
    Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(static_cast<int>(numbers.size()));
    int index = 0;
    for (float number : numbers) array->SetValueByIndex(index++, Of(number));
    return Value(key, Of(array));
  }
  Desc& Struct(const char* key, const Desc& nested) { return Value(key, Of(nested.handle)); }
  Desc& Structs(const char* key, const std::vector<Qel::HBHandle<Qel::StructInterface>>& entries) {
    Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(static_cast<int>(entries.size()));
    for (size_t index = 0; index < entries.size(); ++index) {
      array->SetValueByIndex(static_cast<int>(index), Of(entries[index]));
    }
    return Value(key, Of(array));
  }
  // The object is stored under the key "parent" as the host's pointer value.
  Desc& Parent(const Obj::Object* parent) { return Value("parent", Of(Script::HostObjects::PointerTo(parent))); }

  template <class T>
  static Qel::Variant Of(const T& value) {
    Qel::Variant variant;
    variant = value;
    return variant;
  }

  // Lets a Desc be used directly as a struct handle, for example as an entry passed to Structs.
  operator const Qel::HBHandle<Qel::StructInterface>&() const { return handle; }

  Qel::HBHandle<Qel::StructInterface> handle;
};

}  // namespace Support

#pragma once
// The module "object" on the engine's own start-up: the creation fixture's host, factory
// and object manager, a probe element that knows a member function and reads the struct
// a message carries, a dependent that does the same for Ref messages, and calls of the
// module's natives the way scripts make them.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "core/ref.h"
#include "obj/base_partition_element.h"
#include "obj/description.h"
#include "obj/element.h"
#include "obj/game_message.h"
#include "obj/object.h"
#include "obj/script_args.h"
#include "obj/script_message_params.h"
#include "script/vm/qel_module_interface.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/native_call.h"

namespace ObjTest {

inline checksum32 Checksum(const char* text) { return Crc::GenerateCRCFromString(text); }

// The integer under "value" of the struct that message parameters at the pointer hold;
// -1 when the pointer is no message parameters or the struct has no such integer.
inline int ParamsValue(const void* pointer) {
  const Qel::HBHandle<Qel::StructInterface> params = Obj::ScriptMessageParams::Read(pointer);
  int value = -1;
  if (!params || !Obj::Description::Get(params, Checksum("value"), value)) return -1;
  return value;
}

// Its member function "Answer" stores its "answer" (from the description) in the result;
// it keeps every message it hears, with the "value" of a struct the message carries.
class ProbeElement : public Obj::Element {
 public:
  struct Heard {
    checksum32 id;
    void* pointer;
    int params_value;
  };

  static checksum32 s_Type() { return Checksum("probe"); }
  static Obj::Element* s_Create() { return new ProbeElement; }

  ProbeElement() { ++s_live; }
  ~ProbeElement() override { --s_live; }

  Obj::Element* Clone() const override { return Obj::CloneInPool(*this, s_Type()); }
  void BaseCopy(Obj::Element* target) const override { static_cast<ProbeElement*>(target)->answer = answer; }
  checksum32 GetDerivedName() const override { return s_Type(); }
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override {
    Obj::Description::Get(description, Checksum("answer"), answer);
    bool refuse = false;
    return !(Obj::Description::Get(description, Checksum("refuse"), refuse) && refuse);
  }
  void PostInitSetup() override { ++post_init; }
  void PostAddSetup() override { ++post_add; }
  bool HasMemberFunctions() const override { return true; }
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override {
    if (name != Checksum("Answer")) return false;
    ++calls;
    int added = 0;
    Obj::Description::Get(params, Checksum("add"), added);
    result = answer + added;
    return true;
  }
  void HandleMessage(Obj::GameMessage& message) override {
    heard.push_back({message.GetId(), message.GetPointer(), ParamsValue(message.GetPointer())});
  }

  // The messages of that id it heard.
  std::vector<Heard> HeardOf(checksum32 id) const {
    std::vector<Heard> found;
    for (const Heard& entry : heard) {
      if (entry.id == id) found.push_back(entry);
    }
    return found;
  }

  int answer = 0;
  int post_init = 0;
  int post_add = 0;
  int calls = 0;
  std::vector<Heard> heard;

  static inline int s_live = 0;
};

// A dependent of an object: keeps the Ref messages it hears, with the "value" of a struct
// that comes with one.
class MessageSpy : public Ref::Maker, public Mem::Allocated {
 public:
  struct Heard {
    int message;
    int params_value;
    void* data;
    // The first word of a filing notice's record.
    Obj::BasePartitionElement* partition_element;
  };

  int HandleRefMessage(Ref::ObjRef*, int message, void* data) override {
    Obj::BasePartitionElement* partition_element = nullptr;
    if (message == static_cast<int>(Obj::Message::kPartitionFile) && data != nullptr) {
      partition_element = static_cast<const Obj::PartitionMessageData*>(data)->partition_element;
    }
    heard.push_back({message, ParamsValue(data), data, partition_element});
    return 0;
  }

  std::vector<Heard> heard;
};

class ObjectModuleTest : public CreationTest {
 protected:
  void TearDown() override {
    call_.reset();
    CreationTest::TearDown();
  }

  // The creation fixture's start with the scripts, the probe type and a caller.
  void StartModule(const std::vector<Support::ScriptSource>& scripts = {}) {
    ProbeElement::s_live = 0;
    Start(scripts);
    Obj::g_ElementFactory->RegisterElement("probe", &ProbeElement::s_Create, sizeof(ProbeElement), 32);
    call_ = std::make_unique<Support::NativeCall>(Machine());
  }

  // The native of the module "object" called with the arguments.
  Qel::Variant Call(const char* name, std::vector<Qel::Variant> args = {}) const {
    return (*call_)("object", name, std::move(args));
  }
  Qel::Variant Id(const char* text) const { return call_->Ident(text); }
  Qel::Variant Text(const char* text) const { return call_->String(text); }
  static Qel::Variant Int(int value) { return Support::NativeCall::Int(value); }
  static Qel::Variant Bool(bool value) { return Support::NativeCall::Bool(value); }
  static Qel::Variant Number(float value) { return Support::NativeCall::Number(value); }
  static Qel::Variant Of(const Desc& description) { return Desc::Of(description.handle); }
  static Qel::Variant Ptr(const Obj::Object* object) { return Desc::Of(Obj::ScriptPointerTo(object)); }
  static Qel::Variant Ptr(const Obj::Element* element) { return Desc::Of(Obj::ScriptPointerTo(element)); }

  // The live object a result names, or null.
  static Obj::Object* ObjectOf(const Qel::Variant& value) { return Obj::ScriptArgs::ObjectOf(value); }
  // Whether the value is a user pointer whose pointer is null.
  static bool IsNullPointer(const Qel::Variant& value) {
    Qel::UserPointer pointer{reinterpret_cast<void*>(1), 0};
    return value.Get(pointer) && pointer.pointer == nullptr;
  }

  // The object the description makes; the test fails when none is made.
  static Obj::Object* Make(Desc description = Desc()) {
    Obj::Object* object = Create(description);
    EXPECT_NE(object, nullptr);
    return object;
  }
  static ProbeElement* Probe(const Obj::Object* object, uint8_t instance = 0) {
    return static_cast<ProbeElement*>(object->GetElement(ProbeElement::s_Type(), instance));
  }
  static int ProbesOn(const Obj::Object* object) {
    int count = 0;
    for (const Obj::Element* element : object->GetElementList()) {
      count += element != nullptr && element->GetDerivedName() == ProbeElement::s_Type() ? 1 : 0;
    }
    return count;
  }
  // A function of a script module that the test scripts define.
  static Qel::Variant ScriptFunction(const char* module, const char* name) {
    const Qel::Handle<Qel::ModuleInterface> found = Script::g_Manager->LoadModule(module, {});
    Qel::HBHandle<Qel::FunctionInterface> function;
    EXPECT_TRUE(found && found->Get(name, function) && function) << module << "." << name;
    return Desc::Of(function);
  }

  std::unique_ptr<Support::NativeCall> call_;
};

}  // namespace ObjTest

#pragma once
// Object creation on the engine's own start-up: the script host over a test disc, the
// element factory and the object manager, test element types, a recording "object" module
// and a builder for descriptions as script structs.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "obj/element.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"
#include "tests/obj/object_fixture.h"
#include "tests/support/script_host.h"
#include "tests/support/script_image.h"
#include "tests/support/wad_writer.h"

namespace ObjTest {

// Its "CreateObjectsFromNodes" counts its calls in "calls" and keeps its six arguments of
// the last call in a0 to a5.
inline constexpr const char* kRecordingObjectModule = R"(
.body
  push_int 0
  declare 'calls'->slot
  assign
  declare 'a0'
  declare 'a1'
  declare 'a2'
  declare 'a3'
  declare 'a4'
  declare 'a5'
  push_nil
  return
.end
.function CreateObjectsFromNodes
.param props
.param object
.param model
.param category
.param scene
.param zone
  push_ident 'calls'
  push_data 'calls'
  push_int 1
  add
  ref module ->slot
  assign
  push_ident 'a0'
  push_param props
  ref module ->slot
  assign
  push_ident 'a1'
  push_param object
  ref module ->slot
  assign
  push_ident 'a2'
  push_param model
  ref module ->slot
  assign
  push_ident 'a3'
  push_param category
  ref module ->slot
  assign
  push_ident 'a4'
  push_param scene
  ref module ->slot
  assign
  push_ident 'a5'
  push_param zone
  ref module ->slot
  assign
  push_nil
  return
.end
)";

// A model module with node properties.
inline constexpr const char* kModelModule = R"(
.body
  push_int 1
  new_struct
  push_ident 'node'
  push_int 1
  add_entry
  declare 'NodeProps'->slot
  assign
  push_nil
  return
.end
)";

// Logs what happens to its elements, in order, into one shared log.
class LifecycleElement : public Obj::Element {
 public:
  static Obj::Element* s_Create() { return new LifecycleElement; }

  Obj::Element* Clone() const override { return nullptr; }
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>&) override {
    s_log.push_back(GetOwner() == nullptr ? "Initialize" : "Initialize with owner");
    return true;
  }
  void PostInitSetup() override { s_log.push_back("PostInitSetup"); }
  void PostAddSetup() override { s_log.push_back("PostAddSetup"); }
  void HandleMessage(Obj::GameMessage& message) override {
    if (message.GetId() == Obj::Message::kTransformChanged) s_log.push_back("moved");
  }

  static inline std::vector<std::string> s_log;
};

// Stands for the instance elements: keeps the model keys of its entry and whether it was
// hidden.
class InstanceProbe : public Obj::Element {
 public:
  static Obj::Element* s_CreateStatic() { return made(0xA3573E1D); }   // "static_instance"
  static Obj::Element* s_CreateDynamic() { return made(0x3774FB23); }  // "dynamic_instance"

  Obj::Element* Clone() const override { return nullptr; }
  checksum32 GetDerivedName() const override { return type; }
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override {
    category = Text(description, "model_category");
    model = Text(description, "model_name");
    variation = Text(description, "model_variation");
    node = Text(description, "object_name");
    return true;
  }
  void HandleMessage(Obj::GameMessage& message) override {
    if (message.GetId() == Obj::Message::kHide) hidden = true;
  }

  static std::string Text(const Qel::HBHandle<Qel::StructInterface>& description, const char* key) {
    Qel::Variant value;
    Qel::HBHandle<Qel::StringInterface> text;
    if (!description || !description->GetValueByKeyCRC(Crc::GenerateCRCFromString(key), value) ||
        !value.Get(text) || !text) {
      return "-";
    }
    return text->Text();
  }

  checksum32 type = 0;
  std::string category;
  std::string model;
  std::string variation;
  std::string node;
  bool hidden = false;

 private:
  static Obj::Element* made(checksum32 type) {
    auto* probe = new InstanceProbe;
    if (probe != nullptr) probe->type = type;
    return probe;
  }
};

// A script struct built key by key.
class Desc {
 public:
  Desc() : handle(Script::g_Manager->NewStruct(4)) {}

  Desc& Value(const char* key, const Qel::Variant& value) {
    EXPECT_TRUE(handle->AddValueByIdentString(key, value, false, false)) << key;
    return *this;
  }
  Desc& Ident(const char* key, const char* text) { return Value(key, Of(Script::g_Manager->GetIdent(text))); }
  Desc& String(const char* key, const char* text) { return Value(key, Of(Script::g_Manager->GetString(text))); }
  Desc& Int(const char* key, int number) { return Value(key, Of(number)); }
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
  Desc& Parent(const Obj::Object* parent) { return Value("parent", Of(Script::HostObjects::PointerTo(parent))); }

  template <class T>
  static Qel::Variant Of(const T& value) {
    Qel::Variant variant;
    variant = value;
    return variant;
  }

  operator const Qel::HBHandle<Qel::StructInterface>&() const { return handle; }

  Qel::HBHandle<Qel::StructInterface> handle;
};

// A loose file of the test disc's archive.
struct DiscFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

class CreationTest : public Support::ScriptHostTest {
 protected:
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    LifecycleElement::s_log.clear();
  }
  void TearDown() override {
    Obj::Manager::Shutdown();
    Obj::ElementFactory::Shutdown();
    Support::ScriptHostTest::TearDown();
  }

  // The archive holds the thread module, the recording object module, the scripts and the
  // files; then the host, the factory with the test types and the object manager come up.
  void Start(const std::vector<Support::ScriptSource>& scripts = {}, const std::vector<DiscFile>& files = {}) {
    std::vector<Support::WadEntry> entries = {
        {"scripts/thread.o", Support::AssembleScript(Support::kCountingThreadModule)},
        {"scripts/object.o", Support::AssembleScript(kRecordingObjectModule)}};
    for (const Support::ScriptSource& script : scripts) {
      entries.push_back({script.path, Support::AssembleScript(script.source)});
    }
    for (const DiscFile& file : files) entries.push_back({file.path, file.bytes});
    disc_.Write("wad/startup_scripts.wad", Support::WadArchive(entries));
    ASSERT_TRUE(Boot());
    Obj::ElementFactory::Setup();
    Obj::Manager::Setup();
    Obj::ElementFactory& factory = *Obj::g_ElementFactory;
    factory.RegisterElement("recording", &RecordingElement::s_Create, sizeof(RecordingElement), 32);
    factory.RegisterElement("animation", &Obj::AnimationElement::s_Create, sizeof(Obj::AnimationElement), 4);
    factory.RegisterElement("partitionable", &TestPartitionable::s_Create, sizeof(TestPartitionable), 8);
    factory.RegisterElement("static_partition", &Obj::StaticPartitionElement::s_Create,
                            sizeof(Obj::StaticPartitionElement), 8);
    factory.RegisterElement("lifecycle", &LifecycleElement::s_Create, sizeof(LifecycleElement), 8);
    factory.RegisterElement("static_instance", &InstanceProbe::s_CreateStatic, sizeof(InstanceProbe), 32);
    factory.RegisterElement("dynamic_instance", &InstanceProbe::s_CreateDynamic, sizeof(InstanceProbe), 32);
  }

  static Obj::Object* Create(const Qel::HBHandle<Qel::StructInterface>& description) {
    return Obj::g_Manager->CreateObject(description);
  }
  static Obj::Object* Find(uint32_t id) {
    Obj::ObjectHandle handle{id, 0};
    return Obj::g_Manager->GetObject(handle);
  }
  static checksum32 Crc(const char* text) { return Crc::GenerateCRCFromString(text); }

  // A member of the recording object module.
  static Qel::Variant NodeArgument(const char* name) {
    Qel::Variant value;
    Script::g_Manager->FindModule("object")->GetMember(name, value);
    return value;
  }
  static int NodeCalls() { return Support::ModuleInteger("object", "calls"); }
  static std::string NodeText(const char* name) {
    Qel::HBHandle<Qel::StringInterface> text;
    if (!NodeArgument(name).Get(text) || !text) return "(none)";
    return text->Text();
  }
};

}  // namespace ObjTest

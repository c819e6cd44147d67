#pragma once
// Object creation on the engine's own start-up: the script host over a test disc, the
// element factory and the object manager, test element types, a recording "object" module
// and a builder for descriptions as script structs.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "obj/element.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "platform/os.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_struct.h"
#include "tests/obj/object_fixture.h"
#include "tests/support/instance_probe.h"
#include "tests/support/script_desc.h"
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

// What the engine reports while it lives.
struct ReportCapture {
  ReportCapture() {
    Plat::Test::SetReportSink([this](std::string_view report) { text += report; });
  }
  ~ReportCapture() { Plat::Test::SetReportSink(nullptr); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  std::string text;
};

// Said once by a creation that nests too deep.
inline constexpr const char* kTooDeepReport = "Objects nested more than 32 levels deep were not created\n";

using Support::Desc;
using Support::InstanceProbe;

// A loose file of the test disc's archive.
struct DiscFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

class CreationTest : public Support::ScriptHostTest {
 protected:
  static constexpr const char* kObjectModulePath = "scripts/object.o";

  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    LifecycleElement::s_log.clear();
  }
  void TearDown() override {
    Obj::Manager::Shutdown();
    Obj::ElementFactory::Shutdown();
    Support::ScriptHostTest::TearDown();
  }

  // The archive holds the thread module, the recording object module (unless the scripts
  // bring an object module of their own), the scripts and the files; then the host, the
  // factory with the test types and the object manager come up.
  void Start(const std::vector<Support::ScriptSource>& scripts = {}, const std::vector<DiscFile>& files = {}) {
    std::vector<Support::WadEntry> entries = {
        {"scripts/thread.o", Support::AssembleScript(Support::kCountingThreadModule)}};
    const bool own_object_module = std::any_of(scripts.begin(), scripts.end(), [](const Support::ScriptSource& script) {
      return script.path == kObjectModulePath;
    });
    if (!own_object_module) entries.push_back({kObjectModulePath, Support::AssembleScript(kRecordingObjectModule)});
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
    InstanceProbe::Register(factory);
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

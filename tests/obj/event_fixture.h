#pragma once
// Component events on a booted script host: a "component_list" whose components are the
// natives of a test module "probe" (each records what its parameter struct holds when it
// runs), an "event_list" of named event structs, the object manager, the game clock, the
// trigger and actionable item types and the event manager. Frame() moves the clock, steps
// the physics when it was started, then runs the event manager's pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/game_timer.h"
#include "obj/elements/actionable_item_element.h"
#include "obj/elements/trigger_element.h"
#include "obj/event_manager.h"
#include "obj/game_message.h"
#include "obj/physics_manager.h"
#include "obj/script_args.h"
#include "script/vm/qel_module_installer.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/script_literal.h"
#include "tests/support/script_values.h"

namespace ObjTest {

// What a component saw of its parameter struct when it ran.
struct ComponentCall {
  std::string component;
  uint32_t params = 0;  // the struct's handle
  Math::Vector pos{0, 0, 0, 0};
  Math::Vector rot{0, 0, 0, 0};
  int time = -1;
  bool from_event = false;
  int bone = -1;
  Obj::Object* obj = nullptr;
  Obj::Object* user = nullptr;
  Obj::Object* on_enter = nullptr;
  Obj::Object* on_exit = nullptr;
};

inline std::vector<ComponentCall> g_component_calls;

inline void record_component(const char* name, Qel::Params* params) {
  ComponentCall call;
  call.component = name;
  Qel::HBHandle<Qel::StructInterface> fields;
  if (!Obj::ScriptArgs(params).Struct(0, fields) || !fields) {
    g_component_calls.push_back(call);
    return;
  }
  Qel::Variant whole;
  whole = fields;
  call.params = fields.GetHandle();
  Obj::ScriptArgs::VectorOf(Support::MemberOf(whole, "parent_pos"), call.pos, 3);
  Obj::ScriptArgs::VectorOf(Support::MemberOf(whole, "parent_rot"), call.rot, 4);
  Support::MemberOf(whole, "time").Get(call.time);
  Support::MemberOf(whole, "from_event").Get(call.from_event);
  Support::MemberOf(whole, "bone").Get(call.bone);
  call.obj = Obj::ScriptArgs::ObjectOf(Support::MemberOf(whole, "obj"));
  call.user = Obj::ScriptArgs::ObjectOf(Support::MemberOf(whole, "user"));
  call.on_enter = Obj::ScriptArgs::ObjectOf(Support::MemberOf(whole, "object_on_enter"));
  call.on_exit = Obj::ScriptArgs::ObjectOf(Support::MemberOf(whole, "object_on_exit"));
  g_component_calls.push_back(call);
}

inline void ProbeA(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant&) {
  record_component("a", params);
}
inline void ProbeB(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant&) {
  record_component("b", params);
}
// Records, then queues an event running "a" for no object.
inline void ProbeRequeue(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant&) {
  record_component("requeue", params);
  Support::Desc event;
  event.Struct("components", Support::Desc().Struct("a", Support::Desc()));
  Obj::g_EventManager->Add(new Obj::Event(nullptr, nullptr, Math::Vector(0, 0, 0, 1), Math::Matrix(), 0,
                                          event.handle, true));
}
// "CallScriptFunction": runs the params' "script_function" with its "function_params".
inline void ProbeCall(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant&) {
  Qel::HBHandle<Qel::StructInterface> fields;
  if (!Obj::ScriptArgs(params).Struct(0, fields) || !fields) return;
  Qel::Variant whole;
  whole = fields;
  Qel::HBHandle<Qel::FunctionInterface> function;
  if (!Support::MemberOf(whole, "script_function").Get(function) || !function) return;
  Qel::HBHandle<Qel::ArrayInterface> arguments = Script::g_Manager->NewArray(1);
  arguments->SetValueByIndex(0, Support::MemberOf(whole, "function_params"));
  Script::g_Manager->ExecuteScript(function, arguments);
}
// An action function: records its parameters as the component "act".
inline void ProbeAct(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant&) {
  record_component("act", params);
}

inline const Qel::NativeFunctionInfo kProbeNatives[] = {
    {"A", &ProbeA, 0},       {"B", &ProbeB, 0},     {"Requeue", &ProbeRequeue, 0},
    {"Call", &ProbeCall, 0}, {"Act", &ProbeAct, 0}, {nullptr, nullptr, 0},
};
inline const Qel::ModuleInstaller kProbeModule("probe", kProbeNatives);

// A function of the component list handing its one parameter to the probe's native.
inline std::string Forwarding(const char* function, const char* native) {
  return std::string(".function ") + function + "\n.param p\n  push_str \"probe\"\n  import\n  dot_s '" + native +
         "'\n  push_param p\n  push_int 1\n  call\n  push_nil\n  return\n.end\n";
}

// ComponentTable: "a", "b", "requeue" and "CallScriptFunction", each a function of the
// module forwarding to the probe, and one field that is no struct; "act" is an action
// function.
inline std::string ComponentList() {
  using Support::ScriptLiteral;
  auto component = [](const char* function) {
    return ScriptLiteral::Struct({{"script", ScriptLiteral::ModuleMember(function)}});
  };
  return Support::ModuleDeclaring({{"ComponentTable", ScriptLiteral::Struct({{"a", component("a")},
                                                                             {"b", component("b")},
                                                                             {"not_a_component", ScriptLiteral::Int(3)},
                                                                             {"requeue", component("requeue")},
                                                                             {"CallScriptFunction", component("call")}})}}) +
         Forwarding("a", "A") + Forwarding("b", "B") + Forwarding("requeue", "Requeue") + Forwarding("call", "Call") +
         Forwarding("act", "Act");
}

// "door_opened": components {b: {}}.
inline constexpr const char* kEventList = R"(
.body
  push_int 1
  new_struct
  push_ident 'components'
  push_int 1
  new_struct
  push_ident 'b'
  push_int 0
  new_struct
  add_entry
  add_entry
  declare 'door_opened'->slot
  assign
  push_nil
  return
.end
)";

class EventTest : public CreationTest {
 protected:
  void StartEvents(bool with_table = true) {
    std::vector<Support::ScriptSource> scripts = {{"scripts/event_list.o", kEventList},
                                                  {"scripts/probe.o", Support::kEmptyModule}};
    if (with_table) scripts.push_back({"scripts/component_list.o", ComponentList()});
    Start(scripts);
    ASSERT_TRUE(Script::g_Manager->GetMachine()->RegisterModule(&kProbeModule));
    Tmr::Manager::Setup();  // the clock runs without its script module
    ASSERT_NE(Tmr::g_Manager, nullptr);
    Tmr::Manager::s_locked_framerate = true;
    Tmr::Manager::s_locked_value = 0;
    ASSERT_TRUE(Obj::RegisterTriggerElement());
    ASSERT_TRUE(Obj::RegisterActionableItemElement());
    ASSERT_TRUE(Obj::EventManager::Setup());
    g_component_calls.clear();
  }
  void TearDown() override {
    g_component_calls.clear();
    Physics::Manager::Shutdown();
    Obj::EventManager::Shutdown();
    Tmr::Manager::s_locked_framerate = false;
    Tmr::Manager::Shutdown();
    CreationTest::TearDown();
  }

  static Obj::EventManager& Events() { return *Obj::g_EventManager; }
  static void Pass() { Obj::g_EventManager->GetTask().vCall(); }
  static void StartPhysics() {
    ASSERT_TRUE(Physics::Manager::Setup());
    Physics::g_Manager->ResetWorld();
  }
  // The clock moves on, the physics steps (when started), then the events run.
  static void Frame(int32_t ms = 16) {
    Tmr::g_Manager->AddTime(ms);
    Tmr::g_Manager->GetUpdateTask().vCall();
    if (Physics::g_Manager != nullptr) Physics::g_Manager->GetTask().vCall();
    Pass();
  }
  static uint32_t Now() { return Tmr::g_Manager->GetGameTime(); }

  // An event struct whose components are the names given, each with an empty struct.
  static Support::Desc EventOf(std::initializer_list<const char*> components) {
    Support::Desc list;
    for (const char* name : components) list.Struct(name, Support::Desc());
    Support::Desc event;
    event.Struct("components", list);
    return event;
  }
  static void Queue(const Obj::Object* object, const Support::Desc& event, const Math::Matrix& matrix = Math::Matrix(),
                    checksum32 bone = 0, const Obj::Object* other = nullptr) {
    Events().Add(new Obj::Event(object, other, Math::Vector(1, 2, 3, 1), matrix, bone, event.handle, true));
  }

  // A plain object of the groups given (bits of the group table).
  static Obj::Object* Body(uint8_t groups) {
    Obj::Object* object = Create(Desc());
    if (object != nullptr) object->SetGroupMask(groups);
    return object;
  }
  // An object carrying a recording element and one element of the type.
  static Obj::Object* Carrying(const char* type, const Support::Desc& description) {
    return Create(Desc().Struct("elements", Desc().Struct("recording", Desc()).Struct(type, description)));
  }
  static Obj::TriggerElement* TriggerOf(Obj::Object* object) {
    return static_cast<Obj::TriggerElement*>(object->GetElement(Obj::TriggerElement::kType));
  }
  static RecordingElement* RecorderOf(Obj::Object* object) {
    return static_cast<RecordingElement*>(object->GetElement(RecordingElement::kType));
  }
  static void Touch(Obj::Element* trigger, Obj::Object* by) {
    Obj::GenericGameMessage message(Obj::TriggerElement::kCollisionTrigger, by);
    trigger->HandleMessage(message);
  }
  static std::vector<std::string> Components() {
    std::vector<std::string> names;
    for (const ComponentCall& call : g_component_calls) names.push_back(call.component);
    return names;
  }
};

}  // namespace ObjTest

/*
 * Lets scripts queue one event with the event manager through the native "AddEvent", registered
 * under the module "EventMan". The native reads its arguments through ScriptArgs and hands a new
 * Event to g_EventManager.
 */
#include "obj/event_module.h"

#include "obj/event_data.h"
#include "obj/event_manager.h"
#include "obj/object.h"
#include "obj/script_args.h"

namespace Obj {

void AddEvent(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  Qel::HBHandle<Qel::StructInterface> event_params;
  // Nothing is queued without an event manager or without a non-null params struct in argument 0.
  if (g_EventManager == nullptr || !args.Struct(0, event_params) || !event_params) return;
  Object* object = args.GetObject(1);
  Math::Vector position(0.0f, 0.0f, 0.0f, 1.0f);
  Math::Matrix matrix;
  if (object != nullptr) {
    position = object->GetWorldPos();
    matrix = object->GetWorldMatrix();
  }
  args.Vector(2, position);
  Math::Vector angles(0.0f, 0.0f, 0.0f, 0.0f);
  // Given angles replace the whole matrix, so the object's own orientation is dropped.
  if (args.Vector(3, angles)) matrix = RotationOfAngles(angles);
  g_EventManager->Add(new Event(object, nullptr, position, matrix, 0, event_params, true));
}

const Qel::NativeFunctionInfo event_native_info[] = {
    {"AddEvent", &AddEvent, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller EVENTMAN_Module("EventMan", event_native_info);

}  // namespace Obj

/*
 * Owns the queue of component events and the table of components they may run. Setup creates the
 * single manager, whose logic task calls ProcessEvents, and loads the table. Add stamps each event
 * with a wrapping serial and appends it; a pass runs only events whose serial comes before the one
 * current when the pass began. Running an event walks its "components" struct, finds each name in
 * the table, applies the host and local filters, completes the parameters and executes the script.
 * Events report their destruction from their destructor, so an event destroyed by its own
 * components is not deleted a second time.
 */
#include "obj/event_manager.h"

#include "core/convert.h"
#include "core/mainloop.h"
#include "engine/game_net.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/script_args.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_variant.h"

namespace Obj {

EventManager* g_EventManager = nullptr;

namespace {

using Qel::HBHandle;
using Qel::StructInterface;
using Qel::Variant;

checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// The checksum of a struct field's identifier key, and its value as a struct.
bool struct_field(const HBHandle<StructInterface>& fields, int index, checksum32& name,
                  HBHandle<StructInterface>& value) {
  Variant key_value;
  Variant entry;
  HBHandle<Qel::IdentInterface> key;
  // An entry whose key is not an identifier, or whose value is not a struct, yields false, and
  // callers skip it.
  if (!fields->GetKeyByIndex(index, key_value, false) || !key_value.Get(key) || !key) return false;
  if (!fields->GetValueByIndex(index, entry) || !entry.Get(value) || !value) return false;
  name = key->CRC();
  return true;
}

bool flag_of(const HBHandle<StructInterface>& entry, const char* key) {
  Variant value;
  bool set = false;
  return entry->GetValueByKeyCRC(crc(key), value) && value.Get(set) && set;
}

HBHandle<Qel::ArrayInterface> new_array(int size) {
  return Script::g_Manager != nullptr ? Script::g_Manager->NewArray(size) : HBHandle<Qel::ArrayInterface>();
}

// Serials wrap: one is earlier than another when the difference is negative.
bool serial_before(int32_t serial, int32_t limit) { return Convert::WrapSub(serial, limit) < 0; }

Object* object_of(ObjectHandle handle) {
  // An empty handle gives null, which run_component reads as an event made without an object.
  if (handle.IsEmpty() || g_Manager == nullptr) return nullptr;
  return g_Manager->GetObject(handle);
}

void set_floats(const HBHandle<Qel::ArrayInterface>& array, const float* values, int count) {
  for (int i = 0; i < count; ++i) {
    Variant cell;
    cell = values[i];
    array->SetValueByIndex(i, cell);
  }
}

template <typename T>
void put(const HBHandle<StructInterface>& fields, const char* key, const T& value) {
  Variant cell;
  cell = value;
  fields->AddValueByIdentString(key, cell, false, false);
}

}  // namespace

// ---- the event ------------------------------------------------------------------------------

Event::Event(const Object* object, const Object* other, const Math::Vector& position, const Math::Matrix& matrix,
             checksum32 bone, const HBHandle<StructInterface>& params, bool local)
    : position_(position), matrix_(matrix), bone_(bone), local_(local) {
  if (object != nullptr) object_ = object->GetHandle();
  if (other != nullptr) other_ = other->GetHandle();
  Variant components;
  // With no params or no "components" key, the event keeps a null struct and runs nothing.
  if (params && params->GetValueByKeyCRC(crc("components"), components)) components.Get(components_);
}

Event::~Event() {
  // Reported before unlinking, so a pass in progress knows not to delete the event again.
  if (g_EventManager != nullptr) g_EventManager->SignalEventDied(this);
  components_ = {};
  node_.Remove();
}

// ---- the manager ----------------------------------------------------------------------------

// "EventMan" is registered with the engine's other modules (Script::InstallModules).
bool EventManager::Setup() {
  // Later calls keep the existing manager and table.
  if (g_EventManager == nullptr) {
    g_EventManager = new EventManager();
    g_EventManager->load_component_table();
  }
  return true;
}

bool EventManager::Shutdown() {
  delete g_EventManager;
  g_EventManager = nullptr;
  return true;
}

EventManager::EventManager() : task_(&s_process_events, *this, kTaskPriority) {
  // Without the main loop the task is never added, and queued events wait until ProcessEvents is
  // called directly.
  if (Mlp::g_Manager != nullptr) Mlp::g_Manager->AddLogicTask(task_);
  // The sizes match complete_params: three position floats, four quaternion floats and one
  // argument.
  position_array_ = new_array(3);
  rotation_array_ = new_array(4);
  argument_array_ = new_array(1);
}

EventManager::~EventManager() {
  task_.Remove();
  // Cleared before the queue is destroyed, so the signals from the dying events match nothing.
  current_event_ = nullptr;
  queue_.DestroyContents();
  delete[] components_;
}

void EventManager::load_component_table() {
  if (Script::g_Manager == nullptr) return;
  module_ = Script::g_Manager->LoadModule("component_list", Qel::Handle<Qel::ThreadInterface>());
  HBHandle<StructInterface> table;
  if (!module_ || !module_->Get("ComponentTable", table) || !table || table->Entries() <= 0) return;
  // Sized for every entry, but component_count_ counts only rows with an identifier key and a
  // struct value, so malformed rows leave the tail unused.
  components_ = new Component[table->Entries()];
  for (int index = 0; index < table->Entries(); ++index) {
    Component component;
    HBHandle<StructInterface> entry;
    if (!struct_field(table, index, component.name, entry)) continue;
    Variant script;
    // An entry without a script is still kept; run_component then matches it, runs nothing and
    // ends the search.
    if (entry->GetValueByKeyCRC(crc("script"), script)) script.Get(component.script);
    if (flag_of(entry, "host_only")) component.flags |= Component::kHostOnly;
    if (flag_of(entry, "local_only")) component.flags |= Component::kLocalOnly;
    components_[component_count_++] = component;
  }
}

const Component* EventManager::GetComponent(int index) const {
  return index >= 0 && index < component_count_ ? &components_[index] : nullptr;
}

void EventManager::Add(Event* event) {
  if (event == nullptr) return;
  event->serial_ = next_serial_;
  next_serial_ = Convert::WrapAdd(next_serial_, 1);
  // Unlinked first, so an event already in a list is moved rather than linked twice.
  event->node_.Remove();
  queue_.Append(&event->node_);
}

void EventManager::SignalEventDied(const Event* event) {
  if (event == current_event_) current_event_died_ = true;
}

void EventManager::s_process_events(Tsk::Task<EventManager>& task) { task.GetData().ProcessEvents(); }

void EventManager::ProcessEvents() {
  // Events that components add during the pass get serials from limit onward and wait for the next
  // pass: with limit 5, serials 3 and 4 run now and serial 5 does not.
  const int32_t limit = next_serial_;
  // The scan restarts from the head each time, because running an event can remove any event from
  // the queue.
  for (Event* event = first_due(limit); event != nullptr; event = first_due(limit)) {
    do_event_logic(*event);
    // An event destroyed while it ran is gone already.
    if (!current_event_died_) delete event;
  }
}

Event* EventManager::first_due(int32_t limit) const {
  for (Event* event : queue_) {
    if (serial_before(event->serial_, limit)) return event;
  }
  return nullptr;
}

void EventManager::do_event_logic(Event& event) {
  current_event_ = &event;
  current_event_died_ = false;
  // The local handle keeps the struct alive even when the event's destructor clears components_
  // mid-run.
  const HBHandle<StructInterface> components = event.components_;
  // Once the event dies, its remaining components are skipped.
  for (int field = 0; components && field < components->Entries() && !current_event_died_; ++field) {
    checksum32 name = 0;
    HBHandle<StructInterface> params;
    if (struct_field(components, field, name, params)) run_component(name, params, event);
  }
  current_event_ = nullptr;
}

// The first entry of the name that passes the filters and finds the event's object runs.
void EventManager::run_component(checksum32 name, const HBHandle<StructInterface>& params, const Event& event) {
  if (!argument_array_ || !position_array_ || !rotation_array_ || Script::g_Manager == nullptr) return;
  for (int index = 0; index < component_count_; ++index) {
    const Component& component = components_[index];
    if (component.name != name || !passes_network_filters(component, event)) continue;
    Object* object = object_of(event.object_);
    // If the event was made with an object that no longer exists, this entry is skipped; an event
    // made without an object runs with obj null.
    if (!event.object_.IsEmpty() && object == nullptr) continue;
    complete_params(params, event, object, object_of(event.other_));
    Variant argument;
    argument = params;
    argument_array_->SetValueByIndex(0, argument);
    if (component.script) Script::g_Manager->ExecuteScript(component.script, argument_array_);
    return;
  }
}

// Only a network game filters: without a network manager this machine is the host and
// every event is local to it.
bool EventManager::passes_network_filters(const Component& component, const Event& event) const {
  if (GameNet::g_Manager == nullptr) return true;
  // A client is refused host_only components; a local_only component runs only for events created
  // as local.
  const bool host = (GameNet::g_Manager->GetFlags() & GameNet::Manager::kHostBits) != 0;
  if ((component.flags & Component::kHostOnly) != 0 && !host) return false;
  return (component.flags & Component::kLocalOnly) == 0 || event.local_;
}

void EventManager::complete_params(const HBHandle<StructInterface>& params, const Event& event, Object* object,
                                   Object* other) {
  const float position[3] = {event.position_.x, event.position_.y, event.position_.z};
  // The orientation reaches scripts as a quaternion in the order x, y, z, w.
  const Math::Quat q(event.matrix_);
  const float rotation[4] = {q.x, q.y, q.z, q.w};
  set_floats(position_array_, position, 3);
  set_floats(rotation_array_, rotation, 4);
  // Every component run refills and hands over the same two shared arrays.
  put(params, "parent_pos", position_array_);
  put(params, "parent_rot", rotation_array_);
  put(params, "time", static_cast<int>(event.time_));
  put(params, "from_event", true);
  put(params, "obj", ScriptPointerTo(object));
  put(params, "user", ScriptPointerTo(other));
  put(params, "bone", static_cast<int>(event.bone_));
}

}  // namespace Obj

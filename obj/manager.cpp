/*
 * The object manager is a single global made by Setup and deleted by Shutdown. It owns zones of
 * objects, and a zone context stack picks the current zone that AddObject and name lookups use. It
 * keeps element managers sorted by order, and a logic task updates them each frame. It also holds
 * the lists of birth and death callbacks. Objects queued by AddDeadObject are deleted by Purge at
 * the end of each update. On construction it registers the script modules "object" and
 * "spawn_control" and creates the persistent global zone.
 */
#include "obj/manager.h"

#include "core/mainloop.h"
#include "obj/element_manager.h"
#include "obj/elements/spawn_control_module.h"
#include "obj/object.h"
#include "obj/object_module.h"
#include "obj/zone.h"
#include "script/host/script_manager.h"

namespace Obj {

namespace {

constexpr const char* kCreateObjectsFromNodes = "CreateObjectsFromNodes";
constexpr const char* kLifetime = "lifetime";

}  // namespace

Manager* g_Manager = nullptr;

void Manager::Setup() {
  // A second Setup keeps the existing manager.
  if (g_Manager == nullptr) g_Manager = new Manager;
}

void Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
}

Manager::Manager() : update_task_(&s_update, *this, kUpdatePriority) {
  // From here until the destructor removes the task, Update runs with the logic tasks.
  if (Mlp::g_Manager != nullptr) Mlp::g_Manager->AddLogicTask(update_task_);
  load_object_module();
  make_death_template();
  // The global zone is persistent, so DestroyZone only empties it. It is also the first current
  // zone.
  current_zone_ = CreateNewZone(kGlobalZone, Zone::kPersistent);
}

Manager::~Manager() {
  // The current zone is cleared before the zones are deleted, so it never points at a deleted
  // zone.
  current_zone_ = nullptr;
  while (!zones_.IsEmpty()) delete zones_.GetFirst();
  update_task_.Remove();
  birth_callbacks_.DestroyContents();
  death_callbacks_.DestroyContents();
  Link::Iterator<ElementManager> iterator;
  for (ElementManager* manager = iterator.GetFirst(element_managers_.GetHead()); manager != nullptr;
       manager = iterator.GetNext()) {
    // Each element manager is uninitialized before it is deleted.
    manager->Uninitialize();
    delete manager;
  }
  create_from_nodes_.Release();
  death_template_.Release();
  object_module_.Release();
  if (Script::g_Manager != nullptr && Script::g_Manager->GetMachine() != nullptr) {
    // Modules are unregistered in the reverse order of their registration.
    Script::g_Manager->GetMachine()->UnregisterModule(&ObjectInstaller);
    Script::g_Manager->GetMachine()->UnregisterModule(&spawn_control_installer);
  }
}

// The module "object": its natives and its script part with the node-creation function;
// and the native module "spawn_control" of the spawn controls. Without a script host there
// is neither.
void Manager::load_object_module() {
  if (Script::g_Manager == nullptr || Script::g_Manager->GetMachine() == nullptr) return;
  Script::g_Manager->GetMachine()->RegisterModule(&spawn_control_installer);
  Script::g_Manager->GetMachine()->RegisterModule(&ObjectInstaller);
  // The module is loaded by the installer's own name, with a null thread handle.
  object_module_ = Script::g_Manager->LoadModule(ObjectInstaller.name, Qel::Handle<Qel::ThreadInterface>());
  if (!object_module_) return;
  Qel::HBHandle<Qel::FunctionInterface> function;
  // A missing function leaves create_from_nodes_ null, but the natives are still bound.
  if (object_module_->Get(kCreateObjectsFromNodes, function)) create_from_nodes_ = function;
  object_module_->BindNativeFunctions(ObjectFunctionTable);
}

void Manager::make_death_template() {
  if (Script::g_Manager == nullptr || Script::g_Manager->GetMachine() == nullptr) return;
  // Builds the description {lifetime: 0}, kept only when its one member could be added.
  Qel::HBHandle<Qel::StructInterface> description = Script::g_Manager->NewStruct(1);
  Qel::HBHandle<Qel::IdentInterface> key = Script::g_Manager->GetIdent(kLifetime);
  if (!description || !key) return;
  Qel::Variant name;
  name = key;
  Qel::Variant lifetime;
  lifetime = 0;
  if (description->AddValueByKey(name, lifetime, false, false)) death_template_ = description;
}

void Manager::s_update(Tsk::Task<Manager>& task) { task.GetData().Update(); }

void Manager::Update() {
  Link::Iterator<ElementManager> iterator;
  for (ElementManager* manager = iterator.GetFirst(element_managers_.GetHead()); manager != nullptr;
       manager = iterator.GetNext()) {
    manager->Update();
  }
  // Element managers update first, in their sorted order. Objects queued for death during those
  // updates are deleted in the same frame.
  Purge();
}

void Manager::Purge() {
  for (Object* object : dead_objects_) delete object;
}

// The dead list is threaded through the object's zone link.
void Manager::AddDeadObject(Object* object) { dead_objects_.Append(&object->GetZoneLink()); }

// Callbacks.

CallbackHandle Manager::register_callback(Link::List<CallbackEntry>& list, ObjectCallback callback, void* data) {
  // The handle is the counter's value at registration. The counter advances only when an entry was
  // made, and 0 is returned when none was.
  auto* entry = new CallbackEntry(callback, data, next_callback_handle_);
  if (entry == nullptr) return 0;
  ++next_callback_handle_;
  list.Append(&entry->link);
  return entry->handle;
}

void Manager::unregister_callback(Link::List<CallbackEntry>& list, CallbackHandle handle) {
  // Only the first entry with the handle is deleted, and an unknown handle is ignored. The loop
  // returns at once after the delete.
  for (CallbackEntry* entry : list) {
    if (entry->handle == handle) {
      delete entry;
      return;
    }
  }
}

void Manager::advertise(const Link::List<CallbackEntry>& list, Object* object) {
  // Callbacks run in registration order with their own data, and their results are ignored.
  for (CallbackEntry* entry : list) entry->callback(object, entry->data);
}

CallbackHandle Manager::RegisterObjectBirthCallback(ObjectCallback callback, void* data) {
  return register_callback(birth_callbacks_, callback, data);
}

CallbackHandle Manager::RegisterObjectDeathCallback(ObjectCallback callback, void* data) {
  return register_callback(death_callbacks_, callback, data);
}

void Manager::UnregisterObjectBirthCallback(CallbackHandle handle) { unregister_callback(birth_callbacks_, handle); }

void Manager::UnregisterObjectDeathCallback(CallbackHandle handle) { unregister_callback(death_callbacks_, handle); }

void Manager::AdvertiseObjectBirth(Object* object) { advertise(birth_callbacks_, object); }

void Manager::AdvertiseObjectDeath(Object* object) { advertise(death_callbacks_, object); }

// Objects.

bool Manager::AddObject(Object* object) {
  const checksum32 zone = object->GetZoneName();
  // Zone 0, or the current zone's name, means the current zone. For example, for an object naming
  // another zone Z, Z is pushed, the object is added there and the previous zone is restored.
  if (zone == 0 || zone == current_zone_name()) {
    if (current_zone_ == nullptr) return false;
    // The object's handle names the zone that holds it, so it is found there first.
    object->SetZoneName(current_zone_->GetName());
    return current_zone_->AddObject(object);
  }
  // This fails when the zone stack is full. A zone name that does not exist leaves current_zone_
  // null, so the add fails but the context is still popped.
  if (!PushZoneContext(zone)) return false;
  const bool added = current_zone_ != nullptr && current_zone_->AddObject(object);
  PopZoneContext();
  return added;
}

Object* Manager::GetObject(ObjectHandle& handle) const {
  // Id 0 never names an object.
  if (handle.id == 0) return nullptr;
  Zone* named = GetZone(handle.zone);
  if (named != nullptr) {
    if (Object* object = named->GetObject(handle)) return object;
  }
  for (Zone* zone : zones_) {
    if (zone == named) continue;
    if (Object* object = zone->GetObject(handle)) {
      // The handle is rewritten to the zone that holds the object, so the next lookup finds it
      // there first.
      handle.zone = zone->GetName();
      return object;
    }
  }
  return nullptr;
}

Object* Manager::GetObjectByName(checksum32 name) {
  if (current_zone_ != nullptr) {
    // The current zone is searched first, then the global zone through a push and a pop.
    if (Object* object = current_zone_->GetObjectByName(name)) return object;
  }
  if (!PushZoneContext(kGlobalZone)) return nullptr;
  Object* object = current_zone_ != nullptr ? current_zone_->GetObjectByName(name) : nullptr;
  PopZoneContext();
  return object;
}

int Manager::ObjectCount() const {
  int count = 0;
  for (Zone* zone : zones_) count += zone->ObjectCount();
  return count;
}

void Manager::DumpObjects() const {
  for (Zone* zone : zones_) zone->DumpObjects();
}

// Zones.

Zone* Manager::CreateNewZone(checksum32 name, uint8_t flags) {
  auto* zone = new Zone(*this, name, flags);
  if (zone == nullptr) return nullptr;
  zones_.Append(&zone->GetLink());
  return zone;
}

void Manager::DestroyZone(checksum32 name) {
  Zone* zone = GetZone(name);
  if (zone == nullptr) return;
  // Persistent zones are emptied, never deleted.
  if (zone->IsPersistent()) {
    zone->clear();
    return;
  }
  const bool was_current = zone == current_zone_;
  delete zone;
  // After the current zone is deleted it is looked up again by name, which gives null unless
  // another zone has the same name.
  if (was_current) current_zone_ = GetZone(name);
}

Zone* Manager::GetZone(checksum32 name) const {
  for (Zone* zone : zones_) {
    if (zone->GetName() == name) return zone;
  }
  return nullptr;
}

checksum32 Manager::current_zone_name() const { return current_zone_ != nullptr ? current_zone_->GetName() : 0; }

// The stack is reset, so later pops have nothing to return to.
void Manager::SetZoneContext(checksum32 name) {
  current_zone_ = GetZone(name);
  zone_stack_depth_ = 0;
  zone_stack_[0] = 0;
}

bool Manager::PushZoneContext(checksum32 name) {
  // At depth kZoneStackSize the push fails and the context stays as it is. The previous zone is
  // saved by name, or 0 when there is none.
  if (zone_stack_depth_ >= kZoneStackSize) return false;
  zone_stack_[zone_stack_depth_++] = current_zone_name();
  current_zone_ = GetZone(name);
  return true;
}

bool Manager::PopZoneContext() {
  if (zone_stack_depth_ == 0) return false;
  --zone_stack_depth_;
  // The zone is restored by name, so a zone destroyed in the meantime leaves the current zone
  // null.
  current_zone_ = GetZone(zone_stack_[zone_stack_depth_]);
  zone_stack_[zone_stack_depth_] = 0;
  return true;
}

// Element managers.

void Manager::AddElementManager(ElementManager& manager) {
  Link::Node<ElementManager>& link = manager.GetLink();
  // Unlinking first lets a manager that is already listed be added again to move it.
  link.Remove();
  for (ElementManager* listed : element_managers_) {
    // The manager is inserted before the first listed one whose order is not greater, so the list
    // runs from the highest order down and a newcomer goes ahead of its equals. For example, with
    // orders 5, 3 and 1, a new 3 lands before the existing 3.
    if (listed->GetOrder() <= manager.GetOrder()) {
      link.InsertBefore(&listed->GetLink());
      return;
    }
  }
  element_managers_.Append(&link);
}

ElementManager* Manager::GetFirstElementManagerByCategory(Link::Iterator<ElementManager>& iterator,
                                                          uint32_t category) const {
  ElementManager* manager = iterator.GetFirst(element_managers_.GetHead());
  // The iterator keeps its place, so GetNextElementManagerByCategory continues from the match.
  if (manager == nullptr || manager->GetCategory() == category) return manager;
  return GetNextElementManagerByCategory(iterator, category);
}

ElementManager* Manager::GetNextElementManagerByCategory(Link::Iterator<ElementManager>& iterator,
                                                         uint32_t category) const {
  for (ElementManager* manager = iterator.GetNext(); manager != nullptr; manager = iterator.GetNext()) {
    if (manager->GetCategory() == category) return manager;
  }
  return nullptr;
}

}  // namespace Obj

#pragma once
// The object manager: the single owner of the game's objects, through their zones, and of
// the element managers, which it updates once a frame from one logic task, highest update
// order first; after them it deletes the objects marked for deletion. A stack of zone
// contexts decides where new objects go and where names are looked up first.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/process_list.h"
#include "core/task.h"
#include "obj/object_handle.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class ElementManager;
class Object;
class Zone;

// Told of every object that joins or leaves the game.
using ObjectCallback = Tsk::ProcessFuncResult (*)(Object* object, void* data);
// Names one registration; 0 names none.
using CallbackHandle = uint32_t;

class Manager : public Mem::Allocated {
 public:
  // The update task's priority: tasks of equal priority added later (physics, events) run
  // before it.
  static constexpr unsigned int kUpdatePriority = 0x7FFFFFFF;
  static constexpr int kZoneStackSize = 32;
  // checksum32 of "global": the persistent zone that is current from the start.
  static constexpr checksum32 kGlobalZone = 0x17FA747C;

  // Creates g_Manager unless it exists; its task joins the main loop's logic tasks.
  static void Setup();
  static void Shutdown();

  // One frame: every element manager's Update in list order, then Purge.
  void Update();
  // Deletes every object of the dead list, in marking order.
  void Purge();
  // Moves the object from its bucket to the end of the dead list.
  void AddDeadObject(Object* object);
  uint32_t TakeNextObjectId() { return next_object_id_++; }

  // Birth and death announcements, in registration order. A registration's handle takes
  // it back out.
  CallbackHandle RegisterObjectBirthCallback(ObjectCallback callback, void* data);
  CallbackHandle RegisterObjectDeathCallback(ObjectCallback callback, void* data);
  void UnregisterObjectBirthCallback(CallbackHandle handle);
  void UnregisterObjectDeathCallback(CallbackHandle handle);
  void AdvertiseObjectBirth(Object* object);
  void AdvertiseObjectDeath(Object* object);

  // The description of every death element: {"lifetime" = 0}; null without a script host.
  const Qel::HBHandle<Qel::StructInterface>& GetDeathElementTemplate() const { return death_template_; }

  // Creation.
  // The object the description describes, with its elements, node objects and children,
  // in its zone and announced; null when it was not made (an element pool was full, or its
  // zone does not exist). The new object's id is used up either way.
  Object* CreateObject(const Qel::HBHandle<Qel::StructInterface>& description);
  // The tiles and level geometry that the terrain list of the scene's model places, each
  // made from a template of the module "object_list" as a child of the scene object.
  void CreateTerrain(const char* path, const char* category, const char* model, Object* scene);
  // A new reference to the object module's "CreateObjectsFromNodes"; null without one.
  Qel::HBHandle<Qel::FunctionInterface> GetCreateObjectFromNodesFunc() const { return create_from_nodes_; }

  // Objects.
  // Puts a new object into the zone its zone field names (0: the current zone, whose name
  // the field then takes). False when there is no such zone; the caller then deletes the
  // object.
  bool AddObject(Object* object);
  // The handle's zone first, then every other zone; a handle found elsewhere takes that
  // zone's name.
  Object* GetObject(ObjectHandle& handle) const;
  // The current zone first, then "global".
  Object* GetObjectByName(checksum32 name);
  int ObjectCount() const;
  void DumpObjects() const;

  // Zones.
  // Appended to the list; a zone of the name is not looked for.
  Zone* CreateNewZone(checksum32 name, uint8_t flags);
  // The first zone of the name: a persistent one is only cleared. When the current zone
  // goes, the current zone is looked up again by its name.
  void DestroyZone(checksum32 name);
  bool ZoneExists(checksum32 name) const { return GetZone(name) != nullptr; }
  Zone* GetZone(checksum32 name) const;
  Zone* GetCurrentZone() const { return current_zone_; }
  // The current zone becomes the named one (null if none), with an empty stack.
  void SetZoneContext(checksum32 name);
  // False, with nothing changed, when the stack is full.
  bool PushZoneContext(checksum32 name);
  // False, with nothing changed, when nothing is pushed.
  bool PopZoneContext();
  int GetZoneStackDepth() const { return static_cast<int>(zone_stack_depth_); }

  // Puts the manager into the update list before the first manager of lower or equal
  // order, so the list runs in descending order and, of equal orders, the later one first.
  void AddElementManager(ElementManager& manager);
  const Link::List<ElementManager>& GetElementManagers() const { return element_managers_; }

  // Walk the update list in order for the managers of one category; null at the end.
  ElementManager* GetFirstElementManagerByCategory(Link::Iterator<ElementManager>& iterator, uint32_t category) const;
  ElementManager* GetNextElementManagerByCategory(Link::Iterator<ElementManager>& iterator, uint32_t category) const;

  Tsk::BaseTask& GetUpdateTask() { return update_task_; }

 private:
  Manager();
  // Uninitializes and deletes every element manager, and with them their pools.
  ~Manager();

  struct CallbackEntry : public Mem::Allocated {
    CallbackEntry(ObjectCallback callback, void* data, CallbackHandle handle)
        : callback(callback), data(data), handle(handle) {}
    Link::Node<CallbackEntry> link{this};
    ObjectCallback callback;
    void* data;
    CallbackHandle handle;
  };

  static void s_update(Tsk::Task<Manager>& task);

  // Objects made while another is being made (children, terrain, node objects and what
  // their scripts create) nest; deeper than this nothing more is made, since disc data can
  // make a description create itself again.
  static constexpr int kMaxCreationDepth = 32;
  Object* create_object(const Qel::HBHandle<Qel::StructInterface>& description);
  void create_children(Object& parent, const Qel::HBHandle<Qel::StructInterface>& description);
  void report_creation_too_deep();

  CallbackHandle register_callback(Link::List<CallbackEntry>& list, ObjectCallback callback, void* data);
  static void unregister_callback(Link::List<CallbackEntry>& list, CallbackHandle handle);
  static void advertise(const Link::List<CallbackEntry>& list, Object* object);
  void load_object_module();
  void make_death_template();
  checksum32 current_zone_name() const;

  uint32_t zone_stack_depth_ = 0;
  Zone* current_zone_ = nullptr;
  checksum32 zone_stack_[kZoneStackSize] = {};
  Link::List<Zone> zones_;
  Link::List<Object> dead_objects_;
  Link::List<CallbackEntry> birth_callbacks_;
  Link::List<CallbackEntry> death_callbacks_;
  Link::List<ElementManager> element_managers_;
  Tsk::Task<Manager> update_task_;
  uint32_t next_object_id_ = 1;
  // Creations under way, the outermost included; whether the current outermost one has
  // said that it went too deep.
  int creation_depth_ = 0;
  bool creation_depth_reported_ = false;
  CallbackHandle next_callback_handle_ = 1;
  Qel::Handle<Qel::ModuleInterface> object_module_;
  Qel::HBHandle<Qel::FunctionInterface> create_from_nodes_;
  Qel::HBHandle<Qel::StructInterface> death_template_;
};

extern Manager* g_Manager;

}  // namespace Obj

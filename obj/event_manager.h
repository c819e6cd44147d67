#pragma once
// Component events: deferred requests to run script "components" for an object at a place
// and orientation. Triggers, actionable items, script sequences and the "EventMan" module
// queue an Event; once a frame the one EventManager runs what was queued before the pass
// began. The components are the script functions of the struct "ComponentTable" of the
// module "component_list"; each event names the components to run, each with its own
// parameter struct, which the manager completes with the event's position, rotation,
// objects and bone before handing it to the component.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/task.h"
#include "obj/object_handle.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class Object;

// One entry of the component table.
struct Component {
  static constexpr uint8_t kHostOnly = 0x01;
  static constexpr uint8_t kLocalOnly = 0x02;

  checksum32 name = 0;
  Qel::HBHandle<Qel::FunctionInterface> script;
  uint8_t flags = 0;
};

class Event : public Mem::Allocated {
 public:
  // Keeps the handles of the two objects (none for null) and the params' "components".
  Event(const Object* object, const Object* other, const Math::Vector& position, const Math::Matrix& matrix,
        checksum32 bone, const Qel::HBHandle<Qel::StructInterface>& params, bool local);
  // Tells the manager, then leaves the queue.
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  const ObjectHandle& GetObjectHandle() const { return object_; }
  const ObjectHandle& GetOtherHandle() const { return other_; }
  const Math::Vector& GetPosition() const { return position_; }
  const Math::Matrix& GetMatrix() const { return matrix_; }
  const Qel::HBHandle<Qel::StructInterface>& GetComponents() const { return components_; }
  int32_t GetTime() const { return time_; }
  int32_t GetSerial() const { return serial_; }
  checksum32 GetBone() const { return bone_; }
  bool IsLocal() const { return local_; }

 private:
  Link::Node<Event> node_{this};
  ObjectHandle object_;
  ObjectHandle other_;
  Math::Vector position_;
  Math::Matrix matrix_;
  Qel::HBHandle<Qel::StructInterface> components_;
  // No creator sets a time; scripts see 0.
  int32_t time_ = 0;
  int32_t serial_ = 0;
  checksum32 bone_ = 0;
  bool local_ = false;

  friend class EventManager;
};

class EventManager : public Mem::Allocated {
 public:
  static constexpr unsigned int kTaskPriority = 0x7FFFFFFF;

  // Makes g_EventManager (unless it exists) with its task among the logic tasks, builds
  // the component table from "component_list". Always true. The module "EventMan" is
  // registered with the others by Script::InstallModules.
  static bool Setup();
  // Deletes g_EventManager with every queued event. Always true.
  static bool Shutdown();

  EventManager(const EventManager&) = delete;
  EventManager& operator=(const EventManager&) = delete;

  // The manager owns the event from now on; it runs at the next pass.
  void Add(Event* event);
  // From the event's destructor: the event being run is going.
  void SignalEventDied(const Event* event);

  // Runs every event queued before the pass began, oldest first, and deletes it.
  void ProcessEvents();

  int GetComponentCount() const { return component_count_; }
  const Component* GetComponent(int index) const;
  const Link::List<Event>& GetQueue() const { return queue_; }
  int32_t GetNextSerial() const { return next_serial_; }
  Tsk::BaseTask& GetTask() { return task_; }

 private:
  EventManager();
  ~EventManager();

  static void s_process_events(Tsk::Task<EventManager>& task);
  void load_component_table();
  Event* first_due(int32_t limit) const;
  void do_event_logic(Event& event);
  void run_component(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params, const Event& event);
  bool passes_network_filters(const Component& component, const Event& event) const;
  void complete_params(const Qel::HBHandle<Qel::StructInterface>& params, const Event& event, Object* object,
                       Object* other);

  Tsk::Task<EventManager> task_;
  Link::List<Event> queue_;
  int32_t next_serial_ = 0;
  int component_count_ = 0;
  Component* components_ = nullptr;
  Qel::Handle<Qel::ModuleInterface> module_;
  Qel::HBHandle<Qel::ArrayInterface> position_array_;
  Qel::HBHandle<Qel::ArrayInterface> rotation_array_;
  Qel::HBHandle<Qel::ArrayInterface> argument_array_;
  Event* current_event_ = nullptr;
  bool current_event_died_ = false;
};

extern EventManager* g_EventManager;


}  // namespace Obj

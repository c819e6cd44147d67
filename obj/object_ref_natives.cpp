// The "object" natives for objects that exist: references between them and the messages
// sent along those, look-ups by name, handle, parent and children, elements, member
// function calls, game messages and destruction.

#include "core/mem.h"
#include "obj/base_partition_element.h"
#include "obj/element.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/object_module.h"
#include "obj/object_natives.h"
#include "obj/script_args.h"
#include "obj/script_message_params.h"
#include "script/host/script_manager.h"

namespace Obj {

namespace {

// The element type that AddDeathElement is given for every death element made here.
constexpr checksum32 kDeathType = 0x18B82AD1;     // "death"
constexpr checksum32 kShaker = 0x0B5026EA;        // "shaker"
constexpr checksum32 kCameraShakerType = 0x0E2F911F;  // "camera_shaker"

// Numbers whose receivers read the data as engine records (a parent, a bone matrix,
// boxes and partition records): scripts may not send them.
bool is_engine_record_message(checksum32 message) {
  // Besides the two single numbers, every number from kBoundingBoxChanged to kPartitionFile
  // inclusive is refused, so a message numbered inside that span cannot be sent from scripts.
  return message == Message::kNewParent || message == Message::kBoneMoved ||
         (message >= Message::kBoundingBoxChanged && message <= Message::kPartitionFile);
}

// A dependent may read what the pointer leads to, so only a live object or element goes.
void* dependent_data_pointer(const ScriptArgs& args, int index) {
  // An object is tried before an element, and the element look-up's answer is returned as it is,
  // so how that look-up treats other values decides what dependents get.
  const Qel::Variant value = args.Value(index);
  if (Object* object = ScriptArgs::ObjectOf(value)) return object;
  return ScriptArgs::ElementOf(value);
}

// Tells the object's elements, or the elements of one type, the message with the optional
// struct in the argument at params_index.
template <class Deliver>
void send_game_message(const ScriptArgs& args, checksum32 id, int params_index, Deliver deliver) {
  // When given, the struct is wrapped in a ScriptMessageParams that lives only until deliver
  // returns. Receivers therefore get its address only for the length of the delivery and must not
  // keep it.
  Qel::HBHandle<Qel::StructInterface> params;
  // Count is checked first, so a missing trailing argument takes the no-data path instead of a
  // failed read.
  if (args.Count() > params_index && args.Struct(params_index, params)) {
    ScriptMessageParams held(params);
    UserPointerGameMessage message(id, held.Address());
    deliver(message);
    return;
  }
  NullGameMessage message(id);
  deliver(message);
}

// Returns an empty handle when the argument is missing or is not a struct.
Qel::HBHandle<Qel::StructInterface> optional_struct(const ScriptArgs& args, int index) {
  Qel::HBHandle<Qel::StructInterface> params;
  args.Struct(index, params);
  return params;
}

// The children of one walk, each with its id, so a child that the script function
// destroys, detaches or frees along the way is passed over instead of used.
class ChildSnapshot {
 public:
  // children_ is initialized from count_, which needs count_ declared before children_ below;
  // swapping the two fields would read count_ before it is set.
  explicit ChildSnapshot(const Object& parent)
      : count_(parent.GetNumChildObjects()),
        children_(count_ > 0 ? Mem::NewArray<Entry>(static_cast<size_t>(count_)) : nullptr) {
    // A failed allocation leaves an empty snapshot instead of a capacity with no storage behind
    // it.
    if (children_ == nullptr) count_ = 0;
    int taken = 0;
    Fill fill{children_, count_, &taken};
    parent.ProcessChildObjects(&s_take, &fill, false);
    // The walk may visit fewer children than were counted, so the stored number wins: 3 counted
    // but 2 visited leaves Count() at 2.
    count_ = taken;
  }
  ~ChildSnapshot() { Mem::DeleteArray(children_); }
  ChildSnapshot(const ChildSnapshot&) = delete;
  ChildSnapshot& operator=(const ChildSnapshot&) = delete;

  int Count() const { return count_; }
  // The child when it is still alive, the same object and still the parent's child.
  Object* Get(int index, const Object& parent) const {
    // index must lie between 0 and Count() minus 1.
    const Entry& entry = children_[index];
    // Liveness is checked before entry.child is read. The id check catches another object now at
    // the same address, and the parent check catches a child that was detached or moved in the
    // meantime.
    if (!Script::HostObjects::IsLive(Script::HostObjectKind::Object, entry.child)) return nullptr;
    if (entry.child->GetId() != entry.id || entry.child->GetParent() != &parent) return nullptr;
    return entry.child;
  }

 private:
  struct Entry {
    Object* child;
    uint32_t id;
  };
  struct Fill {
    Entry* entries;
    int capacity;
    int* taken;
  };

  static Tsk::ProcessFuncResult s_take(Object* child, void* data) {
    auto* fill = static_cast<Fill*>(data);
    // Stops at capacity, so a child that appears after the count was taken is left out of this
    // walk.
    if (*fill->taken >= fill->capacity) return Tsk::ProcessFuncResult::Stop;
    fill->entries[(*fill->taken)++] = {child, child->GetId()};
    return Tsk::ProcessFuncResult::Continue;
  }

  int count_;
  Entry* children_;
};

}  // namespace

Tsk::ProcessFuncResult process_child(Object* child, void* data) {
  const auto* record = static_cast<const ProcessChildData*>(data);
  // Every path answers Continue, so one skipped or failing child never ends the walk.
  if (child == nullptr || record == nullptr || Script::g_Manager == nullptr) return Tsk::ProcessFuncResult::Continue;
  if (record->type != 0 && record->type != child->GetType()) return Tsk::ProcessFuncResult::Continue;
  // Builds a fresh one-element argument list per child, holding the child's pointer; the script's
  // answer is discarded.
  Qel::HBHandle<Qel::ArrayInterface> arguments = Script::g_Manager->NewArray(1);
  if (!arguments) return Tsk::ProcessFuncResult::Continue;
  Qel::Variant pointer;
  pointer = ScriptPointerTo(child);
  arguments->SetValueByIndex(0, pointer);
  Script::g_Manager->ExecuteScript(record->function, arguments);
  return Tsk::ProcessFuncResult::Continue;
}

namespace ObjectNatives {

// References.

void s_make_reference(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  Object* maker = args.GetObject(0);
  Object* target = args.GetObject(1);
  if (maker != nullptr && target != nullptr) maker->MakeReference(target);
}

void s_delete_reference(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  Object* maker = args.GetObject(0);
  Object* target = args.GetObject(1);
  if (maker != nullptr && target != nullptr) maker->DeleteReference(target, true);
}

void s_notify_dependent_objects(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  checksum32 message = 0;
  // message stays 0 when the second argument is not a name, and 0 is refused below.
  args.Name(1, message);
  Object* object = args.GetObject(0);
  if (object == nullptr || message == 0 || is_engine_record_message(message)) return;
  Qel::HBHandle<Qel::StructInterface> data;
  // A struct is wrapped for the call only; any other third argument, or none, goes through
  // dependent_data_pointer.
  if (args.Count() > 2 && args.Struct(2, data)) {
    ScriptMessageParams held(data);
    object->NotifyDependents(static_cast<int>(message), held.Address());
    return;
  }
  object->NotifyDependents(static_cast<int>(message), dependent_data_pointer(args, 2));
}

// Look-ups.

void s_get_parent(Thread, Qel::Params* params, Qel::Variant& result) {
  const Object* object = ScriptArgs(params).GetObject(0);
  // A root object answers nil.
  if (object != nullptr && object->GetParent() != nullptr) result = ScriptPointerTo(object->GetParent());
}

void s_get_object_handle(Thread, Qel::Params* params, Qel::Variant& result) {
  const Object* object = ScriptArgs(params).GetObject(0);
  if (object != nullptr && object->GetId() != 0) result = static_cast<int>(object->GetId());
}

void s_get_object_by_handle(Thread, Qel::Params* params, Qel::Variant& result) {
  int id = 0;
  if (!ScriptArgs(params).Integer(0, id) || g_Manager == nullptr) return;
  ObjectHandle handle{static_cast<uint32_t>(id), 0};
  if (Object* object = g_Manager->GetObject(handle)) result = ScriptPointerTo(object);
}

void s_get_object_by_name(Thread, Qel::Params* params, Qel::Variant& result) {
  checksum32 name = 0;
  if (!ScriptArgs(params).Ident(0, name) || g_Manager == nullptr) return;
  if (Object* object = g_Manager->GetObjectByName(name)) result = ScriptPointerTo(object);
}

void s_process_child_objects(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  const Object* object = args.GetObject(0);
  ProcessChildData record;
  // The function is required; the type filter stays 0, matching every child, unless a third
  // argument is an identifier.
  if (object == nullptr || !args.Function(1, record.function)) return;
  if (args.Count() > 2) args.Ident(2, record.type);
  // The object's id is taken before any script runs, so a freed object, or another one reusing its
  // address, is noticed between calls.
  const uint32_t id = object->GetId();
  // The children are copied out first because each call may add, remove, detach or destroy
  // children while the loop runs.
  const ChildSnapshot children(*object);
  for (int index = 0; index < children.Count(); ++index) {
    // The function may have freed the object itself.
    if (!Script::HostObjects::IsLive(Script::HostObjectKind::Object, object) || object->GetId() != id) return;
    if (Object* child = children.Get(index, *object)) process_child(child, &record);
  }
}

void s_add_camera_modifier(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  checksum32 modifier = 0;
  checksum32 camera_name = 0;
  Qel::HBHandle<Qel::StructInterface> parameters;
  if (!args.Ident(0, modifier) || !args.Ident(1, camera_name) || !args.Struct(2, parameters)) return;
  Object* camera = g_Manager != nullptr ? g_Manager->GetObjectByName(camera_name) : nullptr;
  // Any modifier other than kShaker is ignored, even when the camera exists.
  if (camera == nullptr || modifier != kShaker) return;
  camera->CreateElement(kCameraShakerType, parameters);
}

// Elements.

void s_destroy_element(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  Object* object = args.GetObject(0);
  checksum32 type = 0;
  if (object == nullptr || !args.Ident(1, type)) return;
  // Only the element found with 0 as GetElement's second argument is considered.
  Element* element = object->GetElement(type, 0);
  // A partition element is shared and counted by the elements filed through it; it goes
  // with the last of them, never on its own.
  if (element == nullptr || element->GetBaseName() == BasePartitionElement::kBaseName) return;
  element->RemoveAndDestroy();
}

void s_get_element(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  const Object* object = args.GetObject(0);
  checksum32 type = 0;
  if (object == nullptr || !args.Ident(1, type)) return;
  const Element* element = object->GetElement(type, 0);
  if (element != nullptr) {
    result = ScriptPointerTo(element);
  } else {
    // Unlike the other look-ups, a missing element answers the integer 0 rather than leaving nil.
    result = 0;
  }
}

void s_object_function(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  checksum32 name = 0;
  Object* object = args.GetObject(1);
  // The name comes first and the object second here, the reverse of the message natives.
  if (!args.Ident(0, name) || object == nullptr) return;
  object->CallFunction(name, optional_struct(args, 2), result);
}

void s_object_element_function(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  checksum32 type = 0;
  checksum32 name = 0;
  Object* object = args.GetObject(2);
  if (!args.Ident(0, type) || !args.Ident(1, name) || object == nullptr) return;
  object->CallElementFunction(type, name, optional_struct(args, 3), result);
}

// Messages.

void s_object_message(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  Object* object = args.GetObject(0);
  checksum32 id = 0;
  // Engine-record messages are refused here as in NotifyDependentObjects, since their receivers
  // would read the script's struct as an engine record.
  if (object == nullptr || !args.Ident(1, id) || is_engine_record_message(id)) return;
  send_game_message(args, id, 2, [object](GameMessage& message) { object->Notify(message, false); });
}

void s_object_element_message(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  checksum32 type = 0;
  Object* object = args.GetObject(1);
  checksum32 id = 0;
  // All three leading arguments are needed; the struct is optional at index 3.
  if (!args.Ident(0, type) || object == nullptr || !args.Ident(2, id) || is_engine_record_message(id)) return;
  send_game_message(args, id, 3, [object, type](GameMessage& message) { object->NotifyElement(type, message); });
}

// Destruction.

void s_object_destroy(Thread, Qel::Params* params, Qel::Variant&) {
  Object* object = ScriptArgs(params).GetObject(0);
  if (object == nullptr) return;
  // A parented object is detached first, then marked; a root object is only marked.
  if (object->GetParent() != nullptr) object->DetachFromParent();
  object->MarkForDelete(true);
}

void s_add_death_element(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  Object* object = args.GetObject(0);
  if (object == nullptr) return;
  int lifetime = 0;
  bool children_too = false;
  args.Integer(1, lifetime);
  args.Boolean(2, children_too);
  // The lifetime integer is cast to uint32_t, so a negative value wraps to a large one: -1 becomes
  // 4294967295.
  object->AddDeathElement(static_cast<uint32_t>(lifetime), children_too, kDeathType);
}

}  // namespace ObjectNatives

}  // namespace Obj

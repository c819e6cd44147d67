// The "object" natives for named groups of objects in the current zone. All but
// AddToGroup and RemoveFromGroup take one struct of named arguments.

#include "obj/description.h"
#include "obj/group.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/object_natives.h"
#include "obj/script_args.h"
#include "obj/zone.h"

namespace Obj {

namespace {

constexpr checksum32 kNameKey = 0xA1DC81F9;           // "name"
constexpr checksum32 kObjectsKey = 0x4DE5330C;        // "objects"
constexpr checksum32 kNumSlotsKey = 0x70087B59;       // "num_slots"
constexpr checksum32 kGroupKey = 0x923FBB3A;          // "group"
constexpr checksum32 kFuncKey = 0xBD09544C;           // "func"
constexpr checksum32 kMoveToNodeKey = 0x6FA3C022;     // "move_to_node"
constexpr checksum32 kMainGroupKey = 0x3163087C;      // "main_group"
constexpr checksum32 kGroupToAddKey = 0x875F9CC6;     // "group_to_add"
constexpr checksum32 kGroupToRemoveKey = 0x711EB2B3;  // "group_to_remove"

constexpr checksum32 kMove = 0x10C1C887;     // "move"
constexpr checksum32 kHide = 0x5B6634D4;     // "hide"
constexpr checksum32 kUnhide = 0xB60D1F35;   // "unhide"
constexpr checksum32 kDestroy = 0x83B57984;  // "destroy"

Zone* current_zone() { return g_Manager != nullptr ? g_Manager->GetCurrentZone() : nullptr; }

// The struct of named arguments and the current zone, both needed by every group native.
bool group_arguments(Qel::Params* params, Qel::HBHandle<Qel::StructInterface>& keys, Zone*& zone) {
  zone = current_zone();
  return ScriptArgs(params).Struct(0, keys) && zone != nullptr;
}

bool integer_key(const Qel::HBHandle<Qel::StructInterface>& keys, checksum32 key, int& out) {
  Qel::Variant value;
  return keys->GetValueByKeyCRC(key, value) && value.Is(Qelvm::VType::Integer) && value.Get(out);
}

// A group of `count` empty slots; null (nothing kept) when the count is negative or the
// slots cannot be had.
Group* new_group(checksum32 name, int count) {
  if (count < 0) return nullptr;
  auto* group = new Group(name);
  if (group == nullptr) return nullptr;
  if (!group->SetCount(count)) {
    delete group;
    return nullptr;
  }
  return group;
}

// One slot per entry, in order; an entry that is no identifier or names no object leaves
// its slot empty.
Group* group_of_names(checksum32 name, const Qel::HBHandle<Qel::ArrayInterface>& names) {
  Group* group = new_group(name, names->Entries());
  if (group == nullptr) return nullptr;
  for (int index = 0; index < group->GetCount(); ++index) {
    Qel::Variant entry;
    Qel::HBHandle<Qel::IdentInterface> ident;
    if (!names->GetValueByIndex(index, entry) || !entry.Get(ident) || !ident) continue;
    group->SetObject(index, g_Manager->GetObjectByName(ident->CRC()));
  }
  return group;
}

void move_group(const Zone& zone, checksum32 group, const Qel::HBHandle<Qel::StructInterface>& keys) {
  checksum32 node_name = 0;
  if (!Description::GetIdentCRC(keys, kMoveToNodeKey, node_name)) return;
  const Object* node = g_Manager->GetObjectByName(node_name);
  if (node != nullptr) zone.MoveGroup(group, node->GetWorldPos());
}

// The two groups that the keys name, for the natives that combine groups.
template <class Combine>
void combine_groups(Qel::Params* params, checksum32 second_key, Combine combine) {
  Qel::HBHandle<Qel::StructInterface> keys;
  Zone* zone = nullptr;
  checksum32 main_group = 0;
  checksum32 other_group = 0;
  if (!group_arguments(params, keys, zone) || !Description::GetIdentCRC(keys, kMainGroupKey, main_group) ||
      !Description::GetIdentCRC(keys, second_key, other_group)) {
    return;
  }
  combine(*zone, main_group, other_group);
}

// The group (argument 0) of the current zone and the object whose id is argument 1, from
// any zone.
template <class Change>
void change_membership(Qel::Params* params, Change change) {
  const ScriptArgs args(params);
  checksum32 name = 0;
  int id = 0;
  Zone* zone = current_zone();
  if (!args.Ident(0, name) || !args.Integer(1, id) || zone == nullptr) return;
  Group* group = zone->GetGroup(name);
  ObjectHandle handle{static_cast<uint32_t>(id), 0};
  const Object* object = handle.IsEmpty() ? nullptr : g_Manager->GetObject(handle);
  if (group != nullptr && object != nullptr) change(*group, object);
}

}  // namespace

namespace ObjectNatives {

void s_group_create(Thread, Qel::Params* params, Qel::Variant&) {
  Qel::HBHandle<Qel::StructInterface> keys;
  Zone* zone = nullptr;
  checksum32 name = 0;
  if (!group_arguments(params, keys, zone) || !Description::GetIdentCRC(keys, kNameKey, name)) return;
  Group* group = nullptr;
  Qel::HBHandle<Qel::ArrayInterface> names;
  int count = 0;
  if (Description::Get(keys, kObjectsKey, names) && names) {
    group = group_of_names(name, names);
  } else if (integer_key(keys, kNumSlotsKey, count)) {
    group = new_group(name, count);
  }
  if (group != nullptr) zone->AddGroup(group);
}

void s_group_remove(Thread, Qel::Params* params, Qel::Variant&) {
  Qel::HBHandle<Qel::StructInterface> keys;
  Zone* zone = nullptr;
  checksum32 group = 0;
  if (group_arguments(params, keys, zone) && Description::GetIdentCRC(keys, kGroupKey, group)) {
    zone->RemoveGroup(group);
  }
}

void s_group_process(Thread, Qel::Params* params, Qel::Variant&) {
  Qel::HBHandle<Qel::StructInterface> keys;
  Zone* zone = nullptr;
  checksum32 group = 0;
  checksum32 func = 0;
  if (!group_arguments(params, keys, zone) || !Description::GetIdentCRC(keys, kGroupKey, group) ||
      !Description::GetIdentCRC(keys, kFuncKey, func)) {
    return;
  }
  switch (func) {
    case kMove:
      move_group(*zone, group, keys);
      break;
    case kHide:
      zone->HideGroup(group);
      break;
    case kUnhide:
      zone->UnhideGroup(group);
      break;
    case kDestroy:
      zone->DestroyGroup(group);
      break;
    default:
      break;
  }
}

void s_add_group_to_group(Thread, Qel::Params* params, Qel::Variant&) {
  combine_groups(params, kGroupToAddKey,
                 [](const Zone& zone, checksum32 target, checksum32 source) { zone.AddGroupToGroup(target, source); });
}

void s_remove_group_from_group(Thread, Qel::Params* params, Qel::Variant&) {
  combine_groups(params, kGroupToRemoveKey, [](const Zone& zone, checksum32 target, checksum32 source) {
    zone.RemoveGroupFromGroup(target, source);
  });
}

void s_add_to_group(Thread, Qel::Params* params, Qel::Variant&) {
  change_membership(params, [](Group& group, const Object* object) { group.AddObject(object); });
}

void s_remove_from_group(Thread, Qel::Params* params, Qel::Variant&) {
  change_membership(params, [](Group& group, const Object* object) { group.RemoveObject(object); });
}

}  // namespace ObjectNatives

}  // namespace Obj

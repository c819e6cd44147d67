// The table of the module "partition" and its natives for the partition zones: making,
// choosing, partitioning and deleting them, and filing objects in the current one.

#include "obj/partition_module.h"

#include "obj/partition.h"
#include "obj/script_args.h"
#include "script/host/script_manager.h"

namespace Obj {

namespace {

using PartitionNatives::Thread;

constexpr int kDefaultHalfSize = 5;

bool has_system() { return g_PartitionSystem != nullptr; }

// The zone name of argument 0, with the system to act on.
bool zone_name(Qel::Params* params, checksum32& name) { return ScriptArgs(params).Ident(0, name) && has_system(); }

// With at most two arguments the zone is laid with no minimum size and its cells' heights
// collapsed; with more, the minimum size comes from the next three and nothing collapses.
void s_partition_objects(Thread, Qel::Params* params, Qel::Variant&) {
  if (!has_system()) return;
  const ScriptArgs args(params);
  int a = kDefaultHalfSize;
  int b = kDefaultHalfSize;
  args.Integer(0, a);
  args.Integer(1, b);
  if (args.Count() <= 2) {
    g_PartitionSystem->PartitionObjects(a, b, nullptr);
    g_PartitionSystem->CollapsePartitionBounds();
    return;
  }
  Math::Vector minimum(0.0f, 0.0f, 0.0f, 1.0f);
  args.Number(2, minimum.x);
  args.Number(3, minimum.y);
  args.Number(4, minimum.z);
  g_PartitionSystem->PartitionObjects(a, b, &minimum);
}

void s_add_object(Thread, Qel::Params* params, Qel::Variant&) {
  if (Object* object = ScriptArgs(params).GetObject(0); object != nullptr && has_system()) {
    g_PartitionSystem->AddObject(object);
  }
}

// The zone is left out of whole-system queries when the second argument is true.
void s_create_new_zone(Thread, Qel::Params* params, Qel::Variant&) {
  checksum32 name = 0;
  if (!zone_name(params, name)) return;
  bool left_out = false;
  ScriptArgs(params).Boolean(1, left_out);
  g_PartitionSystem->CreateNewZone(name, left_out ? PartitionZone::kLeftOutOfQueries : 0);
}

void s_destroy_zone(Thread, Qel::Params* params, Qel::Variant&) {
  checksum32 name = 0;
  if (zone_name(params, name)) g_PartitionSystem->DestroyZone(name);
}

void s_destroy_all_zones(Thread, Qel::Params*, Qel::Variant&) {
  if (has_system()) g_PartitionSystem->DestroyAllZones();
}

void s_set_zone_context(Thread, Qel::Params* params, Qel::Variant&) {
  checksum32 name = 0;
  if (zone_name(params, name)) g_PartitionSystem->SetZoneContext(name);
}

void s_push_zone_context(Thread, Qel::Params* params, Qel::Variant&) {
  checksum32 name = 0;
  if (zone_name(params, name)) g_PartitionSystem->PushZoneContext(name);
}

// A user pointer that names no live object pushes nothing and answers false; any other
// argument leaves the result unset.
void s_push_object_zone_context(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  Qel::UserPointer pointer;
  if (!args.UserPointer(0, pointer) || !has_system()) return;
  result = g_PartitionSystem->PushObjectZoneContext(args.GetObject(0));
}

void s_pop_zone_context(Thread, Qel::Params*, Qel::Variant&) {
  if (has_system()) g_PartitionSystem->PopZoneContext();
}

void s_zone_exists(Thread, Qel::Params* params, Qel::Variant& result) {
  result = false;
  checksum32 name = 0;
  if (zone_name(params, name)) result = g_PartitionSystem->ZoneExists(name);
}

// Nil when there is no current zone, or no identifier for its name.
void s_get_current_zone_name(Thread, Qel::Params*, Qel::Variant& result) {
  if (!has_system() || Script::g_Manager == nullptr) return;
  const PartitionZone* zone = g_PartitionSystem->GetCurrentZone();
  if (zone == nullptr) return;
  if (Qel::HBHandle<Qel::IdentInterface> ident = Script::g_Manager->FindIdentByCrc(zone->GetName())) result = ident;
}

}  // namespace

const Qel::NativeFunctionInfo s_partition_function_table[] = {
    {"PartitionObjects", &s_partition_objects, 0},
    {"AddObject", &s_add_object, 0},
    {"CreateNewZone", &s_create_new_zone, 0},
    {"DestroyZone", &s_destroy_zone, 0},
    {"DestroyAllZones", &s_destroy_all_zones, 0},
    {"SetZoneContext", &s_set_zone_context, 0},
    {"PushZoneContext", &s_push_zone_context, 0},
    {"PushObjectZoneContext", &s_push_object_zone_context, 0},
    {"PopZoneContext", &s_pop_zone_context, 0},
    {"ZoneExists", &s_zone_exists, 0},
    {"GatherElementsInRegion", &PartitionNatives::s_gather_elements_in_region, 0},
    {"GatherObjectsInRegion", &PartitionNatives::s_gather_objects_in_region, 0},
    {"GetCurrentZoneName", &s_get_current_zone_name, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller partition_installer("partition", s_partition_function_table, "partition");

}  // namespace Obj

// The "object" natives for the object manager's zones and its zone context: where new
// objects go and where names are looked up first.

#include "obj/manager.h"
#include "obj/object_natives.h"
#include "obj/script_args.h"
#include "obj/zone.h"

namespace Obj {

namespace {

// The zone name of argument 0, with the manager to act on.
bool zone_name(Qel::Params* params, checksum32& name) {
  return ScriptArgs(params).Ident(0, name) && g_Manager != nullptr;
}

}  // namespace

namespace ObjectNatives {

void s_create_new_zone(Thread, Qel::Params* params, Qel::Variant&) {
  checksum32 name = 0;
  if (!zone_name(params, name)) return;
  const ScriptArgs args(params);
  bool keep = false;
  if (args.Count() > 1) args.Boolean(1, keep);
  g_Manager->CreateNewZone(name, keep ? Zone::kPersistent : 0);
}

void s_destroy_zone(Thread, Qel::Params* params, Qel::Variant&) {
  checksum32 name = 0;
  if (zone_name(params, name)) g_Manager->DestroyZone(name);
}

void s_set_zone_context(Thread, Qel::Params* params, Qel::Variant&) {
  checksum32 name = 0;
  if (zone_name(params, name)) g_Manager->SetZoneContext(name);
}

// A push beyond the stack's depth, and a pop with nothing pushed, change nothing.
void s_push_zone_context(Thread, Qel::Params* params, Qel::Variant&) {
  checksum32 name = 0;
  if (zone_name(params, name)) g_Manager->PushZoneContext(name);
}

void s_pop_zone_context(Thread, Qel::Params*, Qel::Variant&) {
  if (g_Manager != nullptr) g_Manager->PopZoneContext();
}

void s_zone_exists(Thread, Qel::Params* params, Qel::Variant& result) {
  result = false;
  checksum32 name = 0;
  if (zone_name(params, name)) result = g_Manager->ZoneExists(name);
}

}  // namespace ObjectNatives

}  // namespace Obj

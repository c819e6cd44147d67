/*
 * Holds the one partition system: Setup creates it (which builds the entry pool, the kept "global"
 * zone and the "partition" script module) and reads the epsilon, and Shutdown deletes it. Zones
 * sit in a linked list and are found by name with a linear walk. The current zone takes added
 * objects and partition calls, and a fixed stack of zone names lets callers push and pop contexts.
 * Because the stack holds names, not pointers, deleting a zone only needs the current zone looked
 * up again by name.
 */
#include "obj/partition.h"

#include "obj/object.h"
#include "obj/partition_module.h"
#include "script/host/script_manager.h"

namespace Obj {

float s_PartitionEpsilon = PartitionSystem::kDefaultEpsilon;
PartitionSystem* g_PartitionSystem = nullptr;

namespace {

constexpr const char* kOptionsModule = "options";
constexpr const char* kEpsilonName = "partition_epsilon";
constexpr const char* kEntryPoolName = "Part_Elements";
constexpr uint8_t kGlobalZoneFlags = PartitionZone::kKept;

Qel::Handle<Qel::ModuleInterface> load_module(const char* name) {
  if (Script::g_Manager == nullptr || Script::g_Manager->GetMachine() == nullptr) return {};
  return Script::g_Manager->LoadModule(name, Qel::Handle<Qel::ThreadInterface>());
}

}  // namespace

void PartitionSystem::Setup() {
  // A second Setup keeps the existing system but still reads the epsilon again.
  if (g_PartitionSystem == nullptr) g_PartitionSystem = new PartitionSystem;
  read_epsilon();
}

void PartitionSystem::Shutdown() {
  delete g_PartitionSystem;
  g_PartitionSystem = nullptr;
}

void PartitionSystem::read_epsilon() {
  // Reset first, so a missing options module or entry gives the default, not a value from an
  // earlier read.
  s_PartitionEpsilon = kDefaultEpsilon;
  const Qel::Handle<Qel::ModuleInterface> options = load_module(kOptionsModule);
  float epsilon = 0.0f;
  if (options && options->Get(kEpsilonName, epsilon)) s_PartitionEpsilon = epsilon;
}

// The entry pool lies beside the element pools; the module "partition" gets its natives
// from its installer and once more from the table bound here.
PartitionSystem::PartitionSystem() {
  if (Mem::g_Manager != nullptr) {
    // The pool is made before the global zone, so it exists before any partition files entries;
    // without a memory manager no pool is made.
    Mem::g_Manager->CreatePool(Mem::g_Manager->GetRegion(Mem::region_main), PartitionElementLists::kEntryPool,
                               PartitionElementLists::kEntrySize, PartitionElementLists::kEntryPoolCount, false,
                               kEntryPoolName, false);
  }
  // The global zone exists from construction, so current_zone_ starts non-null and DestroyAllZones
  // can find "global" again.
  current_zone_ = CreateNewZone(kGlobalZone, kGlobalZoneFlags);
  load_partition_module();
}

void PartitionSystem::load_partition_module() {
  if (Script::g_Manager == nullptr || Script::g_Manager->GetMachine() == nullptr) return;
  // Registered before loading so the load can find the installer by its name; natives are bound
  // only when the load gives a module.
  Script::g_Manager->GetMachine()->RegisterModule(&partition_installer);
  module_ = load_module(partition_installer.name);
  if (module_) module_->BindNativeFunctions(s_partition_function_table);
}

// Every entry goes back to the pool before the pool goes.
PartitionSystem::~PartitionSystem() {
  global_lists_.Clear();
  current_zone_ = nullptr;
  while (!zones_.IsEmpty()) delete zones_.GetFirst();
  if (Mem::g_Manager != nullptr) Mem::g_Manager->DestroyAllocator(PartitionElementLists::kEntryPool);
  module_ = Qel::Handle<Qel::ModuleInterface>();
  if (Script::g_Manager != nullptr && Script::g_Manager->GetMachine() != nullptr) {
    Script::g_Manager->GetMachine()->UnregisterModule(&partition_installer);
  }
}

PartitionZone* PartitionSystem::GetZone(checksum32 name) const {
  // With duplicate names, which CreateNewZone allows, the zone appended earliest wins.
  for (PartitionZone* zone : zones_) {
    if (zone->GetName() == name) return zone;
  }
  return nullptr;
}

PartitionZone* PartitionSystem::CreateNewZone(checksum32 name, uint8_t flags) {
  auto* zone = new PartitionZone(*this, name, flags);
  if (zone != nullptr) zones_.Append(&zone->GetLink());
  return zone;
}

void PartitionSystem::DestroyAllZones() {
  // After the zones, the stack drops to depth 0 with slot 0 naming "global", and "global" becomes
  // current again, or null if it is gone.
  for (PartitionZone* zone : zones_) zone->destroy();
  global_lists_.Clear();
  stack_depth_ = 0;
  zone_stack_[0] = kGlobalZone;
  current_zone_ = GetZone(kGlobalZone);
}

void PartitionSystem::DestroyZone(checksum32 name) {
  PartitionZone* zone = GetZone(name);
  if (zone == nullptr) return;
  // The name and whether a zone was current are taken before the delete, since current_zone_ may
  // point at the zone being deleted. Deleting another zone finds the same current zone again;
  // deleting the current one leaves none, unless a second zone has its name.
  const checksum32 current = current_zone_ != nullptr ? current_zone_->GetName() : 0;
  const bool had_current = current_zone_ != nullptr;
  delete zone;
  if (had_current) current_zone_ = GetZone(current);
}

void PartitionSystem::ForgetZone(const PartitionZone* zone) {
  if (current_zone_ == zone) current_zone_ = nullptr;
}

void PartitionSystem::SetZoneContext(checksum32 name) {
  // Nothing is saved, unlike a push: earlier pushes are discarded and cannot be popped back.
  current_zone_ = GetZone(name);
  stack_depth_ = 0;
  zone_stack_[0] = 0;
}

bool PartitionSystem::PushZoneContext(checksum32 name) {
  if (stack_depth_ >= kZoneStackSize) return false;
  // Example: with "menu" current, pushing "level" stores the name of "menu" at slot 0, sets depth
  // 1 and makes "level" current (null if absent); the next pop looks "menu" up again.
  zone_stack_[stack_depth_++] = current_zone_ != nullptr ? current_zone_->GetName() : 0;
  current_zone_ = GetZone(name);
  return true;
}

bool PartitionSystem::PushObjectZoneContext(const Object* object) {
  // An object never filed (zone name 0) pushes nothing.
  if (object == nullptr || object->GetPartitionZoneName() == 0) return false;
  return PushZoneContext(object->GetPartitionZoneName());
}

bool PartitionSystem::PopZoneContext() {
  if (stack_depth_ <= 0) return false;
  --stack_depth_;
  // A popped 0, pushed while no zone was current, or the name of a zone since deleted leaves no
  // current zone.
  current_zone_ = GetZone(zone_stack_[stack_depth_]);
  return true;
}

void PartitionSystem::AddObject(Object* object) {
  if (object != nullptr && current_zone_ != nullptr) current_zone_->add_object(object);
}

void PartitionSystem::PartitionObjects(int a, int b, const Math::Vector* minimum_size) {
  if (current_zone_ != nullptr) current_zone_->partition_all_objects(a, b, minimum_size);
}

void PartitionSystem::CollapsePartitionBounds() {
  if (current_zone_ != nullptr) current_zone_->collapse_partition_bounds();
}

// The partition element argument is ignored; each element is filed through the partition element
// it holds itself.
void PartitionSystem::AddGlobalElements(const BasePartitionElement*, PartitionableElement* const* elements) {
  global_lists_.Add(elements);
}

void PartitionSystem::RemoveGlobalPartitionableElement(const PartitionableElement* element) {
  global_lists_.RemovePartitionableElement(element);
}

void PartitionSystem::RemoveGlobalPartitionElement(const BasePartitionElement* partition_element) {
  global_lists_.RemovePartitionElement(partition_element);
}

}  // namespace Obj

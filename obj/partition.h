#pragma once
// The partition system: the partition zones in which game objects are filed in space, the
// zone that objects are added to now (with a stack of the zones current before it), and
// the lists of the elements whose partition element is global, which every query finds.
// One system exists from engine set-up to shut-down.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/process_list.h"
#include "obj/partition_element_list.h"
#include "obj/partition_zone.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_module_interface.h"

namespace Obj {

class BasePartitionElement;
class Object;
class PartitionableElement;

// Shrinks every partition box by this much on each side; "partition_epsilon" of the script
// module "options" when it has one.
extern float s_PartitionEpsilon;

class PartitionSystem : public Mem::Allocated {
 public:
  static constexpr int kZoneStackSize = 32;
  static constexpr float kDefaultEpsilon = 0.0254f;
  // checksum32 of "global" and "menu".
  static constexpr checksum32 kGlobalZone = 0x17FA747C;
  static constexpr checksum32 kMenuZone = 0x82FAC56C;

  // Creates g_PartitionSystem unless it exists, then reads the epsilon.
  static void Setup();
  // Deletes the system: the global lists, every zone and the entry pool.
  static void Shutdown();

  bool ZoneExists(checksum32 name) const { return GetZone(name) != nullptr; }
  // The first zone of the name.
  PartitionZone* GetZone(checksum32 name) const;
  // Appended; a zone of the name is not looked for.
  PartitionZone* CreateNewZone(checksum32 name, uint8_t flags);
  // Kept zones are reset, the others deleted; the global lists go and "global" is current.
  void DestroyAllZones();
  // Deletes the first zone of the name, kept or not. The stack holds names, so it stays
  // sound; the current zone is looked up again by its name.
  void DestroyZone(checksum32 name);

  // The named zone becomes current (none when there is no such zone) and the stack empties.
  void SetZoneContext(checksum32 name);
  // Pushes the current zone's name (0 for none), then makes the named zone current. False,
  // with nothing changed, when the stack is full.
  bool PushZoneContext(checksum32 name);
  // The same for the zone the object was last filed in; false for none.
  bool PushObjectZoneContext(const Object* object);
  // False, with nothing changed, when nothing is pushed.
  bool PopZoneContext();
  PartitionZone* GetCurrentZone() const { return current_zone_; }
  int GetZoneStackDepth() const { return stack_depth_; }

  // These act on the current zone, and do nothing without one.
  void AddObject(Object* object);
  void PartitionObjects(int a, int b, const Math::Vector* minimum_size);
  void CollapsePartitionBounds();

  void AddGlobalElements(const BasePartitionElement* partition_element, PartitionableElement* const* elements);
  void RemoveGlobalPartitionableElement(const PartitionableElement* element);
  void RemoveGlobalPartitionElement(const BasePartitionElement* partition_element);
  const PartitionElementLists& GetGlobalLists() const { return global_lists_; }

  // Region queries over every zone whose flag bit 0 is clear and whose bounds meet the
  // region, in list order, then over the global lists (whose elements have no box to test
  // for the element queries). Each advances s_process_id, so a partition element filed in
  // several partitions, or an object with several partition elements, is reported once.
  // They allocate nothing, and must not be started again from one of their callbacks.
  //
  // Objects owning an element of one of the null-terminated classes (any class for null).
  // Visible only tests the partitions and the elements' spheres against the current camera
  // (not for the global lists). A full output ends the query.
  void GatherObjectsInRegion(const Gfx::Bbox* region, Tsk::ProcessList<Object>* output, const checksum32* classes,
                             bool visible_only);
  // The elements of the class.
  void GatherElementsInRegion(const Gfx::Bbox* region, Tsk::ProcessList<Element>* output,
                              uint32_t partition_class);
  // The same, each passed to the callback; Stop from it ends the query.
  void ProcessElementsInRegion(const Gfx::Bbox* region, ElementProcessFunc callback, void* data,
                               uint32_t partition_class);
  // Every object of every zone (those with flag bit 0 only when all zones is set), zone by
  // zone; the callback may take the object it is given out of its zone.
  void ProcessAllObjects(ObjectProcessFunc callback, void* data, bool all_zones);

  const Link::List<PartitionZone>& GetZones() const { return zones_; }
  const Qel::Handle<Qel::ModuleInterface>& GetModule() const { return module_; }

  // A zone that goes stops being current.
  void ForgetZone(const PartitionZone* zone);

 private:
  PartitionSystem();
  ~PartitionSystem();

  static void read_epsilon();
  void load_partition_module();

  Link::List<PartitionZone> zones_;
  checksum32 zone_stack_[kZoneStackSize] = {};
  int stack_depth_ = 0;
  PartitionZone* current_zone_ = nullptr;
  PartitionElementLists global_lists_;
  Qel::Handle<Qel::ModuleInterface> module_;
};

extern PartitionSystem* g_PartitionSystem;

}  // namespace Obj

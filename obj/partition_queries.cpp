// The region queries of the partition system and of its zones.

#include "gfx/gfx3d.h"
#include "obj/base_partition_element.h"
#include "obj/object.h"
#include "obj/partition.h"
#include "obj/partitionable_element.h"
#include "obj/partition_zone.h"

namespace Obj {

// Stamp of the current query. Each PartitionSystem query bumps it once, and a partition element or
// object already carrying it is skipped, so one filed in several cells, zones or the global lists
// is reported once. The zone-level gathers do not bump it and rely on their caller to.
uint32_t s_process_id = 0;

namespace {

using Tsk::ProcessFuncResult;

// A null class list accepts every type. Otherwise the list ends at a zero entry, so {A, B, 0}
// accepts A and B only, and a list holding just {0} accepts nothing.
bool accepts_class(const checksum32* classes, checksum32 type) {
  if (classes == nullptr) return true;
  for (; *classes != 0; ++classes) {
    if (*classes == type) return true;
  }
  return false;
}

// Without a 3D manager there is no camera to leave anything out.
bool box_visible(const Gfx::Bbox& box) {
  return Gfx::g_Manager3D == nullptr || Gfx::g_Manager3D->IsVisibleFromCurrentCamera(box);
}

// Tests the sphere bounding the box rather than the box itself, with the same rule when there is
// no 3D manager.
bool sphere_visible(const Gfx::Bbox& box) {
  Gfx::Sphere sphere;
  sphere.BoundBox(box);
  return Gfx::g_Manager3D == nullptr || Gfx::g_Manager3D->IsVisibleFromCurrentCamera(sphere);
}

// An element that tracks no box never meets a region.
bool box_meets(const BasePartitionElement& partition_element, const Gfx::Bbox& region) {
  const Gfx::Bbox* box = partition_element.GetTrackedBox();
  return box != nullptr && box->IntersectsBox(region);
}

// A zone flagged kLeftOutOfQueries, or whose bounds miss the region, is skipped whole by the
// system queries.
bool searched_by_region_queries(const PartitionZone& zone, const Gfx::Bbox& region) {
  return (zone.GetFlags() & PartitionZone::kLeftOutOfQueries) == 0 && zone.GetBounds().IntersectsBox(region);
}

// One entry of an object gather: Stop when the output is full.
ProcessFuncResult gather_object_entry(const PartitionEntry& entry, const Gfx::Bbox& region,
                                      Tsk::ProcessList<Object>& output, bool visible_only) {
  BasePartitionElement* partition_element = entry.partition_element;
  Object* object = entry.element != nullptr ? entry.element->GetOwner() : nullptr;
  if (partition_element == nullptr || object == nullptr) return ProcessFuncResult::Continue;
  // The object's stamp makes an object with several partition elements appear once. The element's
  // stamp skips an element already judged in an earlier cell, whether or not it met the region.
  if (object->GetVisitStamp() == s_process_id || partition_element->GetVisitStamp() == s_process_id ||
      partition_element->IsHidden()) {
    return ProcessFuncResult::Continue;
  }
  // Stamped before the tests, so a miss is not tested again in the next cell the element is filed
  // in.
  partition_element->SetVisitStamp(s_process_id);
  if (!box_meets(*partition_element, region)) return ProcessFuncResult::Continue;
  if (visible_only && !sphere_visible(*partition_element->GetTrackedBox())) return ProcessFuncResult::Continue;
  // A failed append stops the walk. The object is stamped only once it is in the output, so a full
  // list leaves it unstamped.
  if (!output.Append(object)) return ProcessFuncResult::Stop;
  object->SetVisitStamp(s_process_id);
  return output.IsFull() ? ProcessFuncResult::Stop : ProcessFuncResult::Continue;
}

// One entry of an element query: report(element) when the partition element is new to the
// query and its box meets the region (a null region takes every box).
template <class Report>
ProcessFuncResult element_entry(const PartitionEntry& entry, const Gfx::Bbox* region, Report report) {
  BasePartitionElement* partition_element = entry.partition_element;
  if (partition_element == nullptr || entry.element == nullptr) return ProcessFuncResult::Continue;
  if (partition_element->GetVisitStamp() == s_process_id || partition_element->IsHidden()) {
    return ProcessFuncResult::Continue;
  }
  // Stamped before the report: the callback may take the element away.
  partition_element->SetVisitStamp(s_process_id);
  // The system passes a null region for its global lists, so every unhidden global element of the
  // class is reported wherever it lies.
  if (region != nullptr && !box_meets(*partition_element, *region)) return ProcessFuncResult::Continue;
  return report(static_cast<Element*>(entry.element));
}

// Calls visit(entry) on the entries of the lists whose class accept(type) takes; Stop from
// visit ends the walk and is returned.
template <class Accept, class Visit>
ProcessFuncResult walk_lists(const PartitionElementLists& lists, Accept accept, Visit visit) {
  for (const PartitionElementList* list = lists.GetFirst(); list != nullptr; list = list->GetNext()) {
    // Each list carries one type, so a rejected type skips all of its entries at once.
    if (!accept(list->GetType())) continue;
    for (const PartitionEntry* entry = list->GetFirstEntry(); entry != nullptr; entry = entry->next) {
      if (visit(*entry) == ProcessFuncResult::Stop) return ProcessFuncResult::Stop;
    }
  }
  return ProcessFuncResult::Continue;
}

// Appends the element; Stop when the output is full.
ProcessFuncResult append_element(Tsk::ProcessList<Element>& output, Element* element) {
  if (!output.Append(element)) return ProcessFuncResult::Stop;
  return output.IsFull() ? ProcessFuncResult::Stop : ProcessFuncResult::Continue;
}

}  // namespace

// Visits only the cells that cell_range finds for the region, row by row with x fastest, at index
// i + j * nx_. accept_partition can skip a cell before its lists are read, and the first Stop ends
// the walk and is returned.
template <class AcceptPartition, class AcceptList, class Visit>
ProcessFuncResult PartitionZone::walk_region(const Gfx::Bbox& region, AcceptPartition accept_partition,
                                             AcceptList accept_list, Visit visit) const {
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  // A zone with no grid, or a region clear of it, visits nothing.
  if (!cell_range(region, i0, i1, j0, j1)) return ProcessFuncResult::Continue;
  for (int j = j0; j < j1; ++j) {
    for (int i = i0; i < i1; ++i) {
      const Partition& partition = partitions_[i + j * nx_];
      if (!accept_partition(partition)) continue;
      if (walk_lists(partition.GetLists(), accept_list, visit) == ProcessFuncResult::Stop) {
        return ProcessFuncResult::Stop;
      }
    }
  }
  return ProcessFuncResult::Continue;
}

void PartitionZone::gather_objects_in_region(const Gfx::Bbox* region, Tsk::ProcessList<Object>* output,
                                             const checksum32* classes, bool visible_only) const {
  if (region == nullptr || output == nullptr) return;
  // With visible_only, a cell whose bounds the camera cannot see is skipped before any of its
  // entries is read.
  walk_region(
      *region, [&](const Partition& partition) { return !visible_only || box_visible(partition.GetBounds()); },
      [&](checksum32 type) { return accepts_class(classes, type); },
      [&](const PartitionEntry& entry) { return gather_object_entry(entry, *region, *output, visible_only); });
}

void PartitionZone::gather_elements_in_region(const Gfx::Bbox* region, Tsk::ProcessList<Element>* output,
                                              uint32_t partition_class) const {
  if (region == nullptr || output == nullptr) return;
  walk_region(
      *region, [](const Partition&) { return true; }, [&](checksum32 type) { return type == partition_class; },
      [&](const PartitionEntry& entry) {
        return element_entry(entry, region, [&](Element* element) { return append_element(*output, element); });
      });
}

ProcessFuncResult PartitionZone::process_elements_in_region(const Gfx::Bbox* region, ElementProcessFunc callback,
                                                            void* data, uint32_t partition_class) const {
  if (region == nullptr || callback == nullptr) return ProcessFuncResult::Continue;
  // The callback's Stop ends the walk and is passed back, so the system can stop visiting further
  // zones.
  return walk_region(
      *region, [](const Partition&) { return true; }, [&](checksum32 type) { return type == partition_class; },
      [&](const PartitionEntry& entry) {
        return element_entry(entry, region, [&](Element* element) { return callback(element, data); });
      });
}

// The range-for holds the next reference before the body runs, so the callback may take
// its object out of the zone.
void PartitionZone::ProcessAllObjects(ObjectProcessFunc callback, void* data) const {
  if (callback == nullptr) return;
  for (Ref::Reference* record : GetReferences()) {
    Ref::ObjRef* target = record != nullptr ? record->GetObjectRef() : nullptr;
    // Only references whose target carries the object type tag reach the callback.
    if (target != nullptr && target->GetTypeTag() == Object::kTypeTag) callback(static_cast<Object*>(target), data);
  }
}

void PartitionSystem::GatherObjectsInRegion(const Gfx::Bbox* region, Tsk::ProcessList<Object>* output,
                                            const checksum32* classes, bool visible_only) {
  if (region == nullptr || output == nullptr) return;
  // One stamp for the whole query spans every zone and the global lists.
  ++s_process_id;
  for (const PartitionZone* zone : zones_) {
    if (searched_by_region_queries(*zone, *region)) {
      zone->gather_objects_in_region(region, output, classes, visible_only);
    }
  }
  // The global lists get the region's box test but never the visibility test.
  walk_lists(
      global_lists_, [&](checksum32 type) { return accepts_class(classes, type); },
      [&](const PartitionEntry& entry) { return gather_object_entry(entry, *region, *output, false); });
}

void PartitionSystem::GatherElementsInRegion(const Gfx::Bbox* region, Tsk::ProcessList<Element>* output,
                                             uint32_t partition_class) {
  if (region == nullptr || output == nullptr) return;
  ++s_process_id;
  for (const PartitionZone* zone : zones_) {
    if (searched_by_region_queries(*zone, *region)) zone->gather_elements_in_region(region, output, partition_class);
  }
  // Unlike in the object gather, the global elements are not tested against the region.
  walk_lists(global_lists_, [&](checksum32 type) { return type == partition_class; }, [&](const PartitionEntry& entry) {
    return element_entry(entry, nullptr, [&](Element* element) { return append_element(*output, element); });
  });
}

void PartitionSystem::ProcessElementsInRegion(const Gfx::Bbox* region, ElementProcessFunc callback, void* data,
                                              uint32_t partition_class) {
  if (region == nullptr || callback == nullptr) return;
  ++s_process_id;
  for (const PartitionZone* zone : zones_) {
    if (!searched_by_region_queries(*zone, *region)) continue;
    // A Stop from one zone ends the query before the remaining zones and the global lists.
    if (zone->process_elements_in_region(region, callback, data, partition_class) == ProcessFuncResult::Stop) return;
  }
  // The result of this walk is dropped, so a Stop here only ends the walk of the global lists.
  walk_lists(global_lists_, [&](checksum32 type) { return type == partition_class; }, [&](const PartitionEntry& entry) {
    return element_entry(entry, nullptr, [&](Element* element) { return callback(element, data); });
  });
}

void PartitionSystem::ProcessAllObjects(ObjectProcessFunc callback, void* data, bool all_zones) {
  if (callback == nullptr) return;
  for (const PartitionZone* zone : zones_) {
    // Zones flagged kLeftOutOfQueries are visited only when all_zones is true.
    if ((zone->GetFlags() & PartitionZone::kLeftOutOfQueries) != 0 && !all_zones) continue;
    zone->ProcessAllObjects(callback, data);
  }
}

}  // namespace Obj

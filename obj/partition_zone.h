#pragma once
// A partition zone: a set of objects (the zone references each, so moving, hiding and
// destroying their elements reach it as reference messages) whose ground-plane extent,
// once partitioned, is cut into a grid of at most 1,024 equal cells spanning the zone's
// height. Every partitionable element is filed, through its partition element, in each
// cell its partition element's box may touch, and refiled when that box leaves the region
// within which the filing stays valid (its partition box).
//
// Cell (i, j) is i along x and j along z; lookups are half-open, so a box ending exactly on
// a cell boundary does not reach the next cell.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/process_list.h"
#include "core/ref.h"
#include "gfx/shapes.h"
#include "obj/partition_cell.h"

namespace Obj {

class BasePartitionElement;
class Element;
class Object;
class PartitionSystem;
class PartitionableElement;
struct PartitionEntry;

// Applied to each partition of a walk; Stop ends the walk.
using PartitionCallback = Tsk::ProcessFuncResult (*)(Partition& partition, void* data);
// Applied to each element an element query finds; Stop ends the whole query.
using ElementProcessFunc = Tsk::ProcessFuncResult (*)(Element* element, void* data);
// Applied to each object of a walk over the zones; the answer is not looked at.
using ObjectProcessFunc = Tsk::ProcessFuncResult (*)(Object* object, void* data);

// The stamp of the region query under way: advanced by one as each whole-system query
// starts. Partition elements and objects carry the stamp of the last query that looked at
// them, so that each is reported at most once per query.
extern uint32_t s_process_id;

// The data of s_add_elements.
struct PartitionAddition {
  const BasePartitionElement* partition_element;
  PartitionableElement* const* elements;
};

Tsk::ProcessFuncResult s_add_elements(Partition& partition, void* data);
Tsk::ProcessFuncResult s_remove_partition_element(Partition& partition, void* data);
Tsk::ProcessFuncResult s_remove_partitionable_element(Partition& partition, void* data);

class PartitionZone : public Ref::Maker, public Mem::Allocated {
 public:
  static constexpr uint8_t kLeftOutOfQueries = 0x01;
  static constexpr uint8_t kKept = 0x02;
  static constexpr int kMaxPartitions = 1024;
  // Room for the partitionable elements of one partition element, the null included.
  static constexpr int kMaxElements = 32;
  static constexpr float kMinHeight = 681.6f;

  PartitionZone(PartitionSystem& system, checksum32 name, uint8_t flags);
  // Resets, drops every object and leaves the system's list.
  ~PartitionZone() override;

  // A kept zone is only reset; any other is deleted.
  void destroy();
  // Takes every element out and deletes the grid; the objects stay.
  void reset();
  // Takes the object from the zone that held it and files it here (at once when the zone
  // is partitioned), its child objects too.
  void add_object(Object* object);
  static Tsk::ProcessFuncResult s_add_child_object(Object* child, void* data);
  // Lays the grid with half cell sizes a and b (coarsened until it has at most 1,024
  // cells) and files every object. Half sizes below 1 leave the zone as it is.
  void partition_all_objects(int a, int b, const Math::Vector* minimum_size);
  // The bounds of the objects' partition element boxes, snapped to the cells (2a, 2b) and
  // at least kMinHeight tall; unpartitioned when there are none.
  void compute_extents(int a, int b);
  void collapse_partition_bounds();

  void partition_elements(BasePartitionElement* partition_element, PartitionableElement* const* elements);
  void repartition_elements(BasePartitionElement* partition_element, PartitionableElement* const* elements,
                            const Gfx::Bbox& old_box);
  // Gives the partition element its partition box (message 24), or the zone's bounds when
  // the box lies outside them (message 25).
  void calculate_new_element_partition_box(BasePartitionElement* partition_element, const Gfx::Bbox& box);
  // The largest box within which the box, moving, still touches exactly the same cells.
  Gfx::Bbox expand_box_to_playground(const Gfx::Bbox& box) const;

  // The partitions the box touches, rows along z outside, cells along x inside.
  int gather_partitions_in_region(const Gfx::Bbox& box, Partition** out, int maximum) const;
  void process_partitions_in_region(const Gfx::Bbox& box, PartitionCallback callback, void* data) const;
  // Calls the callback on every candidate that is not among the references.
  static void process_new_partitions(Partition* const* references, Partition* const* candidates, int reference_count,
                                     int candidate_count, PartitionCallback callback, void* data);

  // The region queries within this zone, under the stamp s_process_id of the query under
  // way (see PartitionSystem). Nothing is found in a zone without partitions.
  // Objects owning an element of a list of the null-terminated classes (any class for
  // null); when visible only, the partition's box and the sphere around the element's box
  // must be visible from the current camera. A full output ends the walk.
  void gather_objects_in_region(const Gfx::Bbox* region, Tsk::ProcessList<Object>* output,
                                const checksum32* classes, bool visible_only) const;
  // The elements of the class whose partition element's box meets the region. A full
  // output ends the walk.
  void gather_elements_in_region(const Gfx::Bbox* region, Tsk::ProcessList<Element>* output,
                                 uint32_t partition_class) const;
  // Stop when the callback answered Stop, which ends the whole query.
  Tsk::ProcessFuncResult process_elements_in_region(const Gfx::Bbox* region, ElementProcessFunc callback,
                                                    void* data, uint32_t partition_class) const;
  // Every object of the zone in the order they joined; the callback may take the object it
  // is given out of the zone.
  void ProcessAllObjects(ObjectProcessFunc callback, void* data) const;

  int HandleRefMessage(Ref::ObjRef* sender, int message, void* data) override;

  checksum32 GetName() const { return name_; }
  uint8_t GetFlags() const { return flags_; }
  bool IsPartitioned() const { return partitioned_; }
  bool HasPartitions() const { return partitions_ != nullptr; }
  const Gfx::Bbox& GetBounds() const { return bounds_; }
  const Math::Vector& GetZoneSize() const { return zone_size_; }
  const Math::Vector& GetCellSize() const { return cell_size_; }
  const Math::Vector& GetInverseCellSize() const { return inverse_cell_size_; }
  int GetNumX() const { return nx_; }
  int GetNumZ() const { return nz_; }
  // Cell (i, j); null outside the grid.
  Partition* GetPartition(int i, int j) const;
  Link::Node<PartitionZone>& GetLink() { return link_; }

 private:
  // Calls visit(object) on every object of the zone, in the order they joined.
  template <class Visit>
  void for_each_object(Visit visit) const;
  // Calls visit(partition element) on every partition element of the object.
  template <class Visit>
  static void for_each_partition_element(const Object& object, Visit visit);

  // Calls visit(entry) on each entry of the lists that accept_list(type) takes, in each
  // partition of the region that accept_partition(partition) takes; Stop from visit ends
  // the walk and is returned.
  template <class AcceptPartition, class AcceptList, class Visit>
  Tsk::ProcessFuncResult walk_region(const Gfx::Bbox& region, AcceptPartition accept_partition,
                                     AcceptList accept_list, Visit visit) const;

  void file_object(const Object& object);
  // Takes the object's partition elements out of the cells and the global lists.
  void unfile_object(const Object& object);
  // The half-open cell ranges [i0, i1) and [j0, j1) of the box; false when empty.
  bool cell_range(const Gfx::Bbox& box, int& i0, int& i1, int& j0, int& j1) const;
  void apply_minimum_size(const Math::Vector& minimum_size);
  void lay_grid(int nx, int nz, int a, int b);
  void delete_partitions();

  Link::Node<PartitionZone> link_{this};
  PartitionSystem& system_;
  Math::Vector zone_size_{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector cell_size_{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector inverse_cell_size_{0.0f, 0.0f, 0.0f, 1.0f};
  Gfx::Bbox bounds_;
  Partition* partitions_ = nullptr;
  int nx_ = 0;
  int nz_ = 0;
  bool partitioned_ = false;
  uint8_t flags_;
  checksum32 name_;
};

}  // namespace Obj

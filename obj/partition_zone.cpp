/*
 * Keeps references to a set of objects and, once partitioned, lays a grid of Partition cells over
 * the x and z extent of their tracked boxes, each cell spanning the zone's whole height, and files
 * each object's partitionable elements in the cells its partition elements cover.
 * partition_all_objects snaps the bounds to whole cells, coarsens the cells until their count fits
 * kMaxPartitions, lays the grid and files every object; reset unfiles the objects and deletes the
 * grid but keeps the references. Global partition elements go to the system's lists rather than
 * cells. HandleRefMessage keeps the cells current as objects refile, file, lose elements or move
 * to another zone.
 */
#include "obj/partition_zone.h"

#include <algorithm>
#include <cmath>

#include "core/convert.h"
#include "obj/base_partition_element.h"
#include "obj/game_message.h"
#include "obj/object.h"
#include "obj/partition.h"
#include "obj/partitionable_element.h"

namespace Obj {

namespace {

// Sizes below this count as zero: such an axis gets an inverse of zero, and a minimum size below
// it is ignored.
constexpr float kTinyCellSize = 0.000001f;

bool is_empty(const Gfx::Bbox& box) {
  return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

int64_t floor_index(float offset) { return Convert::Saturate<int64_t>(std::floor(static_cast<double>(offset))); }
int64_t ceil_index(float offset) { return Convert::Saturate<int64_t>(std::ceil(static_cast<double>(offset))); }

// Clamps into [0, count - 1], so count must be at least 1.
int clamp_index(int64_t index, int count) { return static_cast<int>(std::clamp<int64_t>(index, 0, count - 1)); }

// Whole cells of 2 x half along an extent, in 64 bits so no extent overflows them.
int64_t cells_along(float extent, int half) {
  // An extent of 30 with half 5 gives 30 / 10 = 3 cells; a remainder shorter than one cell is
  // dropped.
  return Convert::Saturate<int64_t>(static_cast<double>(extent) / (2.0 * half));
}

// Zero when either count is not positive, and INT64_MAX on overflow. An oversized product
// therefore still exceeds kMaxPartitions and forces coarser cells.
int64_t saturating_product(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return 0;
  return a > INT64_MAX / b ? INT64_MAX : a * b;
}

float inverse_of(float size) { return size < kTinyCellSize ? 0.0f : 1.0f / size; }

// Widens [low, high] equally on both sides to `length` when it is shorter.
void widen_to(float& low, float& high, float length) {
  // For example, [2, 4] widened to 10 gains 4 on each side and becomes [-2, 8]; a range already
  // that long is left alone.
  const float extent = high - low;
  if (extent >= length) return;
  const float extra = (length - extent) * 0.5f;
  low -= extra;
  high += extra;
}

bool is_object(const Ref::ObjRef* sender) { return sender != nullptr && sender->GetTypeTag() == Object::kTypeTag; }

// The message points at this by-value copy of the box, which lives until Notify returns.
void send_box(BasePartitionElement& partition_element, checksum32 id, Gfx::Bbox box) {
  GenericGameMessage message(id, &box);
  partition_element.Notify(message);
}

}  // namespace

Tsk::ProcessFuncResult s_add_elements(Partition& partition, void* data) {
  const auto& addition = *static_cast<const PartitionAddition*>(data);
  partition.AddElements(addition.partition_element, addition.elements);
  return Tsk::ProcessFuncResult::Continue;
}

Tsk::ProcessFuncResult s_remove_partition_element(Partition& partition, void* data) {
  partition.RemovePartitionElement(static_cast<const BasePartitionElement*>(data));
  return Tsk::ProcessFuncResult::Continue;
}

Tsk::ProcessFuncResult s_remove_partitionable_element(Partition& partition, void* data) {
  partition.RemovePartitionableElement(static_cast<const PartitionableElement*>(data));
  return Tsk::ProcessFuncResult::Continue;
}

PartitionZone::PartitionZone(PartitionSystem& system, checksum32 name, uint8_t flags)
    : system_(system), bounds_(Gfx::Bbox::Empty()), flags_(flags), name_(name) {}

PartitionZone::~PartitionZone() {
  // The objects are unfiled while the system still knows the zone, since unfiling takes global
  // elements out of the system's lists.
  reset();
  system_.ForgetZone(this);
}

template <class Visit>
void PartitionZone::for_each_object(Visit visit) const {
  for (Ref::Reference* record : GetReferences()) {
    Ref::ObjRef* target = record != nullptr ? record->GetObjectRef() : nullptr;
    if (is_object(target)) visit(*static_cast<Object*>(target));
  }
}

template <class Visit>
void PartitionZone::for_each_partition_element(const Object& object, Visit visit) {
  for (Element* element : object.GetElementList()) {
    if (element != nullptr && element->GetBaseName() == BasePartitionElement::kBaseName) {
      visit(*static_cast<BasePartitionElement*>(element));
    }
  }
}

void PartitionZone::destroy() {
  // A kKept zone survives with its grid gone and its objects unfiled. Any other zone is deleted,
  // so the caller must not touch it afterwards.
  if ((flags_ & kKept) != 0) {
    reset();
  } else {
    delete this;
  }
}

// Deleting the grid deletes every list and entry in it. The objects' global elements are
// taken out of the system's lists too: a reset zone acts on no message about them.
void PartitionZone::reset() {
  // The object references stay; only the filing and the grid go.
  if (!partitioned_) return;
  for_each_object([&](const Object& object) { unfile_object(object); });
  delete_partitions();
  partitioned_ = false;
}

void PartitionZone::delete_partitions() {
  Mem::DeleteArray(partitions_);
  partitions_ = nullptr;
  nx_ = 0;
  nz_ = 0;
}

void PartitionZone::add_object(Object* object) {
  if (object == nullptr) return;
  // Dependents receive kPartitionZoneDropped first. A zone receiving it unfiles the object and
  // drops its reference before this zone takes it.
  if (!object->GetDependents().IsEmpty()) {
    object->NotifyDependents(static_cast<int>(Message::kPartitionZoneDropped), nullptr);
  }
  // If no reference is made, the object is neither filed nor renamed, and its children are not
  // added.
  if (MakeReference(object) == nullptr) return;
  if (partitioned_) file_object(*object);
  object->SetPartitionZoneName(name_);
  // Child objects join the same zone by recursing through add_object.
  object->ProcessChildObjects(&s_add_child_object, this, false);
}

Tsk::ProcessFuncResult PartitionZone::s_add_child_object(Object* child, void* data) {
  static_cast<PartitionZone*>(data)->add_object(child);
  return Tsk::ProcessFuncResult::Continue;
}

void PartitionZone::file_object(const Object& object) {
  for_each_partition_element(object, [&](BasePartitionElement& partition_element) {
    PartitionableElement* elements[kMaxElements];
    // Each partition element files at most kMaxElements partitionable elements.
    object.GetPartitionableElements(&partition_element, elements, kMaxElements);
    partition_elements(&partition_element, elements);
  });
}

void PartitionZone::unfile_object(const Object& object) {
  for_each_partition_element(object, [&](BasePartitionElement& partition_element) {
    // A partition element may be both global and contained, and each kind of filing is undone
    // separately: contained ones are taken from the cells over their current bounds.
    if (partition_element.IsGlobal()) system_.RemoveGlobalPartitionElement(&partition_element);
    if (partition_element.IsContained()) {
      process_partitions_in_region(partition_element.GetBounds(), &s_remove_partition_element,
                                   &partition_element);
    }
  });
}

void PartitionZone::compute_extents(int a, int b) {
  bounds_ = Gfx::Bbox::Empty();
  for_each_object([&](const Object& object) {
    for_each_partition_element(object, [&](const BasePartitionElement& partition_element) {
      // A box not set yet would make the bounds unbounded.
      const Gfx::Bbox* box = partition_element.GetTrackedBox();
      if (box == nullptr || is_empty(*box)) return;
      bounds_.Enclose(box->min);
      bounds_.Enclose(box->max);
    });
  });
  // No object had a box, so the bounds stay empty and the zone stays unpartitioned.
  if (bounds_.min.x > bounds_.max.x) return;
  const double cell_x = 2.0 * a;
  const double cell_z = 2.0 * b;
  // x and z are snapped outward to whole cells of 2a and 2b. With a = 5 and x from -3 to 27, the
  // bounds become -10 to 30, four cells of 10.
  bounds_.min.x = static_cast<float>(std::floor(bounds_.min.x / cell_x) * cell_x);
  bounds_.max.x = static_cast<float>(std::ceil(bounds_.max.x / cell_x) * cell_x);
  bounds_.min.z = static_cast<float>(std::floor(bounds_.min.z / cell_z) * cell_z);
  bounds_.max.z = static_cast<float>(std::ceil(bounds_.max.z / cell_z) * cell_z);
  widen_to(bounds_.min.y, bounds_.max.y, kMinHeight);
  partitioned_ = true;
}

void PartitionZone::partition_all_objects(int a, int b, const Math::Vector* minimum_size) {
  // Half sizes come from scripts: below 1 they would divide by zero or never coarsen.
  if (a < 1 || b < 1) return;
  // A second partitioning lays the grid anew rather than leaking the first one.
  reset();
  // Each pass tries the current half sizes. A pass that coarsens them clears partitioned_, so the
  // next pass snaps the bounds again to the larger cells.
  for (;;) {
    if (!partitioned_) {
      compute_extents(a, b);
      if (minimum_size != nullptr) apply_minimum_size(*minimum_size);
    }
    // Neither boxes nor a minimum size gave bounds, so no grid is laid and nothing is filed.
    if (bounds_.min.x > bounds_.max.x) return;
    zone_size_ = Math::Vector(bounds_.max.x - bounds_.min.x, bounds_.max.y - bounds_.min.y,
                              bounds_.max.z - bounds_.min.z, 1.0f);
    const int64_t nx = cells_along(zone_size_.x, a);
    const int64_t nz = cells_along(zone_size_.z, b);
    const int64_t cells = saturating_product(nx, nz);
    // No whole cell fits, as when a minimum size of 4 with half 5 leaves an extent of 4. The zone
    // counts as partitioned with no cells, and its elements are told they lie outside.
    if (cells == 0) {
      lay_grid(0, 0, a, b);
      break;
    }
    if (cells <= kMaxPartitions) {
      lay_grid(static_cast<int>(nx), static_cast<int>(nz), a, b);
      break;
    }
    // Coarser cells, by the square root of the excess, and the bounds snapped again.
    const double f = std::sqrt(static_cast<double>(cells) / kMaxPartitions);
    const int coarser_a = Convert::Saturate<int32_t>(std::ceil(a * f));
    const int coarser_b = Convert::Saturate<int32_t>(std::ceil(b * f));
    partitioned_ = false;
    if (coarser_a == a && coarser_b == b) return;  // saturated: no grid can hold the extent
    a = coarser_a;
    b = coarser_b;
  }
  // Objects are filed only after a grid, possibly an empty one, has been laid.
  for_each_object([&](const Object& object) { file_object(object); });
}

// Without boxes the zone starts as the origin; an axis shorter than its minimum size is
// widened equally on both sides.
void PartitionZone::apply_minimum_size(const Math::Vector& minimum_size) {
  if (bounds_.min.x > bounds_.max.x) {
    bounds_.Enclose(Math::Vector(0.0f, 0.0f, 0.0f, 1.0f));
    partitioned_ = true;
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (minimum_size[axis] >= kTinyCellSize) widen_to(bounds_.min[axis], bounds_.max[axis], minimum_size[axis]);
  }
}

void PartitionZone::lay_grid(int nx, int nz, int a, int b) {
  // Cells are 2a by 2b in x and z and as tall as the whole zone; the inverses are set even when no
  // cells are laid.
  cell_size_ = Math::Vector(static_cast<float>(2.0 * a), zone_size_.y, static_cast<float>(2.0 * b), 1.0f);
  inverse_cell_size_ =
      Math::Vector(inverse_of(cell_size_.x), inverse_of(cell_size_.y), inverse_of(cell_size_.z), 1.0f);
  if (nx <= 0 || nz <= 0) return;
  partitions_ = Mem::NewArray<Partition>(static_cast<size_t>(nx) * static_cast<size_t>(nz));
  if (partitions_ == nullptr) return;
  nx_ = nx;
  nz_ = nz;
  for (int j = 0; j < nz; ++j) {
    for (int i = 0; i < nx; ++i) {
      Gfx::Bbox cell;
      cell.min = Math::Vector(bounds_.min.x + static_cast<float>(i) * cell_size_.x, bounds_.min.y,
                              bounds_.min.z + static_cast<float>(j) * cell_size_.z, 1.0f);
      cell.max = Math::Vector(bounds_.min.x + static_cast<float>(i + 1) * cell_size_.x, bounds_.max.y,
                              bounds_.min.z + static_cast<float>(j + 1) * cell_size_.z, 1.0f);
      // Cell (i, j) spans x from min.x + i * 2a to min.x + (i + 1) * 2a. With min.x = -10 and a =
      // 5, cell i = 1 covers 0 to 10.
      partitions_[i + j * nx].SetBounds(cell);
    }
  }
}

void PartitionZone::collapse_partition_bounds() {
  for (int index = 0; index < nx_ * nz_; ++index) partitions_[index].CollapseBounds();
}

Partition* PartitionZone::GetPartition(int i, int j) const {
  if (partitions_ == nullptr || i < 0 || j < 0 || i >= nx_ || j >= nz_) return nullptr;
  return &partitions_[i + j * nx_];
}

// Gives the half-open range [i0, i1) x [j0, j1) of cells a box covers, clamped to the grid. With
// bounds from 0 and cells of 10, x from 12 to 25 gives cells 1 and 2, while x ending exactly at 20
// gives only cell 1. A box wholly outside clamps to an empty range and answers false.
bool PartitionZone::cell_range(const Gfx::Bbox& box, int& i0, int& i1, int& j0, int& j1) const {
  if (partitions_ == nullptr) return false;
  const float low_x = (box.min.x - bounds_.min.x) * inverse_cell_size_.x;
  const float high_x = (box.max.x - bounds_.min.x) * inverse_cell_size_.x;
  const float low_z = (box.min.z - bounds_.min.z) * inverse_cell_size_.z;
  const float high_z = (box.max.z - bounds_.min.z) * inverse_cell_size_.z;
  i0 = static_cast<int>(std::clamp<int64_t>(floor_index(low_x), 0, nx_));
  i1 = static_cast<int>(std::clamp<int64_t>(ceil_index(high_x), 0, nx_));
  j0 = static_cast<int>(std::clamp<int64_t>(floor_index(low_z), 0, nz_));
  j1 = static_cast<int>(std::clamp<int64_t>(ceil_index(high_z), 0, nz_));
  return i0 < i1 && j0 < j1;
}

int PartitionZone::gather_partitions_in_region(const Gfx::Bbox& box, Partition** out, int maximum) const {
  int i0, i1, j0, j1;
  if (out == nullptr || !cell_range(box, i0, i1, j0, j1)) return 0;
  int count = 0;
  for (int j = j0; j < j1; ++j) {
    for (int i = i0; i < i1; ++i) {
      // Filled row by row in the same order as the walks, so two gathers of the same cells compare
      // equal element by element.
      if (count >= maximum) return count;
      out[count++] = &partitions_[i + j * nx_];
    }
  }
  return count;
}

void PartitionZone::process_partitions_in_region(const Gfx::Bbox& box, PartitionCallback callback,
                                                 void* data) const {
  int i0, i1, j0, j1;
  if (box.min.x > box.max.x || !cell_range(box, i0, i1, j0, j1)) return;
  for (int j = j0; j < j1; ++j) {
    for (int i = i0; i < i1; ++i) {
      if (callback(partitions_[i + j * nx_], data) == Tsk::ProcessFuncResult::Stop) return;
    }
  }
}

void PartitionZone::process_new_partitions(Partition* const* references, Partition* const* candidates,
                                           int reference_count, int candidate_count, PartitionCallback callback,
                                           void* data) {
  // Calls back on each candidate absent from references, found by a linear search; a Stop ends the
  // loop.
  for (int c = 0; c < candidate_count; ++c) {
    Partition* const* end = references + reference_count;
    if (std::find(references, end, candidates[c]) != end) continue;
    if (callback(*candidates[c], data) == Tsk::ProcessFuncResult::Stop) return;
  }
}

// Widens a box to every position in which it still touches the same cells. Away from the grid's
// edges, with cells of 10 from 0, x from 18 to 23 widens to 15 to 25, and x from 12 to 15 widens
// to its one cell, 10 to 20.
Gfx::Bbox PartitionZone::expand_box_to_playground(const Gfx::Bbox& box) const {
  if (partitions_ == nullptr) return box;
  const float size_x = box.max.x - box.min.x;
  const float size_z = box.max.z - box.min.z;
  const int i0 = clamp_index(floor_index((box.min.x - bounds_.min.x) * inverse_cell_size_.x), nx_);
  const int j0 = clamp_index(floor_index((box.min.z - bounds_.min.z) * inverse_cell_size_.z), nz_);
  const int i1 = clamp_index(ceil_index((box.max.x - bounds_.min.x) * inverse_cell_size_.x) - 1, nx_);
  const int j1 = clamp_index(ceil_index((box.max.z - bounds_.min.z) * inverse_cell_size_.z) - 1, nz_);
  // Both lookups succeed, because the grid exists and the indices are clamped into it.
  const Gfx::Bbox& first = GetPartition(i0, j0)->GetBounds();
  const Gfx::Bbox& last = GetPartition(i1, j1)->GetBounds();

  // The box's minimum may move within its first cell and its maximum within its last.
  float low_x = std::max(last.min.x - size_x, first.min.x);
  float low_z = std::max(last.min.z - size_z, first.min.z);
  float high_x = std::min(first.max.x + size_x, last.max.x);
  float high_z = std::min(first.max.z + size_z, last.max.z);
  // At the grid's edges the box may drift out by its own size.
  if (j0 == 0) low_z -= size_z;
  if (j1 == nz_ - 1) high_z += size_z;
  if (i0 == 0) low_x -= size_x;
  if (i1 == nx_ - 1) high_x += size_x;

  // Every side is pulled in by s_PartitionEpsilon; if that inverts x, the unshrunk box is used
  // instead.
  const float e = s_PartitionEpsilon;
  Gfx::Bbox result;
  result.min = Math::Vector(low_x + e, bounds_.min.y + e, low_z + e, 1.0f);
  result.max = Math::Vector(high_x - e, bounds_.max.y - e, high_z - e, 1.0f);
  if (result.min.x > result.max.x) {
    result.min = Math::Vector(low_x, bounds_.min.y, low_z, 1.0f);
    result.max = Math::Vector(high_x, bounds_.max.y, high_z, 1.0f);
  }
  return result;
}

void PartitionZone::calculate_new_element_partition_box(BasePartitionElement* partition_element,
                                                        const Gfx::Bbox& box) {
  // A box meeting the grid's bounds is sent widened as kPartitionBoxInside; anything else is sent
  // the zone bounds as kPartitionBoxOutside.
  if (partitions_ != nullptr && bounds_.IntersectsBox(box)) {
    send_box(*partition_element, Message::kPartitionBoxInside, expand_box_to_playground(box));
  } else {
    send_box(*partition_element, Message::kPartitionBoxOutside, bounds_);
  }
}

void PartitionZone::partition_elements(BasePartitionElement* partition_element,
                                       PartitionableElement* const* elements) {
  if (partition_element == nullptr) return;
  // Global elements go to the system's lists, get no box message and are never filed in cells.
  if (partition_element->IsGlobal()) {
    system_.AddGlobalElements(partition_element, elements);
    return;
  }
  const Gfx::Bbox* current = partition_element->GetTrackedBox();
  if (current == nullptr) return;
  calculate_new_element_partition_box(partition_element, *current);
  // The box message is sent first and the cells are then taken from the element's bounds, so
  // filing follows whatever bounds the element holds after the message.
  if (!partition_element->IsContained()) return;
  PartitionAddition addition{partition_element, elements};
  process_partitions_in_region(partition_element->GetBounds(), &s_add_elements, &addition);
}

void PartitionZone::repartition_elements(BasePartitionElement* partition_element, PartitionableElement* const*,
                                         const Gfx::Bbox& old_box) {
  Partition* old_cells[kMaxPartitions];
  Partition* new_cells[kMaxPartitions] = {};  // stays empty when the box has left the zone
  // Old cells come from the old box as given and new ones from the widened current box, both in
  // the same row order, so unchanged cells compare equal.
  const int old_count = gather_partitions_in_region(old_box, old_cells, kMaxPartitions);
  int new_count = 0;
  const Gfx::Bbox* current = partition_element->GetTrackedBox();
  if (current != nullptr && bounds_.IntersectsBox(*current)) {
    new_count = gather_partitions_in_region(expand_box_to_playground(*current), new_cells, kMaxPartitions);
  }
  // Only on a change, old-only cells lose the element and new-only cells gain its partitionable
  // elements, freshly read from the owner; cells in both sets are left alone.
  if (old_count != new_count || !std::equal(old_cells, old_cells + old_count, new_cells)) {
    process_new_partitions(new_cells, old_cells, new_count, old_count, &s_remove_partition_element,
                           partition_element);
    PartitionableElement* elements[kMaxElements] = {};
    if (const Object* owner = partition_element->GetOwner()) {
      owner->GetPartitionableElements(partition_element, elements, kMaxElements);
    }
    PartitionAddition addition{partition_element, elements};
    process_new_partitions(old_cells, new_cells, old_count, new_count, &s_add_elements, &addition);
  }
  // The element is told its new box either way, with an empty box when it tracks none.
  calculate_new_element_partition_box(partition_element, current != nullptr ? *current : Gfx::Bbox::Empty());
}

int PartitionZone::HandleRefMessage(Ref::ObjRef* sender, int message, void* data) {
  // The zone lets go of an object that another zone takes, whatever its state; one it has
  // filed is taken out first, so no cell keeps entries that no message would ever clear.
  if (message == static_cast<int>(Message::kPartitionZoneDropped)) {
    if (!is_object(sender)) return Ref::Maker::HandleRefMessage(sender, message, data);
    auto* object = static_cast<Object*>(sender);
    if (partitioned_) unfile_object(*object);
    DeleteReference(object, true);
    return 0;
  }
  // Every other message carries PartitionMessageData. Without a grid, an object sender or a
  // partition element, the message goes to the base handler.
  const auto* record = static_cast<const PartitionMessageData*>(data);
  if (!partitioned_ || !is_object(sender) || record == nullptr || record->partition_element == nullptr) {
    return Ref::Maker::HandleRefMessage(sender, message, data);
  }
  const auto& object = *static_cast<const Object*>(sender);
  BasePartitionElement* partition_element = record->partition_element;
  PartitionableElement* elements[kMaxElements];
  switch (message) {
    case static_cast<int>(Message::kPartitionRefile):
      if (record->box == nullptr) break;
      // A set flag refiles against the old box; a clear one only takes the element out of the
      // cells over the old box.
      if (record->flag) {
        object.GetPartitionableElements(partition_element, elements, kMaxElements);
        repartition_elements(partition_element, elements, *record->box);
      } else {
        process_partitions_in_region(*record->box, &s_remove_partition_element, partition_element);
      }
      return 0;
    case static_cast<int>(Message::kPartitionableDestroyed):
      // The element leaves the cells over the box and the system's global lists; missing data
      // falls through to the base handler.
      if (record->box == nullptr || record->element == nullptr) break;
      process_partitions_in_region(*record->box, &s_remove_partitionable_element, record->element);
      system_.RemoveGlobalPartitionableElement(record->element);
      return 0;
    case static_cast<int>(Message::kPartitionFile):
      // The object's elements for this partition element are filed afresh, as in file_object.
      object.GetPartitionableElements(partition_element, elements, kMaxElements);
      partition_elements(partition_element, elements);
      return 0;
    default:
      break;
  }
  return Ref::Maker::HandleRefMessage(sender, message, data);
}

}  // namespace Obj

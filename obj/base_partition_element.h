#pragma once
// The partition element: the link between a partitionable element and the partition zones
// that file it in space. Partitionable elements hold it by counted reference; the last
// release deletes it (back to its pool). It points at the world box of the element it
// serves (the tracked box), keeps the region under which the zone filed it (its bounds),
// checks whether the box has left that region, and tells the zone, through notices to its
// object's dependents, when it must be filed again, filed for the first time or dropped.
// It also carries the hidden flag that region queries respect, and hands Hide and UnHide
// down to the partition elements of its object's children.

#include <cstdint>

#include "core/crc.h"
#include "core/spt.h"
#include "gfx/shapes.h"
#include "obj/element.h"

namespace Obj {

class PartitionableElement;

// What a partition element tells its object's dependents (the partition zones) when its
// filing changes.
struct PartitionMessageData {
  class BasePartitionElement* partition_element = nullptr;
  PartitionableElement* element = nullptr;
  const Gfx::Bbox* box = nullptr;
  bool flag = false;
};

class BasePartitionElement : public Element, public Spt::RefInterface<BasePartitionElement> {
 public:
  // checksum32 of "partition".
  static constexpr checksum32 kBaseName = 0x6146EF1B;
  // checksum32 of "LeavePartitionZone": the member function that takes the element out.
  static constexpr checksum32 kLeavePartitionZone = 0x9778914E;

  // Flag bits.
  // In the partition system's global list and never checked (lights).
  static constexpr uint8_t kGlobal = 0x10;
  // Filed in the cells that cover its bounds.
  static constexpr uint8_t kContained = 0x20;
  static constexpr uint8_t kHidden = 0x40;

  BasePartitionElement();

  // The object the element belongs to (not the counted part's owner, which is itself).
  using Element::GetOwner;

  // The 16-bit key of a partition class.
  static uint16_t FoldClass(checksum32 partition_class) {
    return static_cast<uint16_t>((partition_class >> 16) ^ (partition_class & 0xFFFF));
  }

  // The bounds and the whole flag byte.
  void BaseCopy(Element* target) const override;
  checksum32 GetBaseName() const override { return kBaseName; }
  bool HasMemberFunctions() const override { return true; }
  // Only LeavePartitionZone does anything; every name answers true.
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;

  // Called directly by its senders, not through HandleMessage: "Hide" and "UnHide", the
  // partitionable element's box change (20) and the zone's new bounds (24 and 25).
  void Notify(GameMessage& message);
  // Hides or shows this element and the partition elements of the owner's whole subtree.
  void Hide();
  void Unhide();
  // Asks the zone to file the element again when its box left its bounds (contained), or
  // to file it when its box reached them (not contained). Nothing without a tracked box.
  void do_partition_check();

  bool IsGlobal() const { return (GetFlags() & kGlobal) != 0; }
  bool IsContained() const { return (GetFlags() & kContained) != 0; }
  bool IsHidden() const { return (GetFlags() & kHidden) != 0; }
  uint32_t GetVisitStamp() const { return visit_stamp_; }
  void SetVisitStamp(uint32_t stamp) { visit_stamp_ = stamp; }
  // Not owned: the partitionable element's world box, or null before it supplied one.
  const Gfx::Bbox* GetTrackedBox() const { return tracked_box_; }
  void SetTrackedBox(const Gfx::Bbox* box) { tracked_box_ = box; }
  const Gfx::Bbox& GetBounds() const { return bounds_; }

 private:
  void tell_dependents(checksum32 message, const Gfx::Bbox* box, bool flag);
  void set_hidden(bool hidden);
  void set_bounds(const GameMessage& message, bool contained);

  uint32_t visit_stamp_ = 0xFFFFFFFF;
  const Gfx::Bbox* tracked_box_ = nullptr;
  Gfx::Bbox bounds_;
};

}  // namespace Obj

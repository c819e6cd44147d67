#pragma once
// The partition element: the element that files its object's other elements of one class
// in space. Partitionable elements hold it by counted reference; the last release deletes
// it (back to its pool). It keeps the state the partition system reads: whether it is
// global, filed (holds a valid partition box) or hidden, a visit stamp for queries, the box
// it currently bounds and the box within which its filing stays valid.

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
  static constexpr uint8_t kGlobal = 0x10;
  static constexpr uint8_t kFiled = 0x20;
  static constexpr uint8_t kHidden = 0x40;

  BasePartitionElement();

  // The object the element belongs to (not the counted part's owner, which is itself).
  using Element::GetOwner;

  // The 16-bit key of a partition class.
  static uint16_t FoldClass(checksum32 partition_class) {
    return static_cast<uint16_t>((partition_class >> 16) ^ (partition_class & 0xFFFF));
  }

  checksum32 GetBaseName() const override { return kBaseName; }
  void HandleMessage(GameMessage& message) override;
  bool HasMemberFunctions() const override { return true; }
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;

  // The element's own handling of a message: hiding, its partition box, and the check of
  // its filing against a new bounding box.
  void Notify(GameMessage& message);
  // Hides or shows this element and the partition elements of the owner's children.
  void Hide();
  void Unhide();

  bool IsGlobal() const { return (GetFlags() & kGlobal) != 0; }
  bool IsFiled() const { return (GetFlags() & kFiled) != 0; }
  bool IsHidden() const { return (GetFlags() & kHidden) != 0; }
  uint32_t GetVisitStamp() const { return visit_stamp_; }
  void SetVisitStamp(uint32_t stamp) { visit_stamp_ = stamp; }
  const Gfx::Bbox* GetCurrentBox() const { return current_box_; }
  void SetCurrentBox(const Gfx::Bbox* box) { current_box_ = box; }
  const Gfx::Bbox& GetPartitionBox() const { return partition_box_; }

 private:
  void check_filing();
  void tell_dependents(checksum32 message, const Gfx::Bbox* box, bool flag);
  void set_hidden(bool hidden);

  uint32_t visit_stamp_ = 0xFFFFFFFF;
  const Gfx::Bbox* current_box_ = nullptr;
  Gfx::Bbox partition_box_;
};

}  // namespace Obj

#pragma once
// The instance family ("instance"): elements that show their object as render instances of
// a model, filed in the partition under the class "instance" by the box of what they show.
// Other elements, the collision queries and the game reach the instances through here.

#include "core/crc.h"
#include "gfx/instance.h"
#include "gfx/shapes.h"
#include "obj/partitionable_element.h"

namespace Obj {

class BaseInstanceElement : public PartitionableElement {
 public:
  // checksum32 of "instance": the family's name and its partition class.
  static constexpr checksum32 kBaseName = 0xBDCF4E21;

  checksum32 GetBaseName() const override { return kBaseName; }
  bool ShouldCreatePartitionElement() const override { return true; }
  // The partition element tracks the world box of what the element shows.
  void InitializePartitionElement() override;

  // The element's render instance of the index (0 is the first); null when it has none.
  virtual Gfx::Instance* GetInstance(int index) = 0;
  // The world box of what the element shows.
  virtual Gfx::Bbox* GetBoundingBox() = 0;
};

}  // namespace Obj

#pragma once
// The dispatcher element lets one object stand for another: it keeps a short list of
// objects it may dispatch to and one current target, the object it dispatches to now. The
// player characters use the target as the character a player controls.

#include <array>
#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"
#include "obj/object_handle.h"

namespace Obj {

class DispatcherElement : public Element {
 public:
  // checksum32 of "dispatcher", the family, and of "dispatcher_element", the type.
  static constexpr checksum32 kBaseName = 0xFC229553;
  static constexpr checksum32 kType = 0xF1D3D4F2;
  static constexpr int kListSize = 8;

  static Element* s_Create() { return new DispatcherElement; }

  // The copy has an empty list and no target.
  Element* Clone() const override { return CloneInPool(*this, kBaseName); }
  checksum32 GetBaseName() const override { return kBaseName; }
  checksum32 GetDerivedName() const override { return kType; }

  // The current target, or null when there is none or it is gone.
  Object* GetObjectToDispatch();
  // Whether one of the list's handles finds the object.
  bool IsInDispatchableList(const Object* object);

 protected:
  // Id 0 finds no object: entries and target start empty.
  ObjectHandle target_;
  std::array<ObjectHandle, kListSize> dispatchable_{};
};

}  // namespace Obj

#pragma once
// The dispatcher element lets one object stand for another: it keeps a short list of
// objects it may dispatch to and one current target, the object it dispatches to now.
// Every message its object hears, apart from the four that manage the list, goes on to the
// target. The player characters use the target as the character a player controls.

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
  static constexpr uint32_t kCount = 64;
  // Messages that manage the list.
  static constexpr checksum32 kObjectAdd = 0xC5AE309D;     // "object_add"
  static constexpr checksum32 kObjectRemove = 0xD9FF42CF;  // "object_remove"
  static constexpr checksum32 kObjectClear = 0x9E6D5A1B;   // "object_clear"
  static constexpr checksum32 kDropTarget = 0x4FF17FF1;
  // The member function.
  static constexpr checksum32 kGetObjectToDispatch = 0x8E9208F1;  // "GetObjectToDispatch"
  // Dispatchers passing a message down a chain stop at this depth, so a chain that leads
  // back round cannot forward for ever.
  static constexpr int kMaxForwardDepth = 8;

  static Element* s_Create() { return new DispatcherElement; }

  // The copy has an empty list and no target.
  Element* Clone() const override { return CloneInPool(*this, kBaseName); }
  checksum32 GetBaseName() const override { return kBaseName; }
  checksum32 GetDerivedName() const override { return kType; }
  // Answers every name; only "GetObjectToDispatch" does anything, storing the target.
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  void HandleMessage(GameMessage& message) override;
  bool HasMemberFunctions() const override { return true; }

  // The current target, or null when there is none or it is gone.
  Object* GetObjectToDispatch();
  // Whether one of the list's handles finds the object.
  bool IsInDispatchableList(const Object* object);

 protected:
  // Id 0 finds no object: entries and target start empty.
  ObjectHandle target_;
  std::array<ObjectHandle, kListSize> dispatchable_{};

 private:
  // False when all entries hold live objects; an object listed already counts as added.
  bool add_to_dispatchable_list(Object* object);
  void remove_from_dispatchable_list(Object* object);
  void clear_dispatchable_object_list();

  void add_object(GameMessage& message);
  void remove_object(GameMessage& message);
  // The owner stops referencing the target, which hears of it; the target becomes none.
  void drop_target();
  void forward(GameMessage& message);

  static int s_forward_depth;
};

// Registers the type "dispatcher" with the element factory: a plain pool of 64 elements.
void RegisterDispatcherElement();

}  // namespace Obj

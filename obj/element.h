#pragma once
// The element: one component of a game object, living in the fixed-size pool of its type
// and belonging to at most one object. Every element class follows one pattern:
//   - a static s_Create that only allocates and constructs (the factory has made the
//     type's pool the allocator for that one allocation);
//   - GetDerivedName answering the checksum of the registered type name, computed once,
//     and GetBaseName the family's;
//   - Clone through CloneInPool: the type's pool for one allocation, then BaseCopy;
//   - Initialize reading the type's keys from the description, before the element has an
//     owner;
//   - a manager whose Update walks the type's pool (ElementManager::ForEachActive).

#include <cstdint>

#include "core/crc.h"
#include "core/mem.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class GameMessage;
class Object;
// Saved state an element restores itself from; its layout belongs to the save system.
struct SaveData;

class Element : public Mem::Allocated {
 public:
  // Flag bits.
  static constexpr uint8_t kDying = 0x01;
  static constexpr uint8_t kPaused = 0x02;
  static constexpr uint8_t kPostInitDone = 0x04;
  static constexpr uint8_t kPostAddDone = 0x08;
  // 0x10 to 0x40 belong to partition elements.

  Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // A new element of the same type and contents, attached to no object.
  virtual Element* Clone() const = 0;
  // Copies this type's own fields into the target.
  virtual void BaseCopy(Element* target) const;
  virtual checksum32 GetBaseName() const;
  virtual checksum32 GetDerivedName() const;
  // Once all elements of the object exist.
  virtual void PostInitSetup();
  // Once the object has joined its zone.
  virtual void PostAddSetup();
  virtual void Pause();
  virtual void Unpause();
  // Winding down before the object goes; IsStopped tells when that is over.
  virtual void Stop();
  virtual bool IsStopped() const;
  // True when the type knows the name.
  virtual bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                                  Qel::Variant& result);
  virtual void HandleMessage(GameMessage& message);
  // False refuses the element.
  virtual bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description);
  virtual bool HasMemberFunctions() const;
  virtual bool ShouldPartition() const;
  virtual bool Load(SaveData* data, uint32_t flags);
  virtual bool HasDebugFunction() const;
  virtual void CallDebugFunction();
  virtual ~Element();
  // Deletes the element; its memory goes back to the pool it came from.
  virtual void destroy();

  // Leaves the owner, if any, and destroys the element.
  void RemoveAndDestroy();

  Object* GetOwner() const { return owner_; }
  void SetOwner(Object* owner) { owner_ = owner; }
  uint16_t GetPartitionClassKey() const { return partition_class_key_; }
  void SetPartitionClassKey(uint16_t key) { partition_class_key_ = key; }
  uint8_t GetFlags() const { return flags_; }
  void SetFlags(uint8_t bits) { flags_ |= bits; }
  void ClearFlags(uint8_t bits) { flags_ &= static_cast<uint8_t>(~bits); }
  bool IsDying() const { return (flags_ & kDying) != 0; }
  bool IsPaused() const { return (flags_ & kPaused) != 0; }
  uint8_t GetInstanceId() const { return instance_id_; }
  void SetInstanceId(uint8_t id) { instance_id_ = id; }

 private:
  Object* owner_ = nullptr;
  uint16_t partition_class_key_ = 0;
  uint8_t flags_ = 0;
  uint8_t instance_id_ = 0;
};

// The pattern's Clone: a T from the pool of `type` for exactly this allocation, with the
// source's own fields copied in. Null when the pool is full.
template <class T>
T* CloneInPool(const T& source, checksum32 type) {
  Mem::UseAllocator(type, true);
  T* copy = static_cast<T*>(T::s_Create());
  if (copy != nullptr) source.BaseCopy(copy);
  return copy;
}

}  // namespace Obj

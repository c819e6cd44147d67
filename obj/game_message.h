#pragma once
// Game messages: what an object's elements are told when something happens. A message is a
// small value built on the sender's stack: an id (the checksum of a message name, or one of
// the framework's reserved numbers) and one value word, read in the form the id calls for.
// The value is pointer-sized, so a host pointer is never cut; the integer, float and
// checksum readings take its low 32 bits. Building a message allocates nothing.

#include <bit>
#include <cstdint>

#include "core/crc.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_machine_interface.h"
#include "script/vm/qelvm_array.h"

namespace Obj {

// The framework's own message numbers; they also travel as Ref messages between an object
// and its dependents.
namespace Message {
inline constexpr checksum32 kTargetDestroyed = 0;
inline constexpr checksum32 kNewParent = 16;
inline constexpr checksum32 kBoneMoved = 17;
inline constexpr checksum32 kTransformChanged = 18;
inline constexpr checksum32 kMarkedForDelete = 19;
inline constexpr checksum32 kBoundingBoxChanged = 20;
inline constexpr checksum32 kPartitionRefile = 21;        // left its partition box, or taken out
inline constexpr checksum32 kPartitionZoneDropped = 22;   // another zone took the object
inline constexpr checksum32 kPartitionableDestroyed = 23;
inline constexpr checksum32 kPartitionBoxInside = 24;     // a new partition box within the zone
inline constexpr checksum32 kPartitionBoxOutside = 25;    // the zone's bounds as the box
inline constexpr checksum32 kPartitionFile = 26;          // an unfiled element meets its box
inline constexpr checksum32 kNotPersistent = 28;
inline constexpr checksum32 kPersistent = 29;
inline constexpr checksum32 kLightingChanged = 30;
inline constexpr checksum32 kHide = 0x5B6634D4;    // "hide"
inline constexpr checksum32 kUnhide = 0xB60D1F35;  // "unhide"
}  // namespace Message

class GameMessage {
 public:
  virtual ~GameMessage() = default;

  checksum32 GetId() const { return id_; }
  void* GetPointer() const { return reinterpret_cast<void*>(value_); }
  uint32_t GetUnsigned() const { return static_cast<uint32_t>(value_); }
  float GetFloat() const { return std::bit_cast<float>(GetUnsigned()); }
  checksum32 GetChecksum() const { return GetUnsigned(); }

  // The value as a script argument list made by the machine, for code that passes the
  // message on to a script; a null handle for kinds without one.
  virtual Qel::HBHandle<Qel::ArrayInterface> GetParams(Qel::MachineInterface& machine) const;

 protected:
  GameMessage(checksum32 id, uintptr_t value) : id_(id), value_(value) {}
  GameMessage(const GameMessage&) = default;
  GameMessage& operator=(const GameMessage&) = default;

 private:
  checksum32 id_;
  uintptr_t value_;
};

class NullGameMessage : public GameMessage {
 public:
  NullGameMessage() : GameMessage(0, 0) {}
  explicit NullGameMessage(checksum32 id) : GameMessage(id, 0) {}
};

class GenericGameMessage : public GameMessage {
 public:
  GenericGameMessage(checksum32 id, void* pointer) : GameMessage(id, reinterpret_cast<uintptr_t>(pointer)) {}
  GenericGameMessage(checksum32 id, unsigned int value) : GameMessage(id, value) {}
  GenericGameMessage(checksum32 id, float value) : GameMessage(id, std::bit_cast<uint32_t>(value)) {}
};

// Passed on to scripts as one struct {"checksum": the value as an integer}.
class ChecksumGameMessage : public GameMessage {
 public:
  ChecksumGameMessage(checksum32 id, checksum32 checksum) : GameMessage(id, checksum) {}

  Qel::HBHandle<Qel::ArrayInterface> GetParams(Qel::MachineInterface& machine) const override;
};

// Passed on to scripts as one struct {"pointer": the value as a user pointer of type -1}.
class UserPointerGameMessage : public GameMessage {
 public:
  UserPointerGameMessage(checksum32 id, void* pointer) : GameMessage(id, reinterpret_cast<uintptr_t>(pointer)) {}

  Qel::HBHandle<Qel::ArrayInterface> GetParams(Qel::MachineInterface& machine) const override;
};

}  // namespace Obj

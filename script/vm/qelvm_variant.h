#pragma once
// The script machine's value cell: eight bytes, a tag word (type code in bits 0-4, flags
// above) and a payload word. Every script value lives in one, wherever it is kept: on a
// thread's stack, in a container entry, in a module variable, in a native call's
// arguments. A payload that refers to an object is an id: a handle id for objects of the
// movable heap, a fixed-object id for modules and threads (see qelvm_handle_space.h).
//
// Cells are plain words: copying one copies both words and counts nothing. The
// operations below that say so add or remove the one reference a counted cell holds.

#include <cstdint>

#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_hbhandle.h"

namespace Qelvm {

class IdentObject;
class StringObject;
class Thread;

// Type codes, bits 0-4 of the tag.
namespace VType {
enum Code : uint32_t {
  Nil = 0,
  UserPointer = 1,
  Boolean = 2,
  Integer = 3,
  Number = 4,
  String = 5,
  Ident = 6,
  Function = 7,
  Array = 8,
  Struct = 9,
  Table = 10,
  Class = 11,
  Object = 12,
  UserHBHandle = 13,
  Machine = 14,
  Module = 15,
  Thread = 16,
  UserHandle = 17,
  Container = 18,
};
inline constexpr uint32_t kCount = 19;
}  // namespace VType

// Flags of the tag.
namespace VFlag {
inline constexpr uint32_t TypeMask = 0x1F;
inline constexpr uint32_t Const = 0x20;       // the cell may not be assigned
inline constexpr uint32_t ConstValue = 0x40;  // the value may not be modified through it
inline constexpr uint32_t Owned = 0x100;      // the entry owns the nested struct or table
inline constexpr uint32_t Handle = 0x200;     // counted fixed object (module, thread)
inline constexpr uint32_t HBHandle = 0x400;   // counted object of the movable heap
inline constexpr uint32_t Private = 0x800;
inline constexpr uint32_t Item = 0x1000;       // a heap item (array, assoc, container)
inline constexpr uint32_t Assoc = 0x2000;      // an associative item
inline constexpr uint32_t Inherited = 0x4000;  // a class entry copied from a base
inline constexpr uint32_t Numeric = 0x8000;    // integers and numbers
inline constexpr uint32_t Probe = 0x10000;     // a key whose miss is a plain failure
inline constexpr uint32_t Literal = 0x20000;
inline constexpr uint32_t KeyIndex = 0x400000;    // integer key: entry number, yields key
inline constexpr uint32_t ValueIndex = 0x800000;  // integer key: entry number, yields value
// What a copy into another place leaves behind.
inline constexpr uint32_t NotCopied = Owned | Inherited;
}  // namespace VFlag

// The tag of a newly built value of each type.
namespace VTag {
inline constexpr uint32_t Nil = 0x0;
inline constexpr uint32_t UserPointer = 0x1;
inline constexpr uint32_t Boolean = 0x2;
inline constexpr uint32_t Integer = 0x8003;
inline constexpr uint32_t Number = 0x8004;
inline constexpr uint32_t String = 0x405;
inline constexpr uint32_t Ident = 0x406;
inline constexpr uint32_t Function = 0x407;
inline constexpr uint32_t Array = 0x1408;
inline constexpr uint32_t Struct = 0x3409;
inline constexpr uint32_t Table = 0x340A;
inline constexpr uint32_t Class = 0x340B;
inline constexpr uint32_t Object = 0x340C;
inline constexpr uint32_t Module = 0x20F;
inline constexpr uint32_t Thread = 0x210;
inline constexpr uint32_t Container = 0x1412;
}  // namespace VTag

// The name the machine prints for a type code; "<bad type>" outside 0..18.
const char* VTypeName(uint32_t code);

// Copies text into a bounded buffer: the control characters 7 to 13 as a backslash and a
// letter, optional quotes around it, and "..." in place of its last three characters when
// it does not fit. Answers the length written (quotes included), or -1 when the buffer is
// null, too small for the quotes, or too small to show a cut; the buffer is terminated
// whenever it has room for a terminator, even then.
int FormatString(const char* text, char* buffer, int size, char quote);

class Variant {
 public:
  constexpr Variant() = default;
  constexpr Variant(uint32_t tag, uint32_t payload) : tag_(tag), payload_(payload) {}

  static Variant Integer(int32_t value);
  static Variant Number(float value);
  static Variant Boolean(bool value) { return Variant(VTag::Boolean, value ? 1 : 0); }

  uint32_t Tag() const { return tag_; }
  uint32_t Payload() const { return payload_; }
  uint32_t Code() const { return tag_ & VFlag::TypeMask; }
  bool Is(uint32_t code) const { return Code() == code; }
  bool IsNil() const { return Code() == VType::Nil; }
  bool HasFlags(uint32_t flags) const { return (tag_ & flags) == flags; }

  const char* VTypeName() const { return Qelvm::VTypeName(Code()); }
  // The host's type code for the value.
  int Type() const;
  // The identity checksum: a string's or identifier's checksum, else the payload.
  uint32_t CRC() const;
  uint32_t Handle() const { return payload_; }
  // The object the payload refers to (handle or HB-handle flag), at its current address.
  Qel::HandleInterface* Referent() const;

  bool IsConst() const { return tag_ & VFlag::Const; }
  bool IsConstValue() const { return tag_ & VFlag::ConstValue; }
  bool IsPrivate() const { return tag_ & VFlag::Private; }
  bool IsLiteral() const { return tag_ & VFlag::Literal; }
  bool IsOwned() const { return tag_ & VFlag::Owned; }
  void MakeConst() { tag_ |= VFlag::Const; }
  void MakePrivate() { tag_ |= VFlag::Private; }
  void AddFlags(uint32_t flags) { tag_ |= flags; }
  void RemoveFlags(uint32_t flags) { tag_ &= ~flags; }

  // Whether the cell refers to an object that counts its references.
  bool IsCounted() const { return tag_ & (VFlag::HBHandle | VFlag::Handle); }
  // Count one reference more or less on the object of a counted cell; nothing for others.
  // Inline so that scalars cost a test only.
  void Acquire() const {
    if (IsCounted()) acquire_counted();
  }
  void Release() const {
    if (IsCounted()) release_counted();
  }
  // Release, then nil.
  void Clear() {
    Release();
    *this = Variant();
  }

  // A struct cell holding one reference.
  void SetStruct(uint32_t slot);
  // Cells that hold no reference.
  void SetModuleWithNoAcquire(uint32_t module);
  void SetContainerNoAcquire(uint32_t slot);
  void SetWithNoAcquire(const Variant& cell) {
    tag_ = cell.tag_ & ~VFlag::NotCopied;
    payload_ = cell.payload_;
  }
  void RawSetWithNoAcquire(const Variant& cell) { *this = cell; }

  // The container behind the cell (an array, an assoc, a container, a module's
  // namespace) by handle id; 0 otherwise.
  uint32_t GetContainer() const;

  // Same type and payload, an integer and a number compared in single precision. Inline
  // for the common case of one type: keys are compared on every lookup.
  bool operator==(const Variant& other) const {
    return Code() == other.Code() ? payload_ == other.payload_ : equal_mixed(other);
  }
  // Integers and numbers are ordered (integers in single precision against numbers);
  // <= and >= also hold for identical cells of any type. Nothing else is ordered.
  bool operator<(const Variant& other) const;
  bool operator<=(const Variant& other) const;
  bool operator>(const Variant& other) const { return other < *this; }
  bool operator>=(const Variant& other) const { return other <= *this; }

  // Arrays, structs, tables and objects are copied (errors raised on the thread); every
  // other value is shared. The target's old content is not released: pass a free cell.
  // A failed copy leaves the target nil and answers false.
  bool Copy(const Variant& source, Thread* thread);

  // Bytes held by what the cell refers to.
  unsigned MemoryUsed() const;
  // Collector hooks.
  void Mark() const;
  bool IsGarbage() const;
  bool References(const Variant& target) const;

  // The value as text through FormatString; quote puts double quotes around a string and
  // single quotes around an identifier. False, with count 0, for the user handles, for a
  // reference that leads nowhere, and when FormatString fails.
  bool ToString(char* buffer, int size, bool quote, int& count) const;
  float ToNumber() const;
  int32_t ToInteger() const;
  bool ToBoolean() const { return payload_ != 0; }

  // Counted names: an identifier's string, a function's or class's identifier, a
  // module's name string; empty for other types.
  Qel::HBHandle<StringObject> IdentString() const;
  Qel::HBHandle<IdentObject> NameIdent() const;
  Qel::HBHandle<StringObject> ModuleName() const;

 protected:
  uint32_t tag_ = 0;
  uint32_t payload_ = 0;

 private:
  void acquire_counted() const;
  void release_counted() const;
  // An integer and a number equal in single precision; false for any other two types.
  bool equal_mixed(const Variant& other) const;
};

static_assert(sizeof(Variant) == 8);

// The copy rule: a value copied out of a cell (onto a stack, out of an entry) leaves the
// owned and inherited flags behind.
inline Variant CopiedCell(const Variant& cell) {
  return Variant(cell.Tag() & ~VFlag::NotCopied, cell.Payload());
}

// The store rule of every write into an existing cell: the cell keeps its own private
// flag, and a literal stays one only when it is owned. Counts nothing.
inline void StoreCell(Variant& cell, const Variant& value) {
  uint32_t tag = (value.Tag() & ~VFlag::Private) | (cell.Tag() & VFlag::Private);
  if (!(tag & VFlag::Owned)) tag &= ~VFlag::Literal;
  cell = Variant(tag, value.Payload());
}

}  // namespace Qelvm

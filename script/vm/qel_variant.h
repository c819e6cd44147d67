#pragma once
// The host's view of a script value: the machine's eight-byte cell (tag word and payload
// word) as native functions and host code read and write it. The machine hands the host
// its own cells (a native call's arguments and result) seen through this type.

#include <cstdint>

#include "script/vm/qel_handle.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_user_pointer.h"
#include "script/vm/qelvm_handle_space.h"
#include "script/vm/qelvm_variant.h"
#include "script/vm/xbool.h"

namespace Qelvm {
class ArrayObject;
class ClassObject;
class FunctionObject;
class IdentObject;
class ObjectObject;
class StringObject;
class StructObject;
class TableObject;
}  // namespace Qelvm

namespace Qel {

// The type codes the host sees (Variant::Type).
namespace VarType {
enum Code : int {
  Nil = 0,
  Number = 1,
  Boolean = 2,
  Integer = 3,
  String = 4,
  Ident = 5,
  Array = 6,
  Struct = 7,
  Table = 8,
  Object = 9,
  Class = 10,
  Function = 11,
  Module = 12,
  Machine = 13,
  Thread = 14,
  UserPointer = 15,
  UserHandle = 16,
  UserHBHandle = 17,
  Container = 18,
};
}  // namespace VarType

class ArrayInterface;
class ClassInterface;
class FunctionInterface;
class IdentInterface;
class ObjectInterface;
class StringInterface;
class StructInterface;
class TableInterface;
class ModuleInterface;
class ThreadInterface;

// One word; non-zero is true.
struct Boolean {
  uint32_t value = 0;
};

// The tag a handle of each object kind gives a value; Get takes exactly that kind.
template <typename T>
struct HandleTag;
template <> struct HandleTag<StringInterface> { static constexpr uint32_t tag = Qelvm::VTag::String; };
template <> struct HandleTag<IdentInterface> { static constexpr uint32_t tag = Qelvm::VTag::Ident; };
template <> struct HandleTag<FunctionInterface> { static constexpr uint32_t tag = Qelvm::VTag::Function; };
template <> struct HandleTag<ArrayInterface> { static constexpr uint32_t tag = Qelvm::VTag::Array; };
template <> struct HandleTag<StructInterface> { static constexpr uint32_t tag = Qelvm::VTag::Struct; };
template <> struct HandleTag<TableInterface> { static constexpr uint32_t tag = Qelvm::VTag::Table; };
template <> struct HandleTag<ClassInterface> { static constexpr uint32_t tag = Qelvm::VTag::Class; };
template <> struct HandleTag<ObjectInterface> { static constexpr uint32_t tag = Qelvm::VTag::Object; };
template <> struct HandleTag<Qelvm::StringObject> : HandleTag<StringInterface> {};
template <> struct HandleTag<Qelvm::IdentObject> : HandleTag<IdentInterface> {};
template <> struct HandleTag<Qelvm::FunctionObject> : HandleTag<FunctionInterface> {};
template <> struct HandleTag<Qelvm::ArrayObject> : HandleTag<ArrayInterface> {};
template <> struct HandleTag<Qelvm::StructObject> : HandleTag<StructInterface> {};
template <> struct HandleTag<Qelvm::TableObject> : HandleTag<TableInterface> {};
template <> struct HandleTag<Qelvm::ClassObject> : HandleTag<ClassInterface> {};
template <> struct HandleTag<Qelvm::ObjectObject> : HandleTag<ObjectInterface> {};

// The tag a handle of each fixed object kind gives a value; the payload is the object's
// fixed-object id.
template <typename T>
struct FixedTag;
template <> struct FixedTag<ThreadInterface> { static constexpr uint32_t tag = Qelvm::VTag::Thread; };
template <> struct FixedTag<ModuleInterface> { static constexpr uint32_t tag = Qelvm::VTag::Module; };

// A host variant holds one reference on what it refers to, from the moment it is given a
// value until it is made nil or destroyed.
class Variant : public Qelvm::Variant {
 public:
  using Qelvm::Variant::Variant;
  constexpr Variant() = default;
  Variant(const Variant& other) : Qelvm::Variant(other) { strip_and_acquire(); }
  Variant(Variant&& other) noexcept : Qelvm::Variant(other) { other.forget(); }
  ~Variant() { Release(); }

  Variant& operator=(const Variant& other) { return assign_cell(other); }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      Release();
      Qelvm::Variant::RawSetWithNoAcquire(other);
      other.forget();
    }
    return *this;
  }
  // A machine cell, counted as a copy of it.
  Variant& operator=(const Qelvm::Variant& cell) { return assign_cell(cell); }
  Variant& operator=(bool value) { return set(Qelvm::VTag::Boolean, value ? 1 : 0); }
  Variant& operator=(xbool value) { return set(Qelvm::VTag::Boolean, value ? 1 : 0); }
  Variant& operator=(Qel::Boolean value) { return set(Qelvm::VTag::Boolean, value.value ? 1 : 0); }
  Variant& operator=(float value);
  Variant& operator=(double value) { return *this = static_cast<float>(value); }
  Variant& operator=(int value) { return set(Qelvm::VTag::Integer, static_cast<uint32_t>(value)); }
  Variant& operator=(const UserPointer& pointer);
  template <typename T>
  Variant& operator=(const HBHandle<T>& handle) {
    if (!handle) return set(Qelvm::VTag::Nil, 0);
    Qelvm::HandleSpace::Acquire(handle.GetHandle());
    Release();
    tag_ = HandleTag<T>::tag;
    payload_ = handle.GetHandle();
    return *this;
  }

  template <typename T>
  Variant& operator=(const Qel::Handle<T>& handle) {
    if (!handle) return set(Qelvm::VTag::Nil, 0);
    handle->Acquire();
    Release();
    tag_ = FixedTag<T>::tag;
    payload_ = handle->FixedId();
    return *this;
  }

  bool Get(float& out) const;
  bool Get(int& out) const;
  bool Get(unsigned int& out) const;
  bool Get(bool& out) const;
  bool Get(Qel::Boolean& out) const;
  bool Get(UserPointer& out) const;
  template <typename T>
  bool Get(HBHandle<T>& out) const {
    if (Code() != (HandleTag<T>::tag & Qelvm::VFlag::TypeMask)) return false;
    out.Assign(payload_);
    return true;
  }

  // A fixed object of exactly that kind; false, with out as it was, for anything else or
  // for an object that is gone.
  template <typename T>
  bool Get(Qel::Handle<T>& out) const {
    if (Code() != (FixedTag<T>::tag & Qelvm::VFlag::TypeMask)) return false;
    T* object = dynamic_cast<T*>(Qelvm::HandleSpace::FixedObject(payload_));
    if (!object) return false;
    out = Qel::Handle<T>(object);
    return true;
  }

  void MakeNil() { Clear(); }
  // The value is an item whose item is const.
  bool IsConstItem() const;

 private:
  Variant& set(uint32_t tag, uint32_t payload) {
    Release();
    tag_ = tag;
    payload_ = payload;
    return *this;
  }
  Variant& assign_cell(const Qelvm::Variant& cell);
  void strip_and_acquire() {
    RemoveFlags(Qelvm::VFlag::NotCopied);
    Acquire();
  }
  void forget() { Qelvm::Variant::RawSetWithNoAcquire(Qelvm::Variant()); }
};

inline const Variant Nil;

static_assert(sizeof(Variant) == sizeof(Qelvm::Variant));

}  // namespace Qel

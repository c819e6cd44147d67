#pragma once
// Type traits: the per-type object through which an archive makes, converts, stores into
// pointer fields, loads and deletes objects that it knows only by their type name. Every
// storable type keeps two of them: r2, registered with the type registry under the type's
// name, and r1, an unregistered copy. Both are made on first use on the library heap and
// freed when the library closes, so they are made (and registered) anew after a reopen.

#include <cstdint>
#include <new>

#include "motion/cleanup.h"
#include "motion/heap.h"
#include "motion/sstring.h"

namespace ZiDivu {

class archive;
class persistent;

class typeTraitsBase {
 public:
  // Keeps the name (not copied) and enters the traits into the pending registrations.
  explicit typeTraitsBase(const char* name);
  // Leaves the pending registrations.
  virtual ~typeTraitsBase();
  typeTraitsBase& operator=(const typeTraitsBase&) = delete;

  // A new default object on the library heap, or null when the heap gives nothing.
  virtual void* createNew() = 0;
  // Constructs a default object at address (nothing for null) and returns the address.
  virtual void* placeNew(void* address) = 0;
  virtual uint32_t getSize() const = 0;
  // Destroys an object of the type and frees it through the library heap.
  virtual void deleteVoid(void* object) = 0;
  virtual persistent* getPersistent(void* object) = 0;
  // The object of the type whose persistent part this is; null when it is of another type.
  virtual void* getFromPersistent(persistent* object) = 0;
  // Stores object into a pointer field of the type at slot. An object that is not of the
  // type (nor derived from it) is refused: the field is set to null and the result is false.
  virtual bool assign(void* slot, persistent* object) = 0;
  // Stores or loads the object's fields.
  virtual void persist(archive& into, void* object);

  const char* name;
  typeTraitsBase* next = nullptr;  // link of the pending registrations

 protected:
  // A copy takes the name only: it is not registered.
  typeTraitsBase(const typeTraitsBase& other) : name(other.name) {}
};

// Making and deleting objects of T.
template <class T>
class typeTraitsTBase : public typeTraitsBase {
 public:
  using typeTraitsBase::typeTraitsBase;

  void* createNew() override { return heapNew<T>(); }
  void* placeNew(void* address) override {
    if (address != nullptr) ::new (address) T();
    return address;
  }
  uint32_t getSize() const override { return static_cast<uint32_t>(sizeof(T)); }
  void deleteVoid(void* object) override { heapDelete(static_cast<T*>(object)); }
};

// The conversions between T and its persistent part. dynamic_cast also finds the part when
// T holds it as a virtual base, and refuses objects of other types.
template <class T>
class persistentTypeTraits final : public typeTraitsTBase<T> {
 public:
  using typeTraitsTBase<T>::typeTraitsTBase;
  persistentTypeTraits(const persistentTypeTraits&) = default;

  persistent* getPersistent(void* object) override { return static_cast<T*>(object); }
  void* getFromPersistent(persistent* object) override { return dynamic_cast<T*>(object); }
  bool assign(void* slot, persistent* object) override {
    T* typed = dynamic_cast<T*>(object);
    *static_cast<T**>(slot) = typed;
    return typed != nullptr || object == nullptr;
  }
};

// The lazily made statics of the storable type T: its registered traits (r2) and their
// unregistered copy (r1), each freed by a cleanup object when the library closes.
template <class T>
class typeStatics {
 public:
  // Null when the library heap gives nothing or the type has no name yet.
  static typeTraitsBase* getR2() {
    r2_cleanup.ref();
    if (r2 == nullptr) {
      const char* name = T::typeName();
      if (name[0] != '\0') r2 = heapNew<persistentTypeTraits<T>>(name);
    }
    return r2;
  }
  static typeTraitsBase* getR1() {
    r1_cleanup.ref();
    if (r1 == nullptr && getR2() != nullptr) r1 = heapNew<persistentTypeTraits<T>>(*r2);
    return r1;
  }

 private:
  struct class_r2 final : cleanupObject {
    void cleanup() override {
      heapDelete(r2);
      r2 = nullptr;
    }
  };
  struct class_r1 final : cleanupObject {
    void cleanup() override {
      heapDelete(r1);
      r1 = nullptr;
    }
  };

  static inline persistentTypeTraits<T>* r2 = nullptr;
  static inline persistentTypeTraits<T>* r1 = nullptr;
  static inline class_r2 r2_cleanup;
  static inline class_r1 r1_cleanup;
};

// The type name of a template type, composed from its pieces on first use into a text on
// the library heap (sVar) and freed when the library closes. Owner is the named type.
template <class Owner>
class composedTypeName {
 public:
  // The name; empty while the heap cannot hold it or a piece is empty (a later call tries
  // again).
  template <class... Pieces>
  static const char* get(Pieces... pieces) {
    sVar_cleanup.ref();
    if (sVar != nullptr && !sVar->empty()) return sVar->c_str();
    if (((pieces[0] == '\0') || ...)) return "";
    if (sVar == nullptr) sVar = heapNew<sstring>();
    if (sVar == nullptr) return "";
    if (!(sVar->add(pieces) && ...)) sVar->clear();
    return sVar->c_str();
  }

 private:
  struct class_sVar final : cleanupObject {
    void cleanup() override {
      heapDelete(sVar);
      sVar = nullptr;
    }
  };

  static inline sstring* sVar = nullptr;
  static inline class_sVar sVar_cleanup;
};

}  // namespace ZiDivu

// The members every storable class T declares besides its own persist and its static
// typeName(): the registered traits, their unregistered copy and the type name.
#define ZIDIVU_STORABLE(T)                                                                  \
 public:                                                                                    \
  static ::ZiDivu::typeTraitsBase* getR2() { return ::ZiDivu::typeStatics<T>::getR2(); }    \
  ::ZiDivu::typeTraitsBase* _r1_() override { return ::ZiDivu::typeStatics<T>::getR1(); } \
  const char* getTypeName() const override { return typeName(); }

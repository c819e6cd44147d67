#pragma once
// The type registry: the traits of every storable type by its type name. Traits register
// when they are made; they become findable when the registry next validates, which moves
// the pending registrations (newest first) in. A name keeps the first traits registered
// under it, and indices count from 0 in registration order. The registry lives on the
// library heap and is freed when the library closes.

#include <cstdint>

#include "motion/heap_vector.h"
#include "motion/string_to_int_map.h"
#include "motion/type_traits.h"

namespace ZiDivu {

class typeManager {
 public:
  // The traits registered under name; null for a name that no type registered.
  static typeTraitsBase* getTypeTraits(const char* name);
  // The traits at a registry index; null outside the registry.
  static typeTraitsBase* getTypeTraits(int32_t index);
  // Moves the pending registrations into the registry.
  static void validate();

  // Called by the traits themselves.
  static void enlist(typeTraitsBase* traits);
  static void withdraw(typeTraitsBase* traits);

 private:
  friend class class_typeManager;
  friend class class_registrationList;

  static bool make_registry();
  static bool register_traits(typeTraitsBase* traits);

  static typeTraitsBase* registrationList;
  static stringToIntMap* theTD;                // name -> index
  static heapVector<typeTraitsBase*>* theTRB;  // traits in index order
};

}  // namespace ZiDivu

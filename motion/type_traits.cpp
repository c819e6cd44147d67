/*
 * Keeps every traits object in the type registry's pending list from its construction to its
 * destruction, and stores an object through its persistent part.
 */
#include "motion/type_traits.h"

#include "motion/persistent.h"
#include "motion/type_manager.h"

namespace ZiDivu {

typeTraitsBase::typeTraitsBase(const char* typeName) : name(typeName) {
  typeManager::enlist(this);
}

typeTraitsBase::~typeTraitsBase() { typeManager::withdraw(this); }

void typeTraitsBase::persist(archive& into, void* object) {
  if (persistent* stored = getPersistent(object)) stored->persist(into);
}

}  // namespace ZiDivu

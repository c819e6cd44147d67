#include "motion/type_manager.h"

namespace ZiDivu {

typeTraitsBase* typeManager::registrationList = nullptr;
stringToIntMap* typeManager::theTD = nullptr;
heapVector<typeTraitsBase*>* typeManager::theTRB = nullptr;

// Frees the registry when the library closes.
class class_typeManager final : public cleanupObject {
 public:
  void cleanup() override {
    heapDelete(typeManager::theTD);
    heapDelete(typeManager::theTRB);
    typeManager::theTD = nullptr;
    typeManager::theTRB = nullptr;
  }
};

// Forgets the pending registrations; the traits stay with their types.
class class_registrationList final : public cleanupObject {
 public:
  void cleanup() override {
    while (typeManager::registrationList != nullptr) {
      typeTraitsBase* traits = typeManager::registrationList;
      typeManager::registrationList = traits->next;
      traits->next = nullptr;
    }
  }
};

namespace {
class_typeManager s_registry_cleanup;
class_registrationList s_pending_cleanup;
}  // namespace

void typeManager::enlist(typeTraitsBase* traits) {
  for (typeTraitsBase* pending = registrationList; pending != nullptr; pending = pending->next) {
    if (pending == traits) return;
  }
  traits->next = registrationList;
  registrationList = traits;
}

void typeManager::withdraw(typeTraitsBase* traits) {
  for (typeTraitsBase** link = &registrationList; *link != nullptr; link = &(*link)->next) {
    if (*link == traits) {
      *link = traits->next;
      traits->next = nullptr;
      break;
    }
  }
  // Registered traits that go away leave their name unfindable until it registers again.
  if (theTRB == nullptr) return;
  for (typeTraitsBase*& registered : *theTRB) {
    if (registered == traits) registered = nullptr;
  }
}

bool typeManager::make_registry() {
  if (theTD == nullptr) theTD = heapNew<stringToIntMap>();
  if (theTRB == nullptr) theTRB = heapNew<heapVector<typeTraitsBase*>>();
  return theTD != nullptr && theTRB != nullptr;
}

bool typeManager::register_traits(typeTraitsBase* traits) {
  const int32_t known = theTD->getIndex(traits->name);
  if (known >= 0) {
    // The first traits of a name stay, unless they have gone away.
    typeTraitsBase*& registered = (*theTRB)[static_cast<uint32_t>(known)];
    if (registered == nullptr) registered = traits;
    return true;
  }
  if (!theTRB->push(traits)) return false;
  if (theTD->add(traits->name) != static_cast<int32_t>(theTRB->size()) - 1) {
    theTRB->pop();
    return false;
  }
  return true;
}

void typeManager::validate() {
  if (registrationList == nullptr || !make_registry()) return;
  typeTraitsBase* pending = registrationList;
  registrationList = nullptr;
  // Newest first, so of two pending traits of one name the newer is taken. Traits the
  // heap could not take in stay pending for the next validation.
  typeTraitsBase** kept = &registrationList;
  while (pending != nullptr) {
    typeTraitsBase* traits = pending;
    pending = traits->next;
    traits->next = nullptr;
    if (!register_traits(traits)) {
      *kept = traits;
      kept = &traits->next;
    }
  }
}

typeTraitsBase* typeManager::getTypeTraits(const char* name) {
  validate();
  if (theTD == nullptr || theTRB == nullptr) return nullptr;
  return getTypeTraits(theTD->getIndex(name));
}

typeTraitsBase* typeManager::getTypeTraits(int32_t index) {
  if (theTRB == nullptr || index < 0 || static_cast<uint32_t>(index) >= theTRB->size()) {
    return nullptr;
  }
  return (*theTRB)[static_cast<uint32_t>(index)];
}

}  // namespace ZiDivu

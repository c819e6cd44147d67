#pragma once
// The object manager of one archive. It numbers objects from 0 in the order in which they
// first appear in the stream, so that writing stores an object once and every later
// pointer to it as a reference, and reading resolves references, later ones included: a
// reference to an object that the stream has not brought yet waits until loading ends.
// Objects a load made belong to the archive until a loaded pointer takes them; when
// loading ends, those that no pointer took are deleted. A failed load is undone whole:
// every pointer field it filled is cleared and every object it made is deleted.
// An owning request (from an owning field) claims its object: a second one to the same
// object is refused, since two owners would delete it twice.

#include <cstdint>

#include "motion/heap_vector.h"
#include "motion/type_traits.h"

namespace ZiDivu {

class consoleObjectManager {
 public:
  consoleObjectManager() = default;
  ~consoleObjectManager();
  consoleObjectManager(const consoleObjectManager&) = delete;
  consoleObjectManager& operator=(const consoleObjectManager&) = delete;

  // Numbers an object by its persistent view; raw is the object as its traits know it. A
  // view already numbered gives its id and isNew false; otherwise the object takes the
  // next id. False when the heap cannot hold the entry.
  bool addObjectImpl(persistent* view, void* raw, typeTraitsBase& traits, int32_t& id,
                     bool& isNew, bool madeByReading);
  // Stores the object numbered id into the pointer field at slot, through the traits of
  // the field's type: at once when the object is known, otherwise when loading ends. False
  // when the object is not of the field's type (the field is then null), when an owning
  // request finds the object owned already (the field stays null), or the heap cannot hold
  // the request.
  bool request(int32_t id, void* slot, typeTraitsBase& traits, bool owning = false);
  // Ends loading. Unless told to discard, resolves every waiting request (in id order,
  // each id's in order of arrival; an id that no object took gives null) and deletes the
  // objects that no pointer took. Discarding, or when a request found an object of another
  // type, clears every field it filled and deletes every object the load made instead.
  // Forgets everything. False when the load was discarded.
  bool finishRequests(bool discard);
  // Forgets the waiting requests unresolved, then ends loading.
  void dropRequests();

  int32_t objectCount() const { return static_cast<int32_t>(states_.size()); }

 private:
  struct objectState {
    persistent* view;
    void* raw;
    typeTraitsBase* traits;
    bool madeByReading;  // made by this load
    bool taken;          // a loaded pointer holds it
    bool owned;          // an owning pointer holds it
  };
  struct addressEntry {
    const persistent* view;
    int32_t id;
  };
  struct unresolvedReq {
    int32_t id;
    uint32_t arrival;
    void* slot;
    typeTraitsBase* traits;
    bool owning;
  };
  struct filledSlot {
    void* slot;
    typeTraitsBase* traits;
  };

  bool resolve(objectState* state, void* slot, typeTraitsBase& traits, bool owning);
  void release_objects(bool discard);
  // Position in addresses_ of the first entry not below view.
  uint32_t address_position(const persistent* view) const;

  heapVector<addressEntry> addresses_;  // ordered by address
  heapVector<objectState> states_;      // indexed by id
  heapVector<unresolvedReq> pending_;   // in order of arrival
  heapVector<filledSlot> filled_;       // every field a resolved request filled
};

}  // namespace ZiDivu

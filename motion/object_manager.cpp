/*
 * Maps objects to dense ids while storing or loading, and fills pointer fields from ids, queuing
 * requests for ids not yet registered. states_, indexed by id, and addresses_, sorted by address,
 * are kept holding the same objects. finishRequests resolves the queue. release_objects then
 * deletes the objects made by reading that no field took, or all of them on discard, and clears
 * every table so ids restart at 0.
 */
#include "motion/object_manager.h"

#include <algorithm>
#include <functional>

namespace ZiDivu {

consoleObjectManager::~consoleObjectManager() { dropRequests(); }

// Lower bound under std::less, which orders any pointers: the first position whose address is not
// below view.
uint32_t consoleObjectManager::address_position(const persistent* view) const {
  uint32_t low = 0;
  uint32_t high = addresses_.size();
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (std::less<const persistent*>()(addresses_[middle].view, view)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool consoleObjectManager::addObjectImpl(persistent* view, void* raw, typeTraitsBase& traits,
                                         int32_t& id, bool& isNew, bool madeByReading) {
  const uint32_t position = address_position(view);
  if (position < addresses_.size() && addresses_[position].view == view) {
    id = addresses_[position].id;
    isNew = false;
    return true;
  }
  // Ids are positions in states_, so with three objects registered the next one gets id 3.
  if (states_.size() >= INT32_MAX) return false;
  const int32_t next = static_cast<int32_t>(states_.size());
  if (!states_.push(objectState{view, raw, &traits, madeByReading, false, false})) return false;
  if (!addresses_.insert(position, addressEntry{view, next})) {
    // The state is popped when the address cannot be inserted, so the two tables stay in step.
    states_.pop();
    return false;
  }
  id = next;
  isNew = true;
  return true;
}

bool consoleObjectManager::resolve(objectState* state, void* slot, typeTraitsBase& traits,
                                   bool owning) {
  // A second owning request for an object that is already owned fails, and the field is left null.
  if (owning && state != nullptr && state->owned) {
    traits.assign(slot, nullptr);
    return false;
  }
  // Recorded first, so that a discarded load can clear every field it filled.
  if (!filled_.push(filledSlot{slot, &traits})) {
    traits.assign(slot, nullptr);
    return false;
  }
  if (!traits.assign(slot, state != nullptr ? state->view : nullptr)) return false;
  if (state != nullptr) {
    state->taken = true;
    state->owned = state->owned || owning;
  }
  return true;
}

bool consoleObjectManager::request(int32_t id, void* slot, typeTraitsBase& traits,
                                   bool owning) {
  if (id >= 0 && static_cast<uint32_t>(id) < states_.size()) {
    return resolve(&states_[static_cast<uint32_t>(id)], slot, traits, owning);
  }
  // arrival is the position in the queue, so sorting keeps the order of requests for the same id.
  return pending_.push(unresolvedReq{id, pending_.size(), slot, &traits, owning});
}

bool consoleObjectManager::finishRequests(bool discard) {
  if (!discard) {
    std::sort(pending_.begin(), pending_.end(),
              [](const unresolvedReq& a, const unresolvedReq& b) {
                return a.id != b.id ? a.id < b.id : a.arrival < b.arrival;
              });
    for (const unresolvedReq& waiting : pending_) {
      const bool known = waiting.id >= 0 && static_cast<uint32_t>(waiting.id) < states_.size();
      objectState* state = known ? &states_[static_cast<uint32_t>(waiting.id)] : nullptr;
      // An id that is still unknown, such as -1, resolves to null and succeeds. Any failure marks
      // the whole load as discarded, yet the remaining requests are still resolved.
      if (!resolve(state, waiting.slot, *waiting.traits, waiting.owning)) discard = true;
    }
  }
  pending_.clear();
  release_objects(discard);
  return !discard;
}

void consoleObjectManager::dropRequests() {
  pending_.clear();
  // Without discard, filled fields keep their objects, and only unclaimed objects made by reading
  // are deleted.
  release_objects(false);
}

void consoleObjectManager::release_objects(bool discard) {
  if (discard) {
    // The fields first, while every object that holds one is still there.
    for (const filledSlot& filled : filled_) filled.traits->assign(filled.slot, nullptr);
  }
  filled_.clear();
  addresses_.clear();
  for (const objectState& state : states_) {
    if (state.madeByReading && (discard || !state.taken)) state.traits->deleteVoid(state.raw);
  }
  states_.clear();
}

}  // namespace ZiDivu

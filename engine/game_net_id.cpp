/*
 * Fills and empties the registry's slots. Register sends a kNoId request to register_free, which
 * takes the lowest free slot of the first or second range by the element's range flags, or else
 * rounds the third range from last_id_. An explicit id goes to register_at, which evicts the
 * slot's holder and registers it again with a free id. take writes the slot and the element's
 * network_id_ together, and UnRegister clears both. The namespace-level GetID and SetID reach the
 * registry only through g_Manager.
 */
#include "engine/game_net_id.h"

#include <algorithm>

#include "obj/elements/net_updater_element.h"
#include "obj/object.h"

namespace GameNetId {

Manager* g_Manager = nullptr;

namespace {

bool in_range(int32_t id) { return id >= 0 && id < kSlotCount; }

}  // namespace

// The second bound is clamped against the already clamped first, so Manager(50, 20) gives A = B =
// 50 and an empty second range; last_id_ = B - 1 makes B the first third-range id handed out.
Manager::Manager(int32_t first_bound, int32_t second_bound)
    : first_bound_(std::clamp(first_bound, 0, kSlotCount)),
      second_bound_(std::clamp(second_bound, first_bound_, kSlotCount)),
      last_id_(second_bound_ - 1) {}

int32_t Manager::Register(Obj::NetUpdaterElement* element, int32_t id) {
  if (element == nullptr) return kNoId;
  if (id == kNoId) return register_free(element);
  if (!in_range(id)) return kNoId;
  return register_at(element, id);
}

int32_t Manager::register_free(Obj::NetUpdaterElement* element) {
  int32_t id = kNoId;
  if (element->GetFirstRangeFlag() != 0) {
    id = lowest_free(0, first_bound_);
  } else if (element->GetSecondRangeFlag() != 0) {
    id = lowest_free(first_bound_, second_bound_);
  } else {
    id = next_free_after_last();
    // Only third-range ids move last_id_; the first two ranges always search upward from their low
    // end.
    if (id != kNoId) last_id_ = id;
  }
  if (id == kNoId) {
    element->network_id_ = kNoId;
    return kNoId;
  }
  take(element, id);
  return id;
}

int32_t Manager::register_at(Obj::NetUpdaterElement* element, int32_t id) {
  // A slot already held by this element counts as no displacement, so registering an element at
  // its own id just takes the slot again.
  Obj::NetUpdaterElement* displaced = slots_[id] != element ? slots_[id] : nullptr;
  if (displaced != nullptr) UnRegister(id);
  if (in_range(element->network_id_) && slots_[element->network_id_] == element) slots_[element->network_id_] = nullptr;
  take(element, id);
  // The displaced element is registered again only after the new holder has its slot, so it cannot
  // get the same id back; with no free id in its range it ends with kNoId.
  if (displaced != nullptr) register_free(displaced);
  return id;
}

int32_t Manager::lowest_free(int32_t begin, int32_t end) const {
  for (int32_t id = begin; id < end; ++id) {
    if (slots_[id] == nullptr) return id;
  }
  return kNoId;
}

// Round the third range from the slot after the last id, never coming back to the last
// id itself, even when it has been freed since.
int32_t Manager::next_free_after_last() const {
  const int32_t count = kSlotCount - second_bound_;
  for (int32_t step = 1; step <= count; ++step) {
    // With B = 100 and last_id_ = 299, step 1 gives 100 + 200 % 200 = 100, so the search wraps to
    // the start of the range; with B = 300 the count is 0 and no id is found.
    const int32_t id = second_bound_ + (last_id_ - second_bound_ + step) % count;
    if (id != last_id_ && slots_[id] == nullptr) return id;
  }
  return kNoId;
}

void Manager::take(Obj::NetUpdaterElement* element, int32_t id) {
  slots_[id] = element;
  element->network_id_ = id;
}

void Manager::UnRegister(int32_t id) {
  if (!in_range(id)) return;
  if (slots_[id] != nullptr) slots_[id]->network_id_ = kNoId;
  slots_[id] = nullptr;
}

int32_t Manager::GetID(const Obj::Object* object) const {
  if (object == nullptr) return kNoId;
  for (int32_t id = 0; id < kSlotCount; ++id) {
    if (slots_[id] != nullptr && slots_[id]->GetOwner() == object) return id;
  }
  return kNoId;
}

void Manager::SetID(const Obj::Object* object, int32_t id) {
  if (object == nullptr) return;
  auto* element = static_cast<Obj::NetUpdaterElement*>(object->GetElement(Obj::NetUpdaterElement::kType));
  if (element != nullptr) SetElementId(element, id);
}

void Manager::SetElementId(Obj::NetUpdaterElement* element, int32_t id) {
  UnRegister(element->GetNetworkId());
  if (id != kNoId) Register(element, id);
}

Obj::NetUpdaterElement* Manager::GetElement(int32_t id) const { return in_range(id) ? slots_[id] : nullptr; }

int32_t GetID(const Obj::Object* object) { return g_Manager != nullptr ? g_Manager->GetID(object) : kNoId; }

void SetID(const Obj::Object* object, int32_t id) {
  if (g_Manager != nullptr) g_Manager->SetID(object, id);
}

}  // namespace GameNetId

/*
 * Gives an object a limited life: Initialize turns a described lifetime into a death time on the
 * game clock, and each Update compares the clock with it. At the death time the element asks its
 * object's other elements to stop. On later frames it flags the stopped ones dying and marks the
 * object for deletion once none is still running. The manager owns a pool of these elements and
 * runs Update on each active one every frame.
 */
#include "obj/elements/death_element.h"

#include "engine/game_timer.h"
#include "obj/description.h"
#include "obj/element_factory.h"
#include "obj/object.h"

namespace Obj {

namespace {

constexpr checksum32 kLifetime = 0xC218CF77;  // "lifetime"

// Without a timer manager the clock reads 0, so a death time of 0 is reached and any later one is
// not.
uint32_t game_time() { return Tmr::g_Manager != nullptr ? Tmr::g_Manager->GetGameTime() : 0; }

}  // namespace

bool DeathElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  int lifetime = 0;
  if (Description::Get(description, kLifetime, lifetime)) {
    SetLifetime(static_cast<uint32_t>(lifetime));
    // A described lifetime also restarts the countdown of an element that was already stopping,
    // which SetLifetime alone does not.
    stopping_ = false;
  }
  return true;
}

// For example, game time 5000 and a lifetime of 2000 give a death time of 7000.
void DeathElement::SetLifetime(uint32_t lifetime) { death_time_ = game_time() + lifetime; }

void DeathElement::Update() {
  // Because stopping_ is checked first, stop_others runs only once, and the first marking pass
  // comes a frame after it.
  if (stopping_) {
    mark_when_all_stopped();
  } else if (game_time() >= death_time_) {
    stop_others();
    stopping_ = true;
  }
}

void DeathElement::stop_others() {
  Object* object = GetOwner();
  if (object == nullptr) return;
  for (Element* element : object->GetElementList()) {
    if (element != nullptr && element != this) element->Stop();
  }
}

void DeathElement::mark_when_all_stopped() {
  Object* object = GetOwner();
  if (object == nullptr) return;
  bool running = false;
  for (Element* element : object->GetElementList()) {
    // The element skips itself, so it never keeps its own object from being deleted.
    if (element == nullptr || element == this) continue;
    if (element->IsStopped()) {
      element->SetFlags(kDying);
    } else {
      running = true;
    }
  }
  // This runs each frame until every other element reports stopped, and the dying flag is set
  // again on each pass.
  if (!running) object->MarkForDelete(false);
}

DeathElementManager::DeathElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count)
    : ElementManager(order, size, count) {
  CreateElementPool(name, size, "DeathElement");
  Initialize();
}

void DeathElementManager::Update() {
  ForEachActive<DeathElement>([](DeathElement& element) { element.Update(); });
}

bool RegisterDeathElement() {
  // Without a factory nothing is registered and the result is false.
  return g_ElementFactory != nullptr &&
         g_ElementFactory->Register({"death", &DeathElement::s_Create, &CreateManager<DeathElementManager>,
                                     DeathElementManager::kOrder, sizeof(DeathElement), DeathElementManager::kCount,
                                     nullptr});
}

}  // namespace Obj

#include "obj/simple_physics_manager.h"

#include <cstdint>

#include "core/mem.h"

namespace Physics {

namespace {

// Carries nothing: only its existence counts.
struct World : public Mem::Allocated {
  uint8_t placeholder = 0;
};

}  // namespace

// The world would otherwise be lost with the manager.
SimpleManager::~SimpleManager() { DestroyWorld(); }

void SimpleManager::ResetWorld() {
  DestroyWorld();
  ResetClock();
  set_world(new World);
}

void SimpleManager::DestroyWorld() {
  delete static_cast<World*>(GetWorld());
  set_world(nullptr);
}

}  // namespace Physics

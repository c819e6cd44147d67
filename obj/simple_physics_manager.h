#pragma once
// The physics manager of this game: its world is a placeholder of one byte whose only use
// is to exist, and whose step does nothing; the physics elements do the work themselves.

#include "obj/physics_manager.h"

namespace Physics {

class SimpleManager : public Manager {
 public:
  SimpleManager() = default;
  ~SimpleManager() override;

  // The old world goes, the clock restarts and a new placeholder becomes the world.
  void ResetWorld() override;
  void DestroyWorld() override;
  void Step(unsigned int ms) override { static_cast<void>(ms); }
};

}  // namespace Physics

#pragma once
// The physics manager: lets simulated time catch up with the game clock once a frame, in
// sub-steps of at most 34 ms, and in each sub-step steps every live element of the
// categories "physics", "movement_logic" and "trigger", in that order, then its physics
// world. Those elements are stepped only from here; their managers do nothing per frame.
// Until a world exists (ResetWorld) nothing is stepped. The manager is abstract over the
// world; the one kind made is the simple manager.
//
// Main thread only; a frame's stepping allocates nothing.

#include <cstdint>

#include "core/crc.h"
#include "core/mem.h"
#include "core/task.h"

namespace Obj {
class ElementManager;
}

namespace Physics {

class Manager : public Mem::Allocated {
 public:
  // Of equal priority with the object manager's task and added after it, so it runs first.
  static constexpr unsigned int kTaskPriority = 0x7FFFFFFF;
  static constexpr uint32_t kStepLength = 34;
  // A shorter remainder waits for a later frame.
  static constexpr uint32_t kMinStep = 9;
  // checksum32 of the stepped categories.
  static constexpr checksum32 kPhysicsCategory = 0x27CE181C;        // "physics"
  static constexpr checksum32 kMovementLogicCategory = 0xD6FC9F47;  // "movement_logic"
  static constexpr checksum32 kTriggerCategory = 0xE594F0A2;        // "trigger"

  // Creates g_Manager as a simple manager and registers the module "physics" with the
  // script machine, when there is one. Always true.
  static bool Setup();
  // Deletes g_Manager, whose task leaves the logic tasks. Always true.
  static bool Shutdown();

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  // Deletes the task.
  virtual ~Manager();

  // A new world, simulated from the game time of now.
  virtual void ResetWorld() = 0;
  virtual void DestroyWorld() = 0;
  // The world's own step, after the elements'.
  virtual void Step(unsigned int ms) = 0;

  // Null while there is no world.
  void* GetWorld() const { return world_; }
  // 34 ms for each sub-step taken in the last frame.
  uint32_t GetSimTime() const { return sim_time_; }
  void SetSimTime(uint32_t ms) { sim_time_ = ms; }
  uint32_t GetStepCount() const { return step_count_; }
  // Simulation restarts from the game time of now.
  void ResetClock();

  Tsk::BaseTask& GetTask() { return task_; }

 protected:
  // The task joins the main loop's logic tasks; the sim clock starts at the game time.
  Manager();

  void set_world(void* world) { world_ = world; }

 private:
  static void s_physics_process(Tsk::Task<Manager>& task);
  void process();
  void sub_step(uint32_t ms);

  Tsk::Task<Manager> task_;
  void* world_ = nullptr;
  uint32_t sim_clock_ = 0;
  uint32_t step_length_ = kStepLength;
  uint32_t sim_time_ = 0;
  uint32_t step_count_ = 0;
};

extern Manager* g_Manager;

// The stepping of one manager's elements, in pool slot order, skipping the paused and the
// dying. The physics walk first advances the pass counter (1 to 127, then 0) and steps each
// element at most once per walk.
void physics_loop(Obj::ElementManager& manager, unsigned int ms);
void movement_logic_loop(Obj::ElementManager& manager, unsigned int ms);
void trigger_loop(Obj::ElementManager& manager, unsigned int ms);

}  // namespace Physics

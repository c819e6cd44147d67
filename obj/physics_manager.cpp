/*
 * Runs the physics manager's once-a-frame task. Set-up creates the single simple manager and
 * registers the "physics" module. Each frame, process walks the simulated clock forward towards
 * the game time in bounded sub-steps. Each sub-step visits every element manager of the physics,
 * movement-logic and trigger categories in turn, then calls the world's own Step. A file-wide pass
 * counter, shared by all physics walks, lets each walk step a physics element only once.
 */
#include "obj/physics_manager.h"

#include "core/link.h"
#include "core/mainloop.h"
#include "engine/game_timer.h"
#include "obj/element_manager.h"
#include "obj/elements/base_physics_element.h"
#include "obj/elements/movement_logic_element.h"
#include "obj/elements/trigger_element.h"
#include "obj/manager.h"
#include "obj/physics_module.h"
#include "obj/simple_physics_manager.h"
#include "script/host/script_manager.h"

namespace Physics {

Manager* g_Manager = nullptr;

namespace {

// Advanced before every physics walk; 0 at program start.
int8_t cur_process_id = 0;

// Without a timer manager the game time reads as 0, so the sim clock stops and no sub-steps run.
uint32_t game_time() { return Tmr::g_Manager != nullptr ? Tmr::g_Manager->GetGameTime() : 0; }

using Loop = void (*)(Obj::ElementManager& manager, unsigned int ms);

// Every manager of the category, in the object manager's update order.
void for_each_manager(checksum32 category, Loop loop, unsigned int ms) {
  if (Obj::g_Manager == nullptr) return;
  Link::Iterator<Obj::ElementManager> iterator;
  for (Obj::ElementManager* manager = Obj::g_Manager->GetFirstElementManagerByCategory(iterator, category);
       manager != nullptr; manager = Obj::g_Manager->GetNextElementManagerByCategory(iterator, category)) {
    loop(*manager, ms);
  }
}

}  // namespace

bool Manager::Setup() {
  // An existing manager is kept, so a second Setup does not replace the world.
  if (g_Manager == nullptr) g_Manager = new SimpleManager;
  if (Script::g_Manager != nullptr && Script::g_Manager->GetMachine() != nullptr) {
    Script::g_Manager->GetMachine()->RegisterModule(&PHYSICS_Module);
  }
  return true;
}

bool Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
  return true;
}

// The task carries this manager as its data, so s_physics_process can reach process. Starting
// sim_clock_ at the current game time keeps the first frame from replaying all the time before
// construction.
Manager::Manager() : task_(&s_physics_process, *this, kTaskPriority), sim_clock_(game_time()) {
  if (Mlp::g_Manager != nullptr) Mlp::g_Manager->AddLogicTask(task_);
}

// Taking the task out of the logic tasks stops the main loop from calling into a manager that is
// being deleted.
Manager::~Manager() { task_.Remove(); }

void Manager::ResetClock() {
  sim_clock_ = game_time();
  sim_time_ = 0;
  step_count_ = 0;
}

void Manager::s_physics_process(Tsk::Task<Manager>& task) { task.GetData().process(); }

// Unsigned throughout: a clock that stands still or goes back takes no sub-step, and the
// sim clock is never moved back.
void Manager::process() {
  if (world_ == nullptr) return;
  const uint32_t now = game_time();
  uint32_t steps = 0;
  // With 80 ms to catch up and 34 ms steps, the loop takes 34, 34 and then 12 (12 is at least
  // kMinStep). With 38 ms to catch up it takes 34, and the 4 ms left waits for a later frame.
  while (sim_clock_ < now) {
    uint32_t ms = now - sim_clock_;
    if (ms > step_length_) {
      ms = step_length_;
    } else if (ms < kMinStep) {
      break;
    }
    sub_step(ms);
    sim_clock_ += ms;
    ++steps;
  }
  // Counts only this frame's sub-steps; it is 0 when the clock did not advance.
  step_count_ = steps;
  SetSimTime(step_length_ * steps);
}

void Manager::sub_step(uint32_t ms) {
  for_each_manager(kPhysicsCategory, &physics_loop, ms);
  for_each_manager(kMovementLogicCategory, &movement_logic_loop, ms);
  for_each_manager(kTriggerCategory, &trigger_loop, ms);
  Step(ms);
}

void physics_loop(Obj::ElementManager& manager, unsigned int ms) {
  // The id runs 1 to 127 and wraps to 0, staying within int8_t. After 128 walks an id comes back,
  // so a stale pass id can match again.
  cur_process_id = cur_process_id == 127 ? 0 : static_cast<int8_t>(cur_process_id + 1);
  manager.ForEachActive<Obj::BasePhysicsElement>([ms](Obj::BasePhysicsElement& element) {
    if (element.GetPassId() == cur_process_id) return;
    element.SetPassId(cur_process_id);
    element.Step(ms);
  });
}

void movement_logic_loop(Obj::ElementManager& manager, unsigned int ms) {
  // There is no pass check here, so an element is stepped each time the walk reaches it.
  manager.ForEachActive<Obj::MovementLogicElement>([ms](Obj::MovementLogicElement& element) { element.Step(ms); });
}

void trigger_loop(Obj::ElementManager& manager, unsigned int ms) {
  manager.ForEachActive<Obj::TriggerElement>([ms](Obj::TriggerElement& element) { element.Step(ms); });
}

}  // namespace Physics

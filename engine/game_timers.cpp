/*
 * Runs the game timers: TimerManager keeps them in one list, its logic task calls UpdateTimers
 * each pass, and that calls each timer's Update before deleting at most one dead timer. A timer
 * measures everything against the game time from g_Manager, read through game_time(), so it
 * follows the clock's scaling and jumps. When a timer is due, Update either fires the periodic
 * callback and event or calls Expire, which calls back, posts the expired event and marks the
 * timer dead. The script natives name timers by an identifier's checksum and act only when
 * g_TimerManager exists.
 */
#include "engine/game_timers.h"

#include "core/mainloop.h"
#include "engine/game_timer.h"
#include "engine/script_event.h"
#include "engine/script_sequence.h"
#include "platform/os.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"
#include "script/vm/qel_string.h"

namespace Tmr {

TimerManager* g_TimerManager = nullptr;

namespace {

// Whether "CreateTimer" refused a negative duration since the manager was made.
bool s_negative_duration_reported = false;

// Without a clock every timer reads 0, so no time passes for it and none fires while its duration
// is above 0.
unsigned int game_time() { return g_Manager != nullptr ? g_Manager->GetGameTime() : 0; }

// Only while the script sequences run.
template <class TimerEvent>
void post_to_sequences(unsigned int id) {
  if (Obj::g_ScriptSequenceManager == nullptr) return;
  const TimerEvent event(id);
  Obj::g_ScriptSequenceManager->HandleEvent(&event);
}

}  // namespace

// ---- one timer ------------------------------------------------------------------------------

void GameTimer::Init(unsigned int id, unsigned int duration, bool expire_once, TimerCallback expiry_callback,
                     void* user_data, TimerCallback tick_callback) {
  id_ = id;
  duration_ = duration;
  expire_once_ = expire_once;
  expiry_callback_ = expiry_callback;
  user_data_ = user_data;
  tick_callback_ = tick_callback;
  start_time_ = game_time();
  pause_time_ = 0;
  paused_ = false;
  destroyed_ = false;
}

// The paused flag, not a pause time of 0, tells a paused timer: scripts start at game time 0.
unsigned int GameTimer::elapsed(unsigned int now) const {
  // Unsigned: start 1000 and now 1250 give 250; paused at 1100, it gives 100 whatever now is.
  return (paused_ ? pause_time_ : now) - start_time_;
}

void GameTimer::Update() {
  if (destroyed_ || paused_) return;
  const unsigned int now = game_time();
  const unsigned int since_start = now - start_time_;
  if (tick_callback_ != nullptr) tick_callback_(id_, user_data_, now, since_start);
  // The tick callback may have destroyed the timer.
  if (since_start < duration_ || destroyed_) return;
  // A new period starts at now, not at the old end: with start 1000 and duration 500, first seen
  // due at 1520, the 20 ms overshoot is dropped and the next period runs from 1520.
  start_time_ = now;
  if (expire_once_) {
    // The period was restarted just before, so Expire hands the expiry callback an elapsed time of
    // 0 here, while a periodic timer's callback gets since_start.
    Expire();
    return;
  }
  if (expiry_callback_ != nullptr) expiry_callback_(id_, user_data_, now, since_start);
  post_to_sequences<Obj::ScriptEvent_TimerPeriod>(id_);
}

void GameTimer::Expire() {
  // A dead timer neither calls back nor posts a second time.
  if (destroyed_) return;
  if (expiry_callback_ != nullptr) {
    const unsigned int now = game_time();
    expiry_callback_(id_, user_data_, now, elapsed(now));
  }
  post_to_sequences<Obj::ScriptEvent_TimerExpired>(id_);
  Destroy();
}

unsigned int GameTimer::GetTimeRemaining() const {
  const unsigned int spent = elapsed(game_time());
  // A duration of 3000 with 1200 spent gives 1800; 3500 spent gives 0 rather than a wrapped value.
  return spent < duration_ ? duration_ - spent : 0;
}

void GameTimer::Pause() {
  // A second Pause keeps the first pause time, so the time remaining stays frozen at the first
  // pause.
  if (paused_) return;
  paused_ = true;
  pause_time_ = game_time();
}

void GameTimer::Unpause() {
  if (!paused_) return;
  paused_ = false;
  // Start 1000, paused at 1400 and resumed at 2000: start becomes 1600, so elapsed is still 400
  // right after the pause.
  start_time_ += game_time() - pause_time_;
  pause_time_ = 0;
}

// ---- the manager ----------------------------------------------------------------------------

bool TimerManager::Setup() {
  if (g_TimerManager == nullptr) {
    g_TimerManager = new TimerManager();
    if (g_TimerManager == nullptr) return false;
    s_negative_duration_reported = false;
    // Only a newly made manager is added to the logic tasks; without the main loop manager no task
    // runs and the timers move only when UpdateTimers is called.
    if (Mlp::g_Manager != nullptr) Mlp::g_Manager->AddLogicTask(g_TimerManager->update_task_);
  }
  return g_TimerManager->bind_module();
}

void TimerManager::Shutdown() {
  if (g_TimerManager == nullptr) return;
  // The task is taken out of the logic tasks before the manager that holds it is deleted.
  g_TimerManager->update_task_.Remove();
  g_TimerManager->module_ = {};
  delete g_TimerManager;
  g_TimerManager = nullptr;
}

bool TimerManager::bind_module() {
  if (Script::g_Manager == nullptr || Script::g_Manager->GetMachine() == nullptr) return false;
  Script::g_Manager->GetMachine()->RegisterModule(&timer_installer);
  module_ = Script::g_Manager->LoadModule(timer_installer.name, {});
  return module_ && module_->BindNativeFunctions(s_gametimer_function_table);
}

GameTimer* TimerManager::AddTimer(unsigned int id, unsigned int duration, bool expire_once,
                                  TimerCallback expiry_callback, void* user_data, TimerCallback tick_callback) {
  auto* timer = new GameTimer();
  if (timer == nullptr) return nullptr;
  timer->Init(id, duration, expire_once, expiry_callback, user_data, tick_callback);
  // get_timer returns the first match, so a new timer whose id is already listed stays out of
  // reach of the id-based calls until the older one is deleted.
  timers_.Append(&timer->node_);
  return timer;
}

GameTimer* TimerManager::get_timer(unsigned int id) const {
  for (GameTimer* timer : timers_) {
    if (timer->id_ == id) return timer;
  }
  return nullptr;
}

void TimerManager::PauseTimer(unsigned int id) {
  if (GameTimer* timer = get_timer(id)) timer->Pause();
}

void TimerManager::UnpauseTimer(unsigned int id) {
  if (GameTimer* timer = get_timer(id)) timer->Unpause();
}

void TimerManager::DestroyTimer(unsigned int id) {
  if (GameTimer* timer = get_timer(id)) timer->Destroy();
}

unsigned int TimerManager::GetTimerCountdownRemaining(unsigned int id) const {
  const GameTimer* timer = get_timer(id);
  return timer != nullptr ? timer->GetTimeRemaining() : 0;
}

bool TimerManager::IsTimerExpired(unsigned int id) const {
  const GameTimer* timer = get_timer(id);
  return timer == nullptr || timer->destroyed_;
}

unsigned int TimerManager::GetNumTimers() const {
  unsigned int count = 0;
  for ([[maybe_unused]] GameTimer* timer : timers_) ++count;
  return count;
}

void TimerManager::UpdateTimers() {
  // Node by node, the next one taken after the update: a timer appended by a callback is
  // reached in this walk. Nothing leaves the list during it.
  const Link::Node<GameTimer>* head = &timers_.GetHead();
  for (Link::Node<GameTimer>* node = timers_.GetFirstNode(); node != head; node = node->GetNext()) {
    // DestroyTimer and Destroy from a callback only mark a timer, and AddTimer only appends, so
    // the node being walked stays linked.
    node->GetOwner()->Update();
  }
  delete_first_dead_timer();
}

void TimerManager::delete_first_dead_timer() {
  for (GameTimer* timer : timers_) {
    if (!timer->destroyed_) continue;
    // Returning at once keeps the range loop from stepping on from the deleted timer; with three
    // dead timers, three updates clear them.
    delete timer;
    return;
  }
}

void TimerManager::s_update_code(Tsk::Task<TimerManager>& task) { task.GetData().UpdateTimers(); }

// ---- "timer" --------------------------------------------------------------------------------

namespace {

using Qel::Handle;
using Qel::HBHandle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;

// The id is the checksum of the identifier given as the first argument; any other argument, or an
// empty handle, returns false.
bool id_argument(const Params* params, unsigned int& id) {
  HBHandle<Qel::IdentInterface> ident;
  if (!Qel::Builtin::Argument(params, 0, ident) || !ident) return false;
  id = ident->CRC();
  return true;
}

void s_create_timer(Handle<ThreadInterface>, Params* params, Variant&) {
  unsigned int id = 0;
  // The duration must be a script integer; a float is refused like any other type.
  const Variant duration = Qel::Builtin::ValueArgument(params, 1);
  int milliseconds = 0;
  if (g_TimerManager == nullptr || !id_argument(params, id) || !duration.Is(Qelvm::VType::Integer) ||
      !duration.Get(milliseconds)) {
    return;
  }
  // Taken as unsigned, a negative duration would run for some 49 days.
  if (milliseconds < 0) {
    // Only the first refusal per manager is reported; later ones are silent.
    if (!s_negative_duration_reported) {
      Plat::Os::Report("timer: \"CreateTimer\" makes no timer of a negative duration (%d ms)\n", milliseconds);
    }
    s_negative_duration_reported = true;
    return;
  }
  // Without a third argument the timer is a countdown that expires once.
  const bool expire_once = Qel::Builtin::ArgumentOr(params, 2, true);
  // Script timers carry no callbacks, so they report only through the sequence events.
  g_TimerManager->AddTimer(id, static_cast<unsigned int>(milliseconds), expire_once, nullptr, nullptr, nullptr);
}

void s_get_timer_countdown_remaining(Handle<ThreadInterface>, Params* params, Variant& result) {
  unsigned int id = 0;
  const bool known = g_TimerManager != nullptr && id_argument(params, id);
  // Unknown ids and a missing manager both read as 0, as does a timer whose period has run out.
  result = known ? static_cast<int>(g_TimerManager->GetTimerCountdownRemaining(id)) : 0;
}

void s_is_timer_expired(Handle<ThreadInterface>, Params* params, Variant& result) {
  unsigned int id = 0;
  if (g_TimerManager != nullptr && id_argument(params, id)) result = g_TimerManager->IsTimerExpired(id);
}

void s_pause_timer(Handle<ThreadInterface>, Params* params, Variant&) {
  unsigned int id = 0;
  if (g_TimerManager != nullptr && id_argument(params, id)) g_TimerManager->PauseTimer(id);
}

void s_unpause_timer(Handle<ThreadInterface>, Params* params, Variant&) {
  unsigned int id = 0;
  if (g_TimerManager != nullptr && id_argument(params, id)) g_TimerManager->UnpauseTimer(id);
}

void s_destroy_timer(Handle<ThreadInterface>, Params* params, Variant&) {
  unsigned int id = 0;
  if (g_TimerManager != nullptr && id_argument(params, id)) g_TimerManager->DestroyTimer(id);
}

}  // namespace

const Qel::NativeFunctionInfo s_gametimer_function_table[] = {
    {"CreateTimer", &s_create_timer, 0},
    {"GetTimerCountdownRemaining", &s_get_timer_countdown_remaining, 0},
    {"IsTimerExpired", &s_is_timer_expired, 0},
    {"PauseTimer", &s_pause_timer, 0},
    {"UnpauseTimer", &s_unpause_timer, 0},
    {"DestroyTimer", &s_destroy_timer, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller timer_installer("timer", s_gametimer_function_table, "timer");

}  // namespace Tmr

#pragma once
// Game timers: named countdown and periodic timers that run on game time, so they slow
// down, stop and jump with the game clock. A timer is known by a checksum32 id; when it runs
// out it calls its optional callback and tells the script sequences (when they run) with a
// timer event carrying the id. Game code makes timers with callbacks; scripts make, pause,
// resume, query and destroy them through the native module "timer".
//
// A timer that expired or was destroyed is dead: it stays listed, still found by its id,
// until an update deletes it (one per update, oldest first).
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/task.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"

namespace Tmr {

// (id, user data, game time now, game time elapsed since the period began).
using TimerCallback = void (*)(unsigned int id, void* user_data, unsigned int now, unsigned int elapsed);

class GameTimer : public Mem::Allocated {
 public:
  GameTimer() = default;
  GameTimer(const GameTimer&) = delete;
  GameTimer& operator=(const GameTimer&) = delete;

  // The period begins at the current game time.
  void Init(unsigned int id, unsigned int duration, bool expire_once, TimerCallback expiry_callback,
            void* user_data, TimerCallback tick_callback);
  // Once per update while alive and not paused: the tick callback, then, once the duration
  // has passed, a periodic timer fires and begins a new period and a countdown expires.
  void Update();
  // The expiry callback, the timer-expired event, then dead.
  void Expire();
  // Dead; the manager deletes it later.
  void Destroy() { destroyed_ = true; }
  // What is left of the period, frozen while paused; 0 once the period has run out.
  unsigned int GetTimeRemaining() const;
  void Pause();
  // Shifts the period by the time spent paused.
  void Unpause();

 private:
  // Game time since the period began, up to the pause while paused.
  unsigned int elapsed(unsigned int now) const;

  Link::Node<GameTimer> node_{this};
  TimerCallback expiry_callback_ = nullptr;
  TimerCallback tick_callback_ = nullptr;
  unsigned int id_ = 0;
  unsigned int start_time_ = 0;
  unsigned int duration_ = 0;
  unsigned int pause_time_ = 0;
  bool expire_once_ = true;
  bool paused_ = false;
  bool destroyed_ = false;
  void* user_data_ = nullptr;

  friend class TimerManager;
};

class TimerManager : public Mem::Allocated {
 public:
  // After the script host: timers see this frame's game time.
  static constexpr unsigned int kUpdatePriority = 0x7FFFFFFF;

  // Makes g_TimerManager, adds its task to the logic tasks, registers "timer" and loads and
  // binds the module. Whether the natives were bound.
  static bool Setup();
  // Takes the task out, lets go of the module and destroys g_TimerManager with every timer,
  // dead or alive, without calling back.
  static void Shutdown();

  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  // A new timer at the end of the list; an id already listed is not looked for. Null when
  // no memory was left.
  GameTimer* AddTimer(unsigned int id, unsigned int duration, bool expire_once, TimerCallback expiry_callback,
                      void* user_data, TimerCallback tick_callback);
  void PauseTimer(unsigned int id);
  void UnpauseTimer(unsigned int id);
  void DestroyTimer(unsigned int id);
  // 0 without such a timer.
  unsigned int GetTimerCountdownRemaining(unsigned int id) const;
  // True without such a timer.
  bool IsTimerExpired(unsigned int id) const;
  // Every timer's Update in list order (timers made meanwhile included), then the first
  // dead timer, and only that one, is deleted.
  void UpdateTimers();

  Tsk::BaseTask& GetUpdateTask() { return update_task_; }
  const Qel::Handle<Qel::ModuleInterface>& GetModule() const { return module_; }
  // The listed timers, dead ones included.
  unsigned int GetNumTimers() const;

 private:
  TimerManager() = default;
  ~TimerManager() { timers_.DestroyContents(); }

  bool bind_module();
  // The first listed timer with the id, dead or alive; null when none.
  GameTimer* get_timer(unsigned int id) const;
  void delete_first_dead_timer();
  static void s_update_code(Tsk::Task<TimerManager>& task);

  Tsk::Task<TimerManager> update_task_{&s_update_code, *this, kUpdatePriority};
  Link::List<GameTimer> timers_;
  Qel::Handle<Qel::ModuleInterface> module_;
};

extern TimerManager* g_TimerManager;

// "CreateTimer", "GetTimerCountdownRemaining", "IsTimerExpired", "PauseTimer",
// "UnpauseTimer", "DestroyTimer".
extern const Qel::NativeFunctionInfo s_gametimer_function_table[];
// Module and file "timer".
extern const Qel::ModuleInstaller timer_installer;

}  // namespace Tmr

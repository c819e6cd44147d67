#pragma once
// The game clock. Once per logic pass, before every other logic task, it measures the real
// time since the previous pass, clamps it to 200 ms, scales it by the scripts' time scale,
// adds the time scripts asked to add, and publishes the frame's step in milliseconds and
// in seconds, the total game time and a frame count. Game code reads these instead of the
// system clock. Scripts read and steer it through the native module "time".
//
// Main thread only.

#include <cstdint>

#include "core/mem.h"
#include "core/task.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"

namespace Tmr {

class Manager : public Mem::Allocated {
 public:
  static constexpr uint32_t kFramesPerSecond = 60;
  static constexpr uint32_t kMaxStep = 200;
  // The highest: the clock runs first in the logic pass, so every reader sees this frame.
  static constexpr unsigned int kUpdatePriority = 0xFFFFFFFF;
  // The nominal frame's length in seconds.
  static constexpr float kFrameLength = 1.0f / 60.0f;

  // When set, every raw step is s_locked_value instead of the measured time.
  static bool s_locked_framerate;
  static uint32_t s_locked_value;

  // Makes g_Manager (the system time read now is what the first update measures from),
  // registers the "time" installer and loads and binds the module "time". Whether the
  // natives were bound. The task is not added: the start-up does that.
  static bool Setup();
  // Lets go of the module and destroys g_Manager and its task.
  static void Shutdown();

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  uint32_t GetFramesPerSecond() const { return frames_per_second_; }
  uint32_t GetGameTime() const { return game_time_; }
  int32_t GetStep() const { return step_; }
  float GetStepInSeconds() const { return step_in_seconds_; }
  uint32_t GetFrameCount() const { return frame_count_; }
  float GetTimeScale() const { return time_scale_; }
  // From the next update on.
  void SetTimeScale(float scale) { time_scale_ = scale; }
  // Added once to the next step, unclamped; replaces a value not yet used.
  void AddTime(int32_t milliseconds) { added_time_ = milliseconds; }
  // The nominal 60 Hz frames the last step spans: the step in seconds over the frame's
  // length, so 16 ms give 0.96 frames and 50 ms give 3.
  float GetNumElapsedFrames() const { return step_in_seconds_ / kFrameLength; }

  Tsk::BaseTask& GetUpdateTask() { return update_task_; }
  const Qel::Handle<Qel::ModuleInterface>& GetModule() const { return module_; }

 private:
  Manager();
  ~Manager() = default;

  bool bind_module();
  void update();
  uint32_t raw_step(uint32_t previous, uint32_t now) const;
  static void s_update_code(Tsk::Task<Manager>& task);

  uint32_t frames_per_second_ = kFramesPerSecond;
  uint32_t last_system_time_ = 0;
  uint32_t game_time_ = 0;
  uint32_t max_step_ = kMaxStep;
  int32_t step_ = 0;
  float step_in_seconds_ = 0.0f;
  float time_scale_ = 1.0f;
  int32_t added_time_ = 0;
  uint32_t frame_count_ = 0;
  Tsk::Task<Manager> update_task_;
  Qel::Handle<Qel::ModuleInterface> module_;
};

extern Manager* g_Manager;

// "GetGameTime", "GetElapsedFrameTime", "GetElapsedFrameTimeInSeconds",
// "GetNumElapsedFrames", "SetTimeScale", "AddTime".
extern const Qel::NativeFunctionInfo s_gametime_function_table[];
// Module and file "time".
extern const Qel::ModuleInstaller time_installer;

}  // namespace Tmr

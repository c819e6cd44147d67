/*
 * Runs the game clock as a task: Setup makes g_Manager and binds the "time" natives, and the
 * task's callback s_update_code calls update once per logic pass. update takes the raw step from
 * raw_step (the locked value, or the measured time clamped to max_step_), scales it, adds the
 * pending added time, and advances the game time, the step in seconds and the frame count that the
 * getters and natives read. Each native does nothing when g_Manager is null, leaving its result as
 * it was.
 */
#include "engine/game_timer.h"

#include <cstdint>

#include "core/convert.h"
#include "core/system_time.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"

namespace Tmr {

Manager* g_Manager = nullptr;

bool Manager::s_locked_framerate = false;
uint32_t Manager::s_locked_value = 0;

Manager::Manager() : last_system_time_(GetSystemTime()), update_task_(&s_update_code, *this, kUpdatePriority) {}

// A second Setup keeps the existing manager and only registers and binds the module again.
bool Manager::Setup() {
  if (g_Manager == nullptr) g_Manager = new Manager();
  if (g_Manager == nullptr) return false;
  return g_Manager->bind_module();
}

void Manager::Shutdown() {
  if (g_Manager == nullptr) return;
  g_Manager->module_ = {};
  delete g_Manager;
  g_Manager = nullptr;
}

bool Manager::bind_module() {
  if (Script::g_Manager == nullptr || Script::g_Manager->GetMachine() == nullptr) return false;
  Script::g_Manager->GetMachine()->RegisterModule(&time_installer);
  module_ = Script::g_Manager->LoadModule(time_installer.name, {});
  return module_ && module_->BindNativeFunctions(s_gametime_function_table);
}

void Manager::s_update_code(Tsk::Task<Manager>& task) { task.GetData().update(); }

uint32_t Manager::raw_step(uint32_t previous, uint32_t now) const {
  // The locked value also skips the 200 ms clamp.
  if (s_locked_framerate) return s_locked_value;
  // Unsigned: a clock that went backwards gives a huge difference, which the clamp takes.
  const uint32_t measured = now - previous;
  // previous 1000 and now 1016 give 16; now 1500 gives 200; now 990 gives 4294967286, clamped to
  // 200.
  return measured > max_step_ ? max_step_ : measured;
}

void Manager::update() {
  const uint32_t previous = last_system_time_;
  const uint32_t now = GetSystemTime();
  last_system_time_ = now;

  const float raw = static_cast<float>(static_cast<int32_t>(raw_step(previous, now)));
  const int32_t scaled = Convert::ToS32(raw * time_scale_);
  // The added time joins after scaling, so it is neither scaled nor clamped: raw 16 at scale 0.5
  // with AddTime(1000) pending gives a step of 8 + 1000 = 1008.
  step_ = Convert::WrapAdd(scaled, added_time_);
  // Cleared here so the added time counts in one update only.
  added_time_ = 0;

  // A negative scale runs time backwards; it stops at 0 rather than wrapping round to
  // about 49 days, which every timer and material animation would take for the future.
  const int64_t game_time = int64_t{game_time_} + step_;
  // A game time of 10 with a step of -16 gives 0.
  game_time_ = game_time < 0 ? 0 : static_cast<uint32_t>(game_time);
  step_in_seconds_ = 0.001f * static_cast<float>(step_);
  ++frame_count_;
}

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;

void s_get_game_time(Handle<ThreadInterface>, Params*, Variant& result) {
  if (g_Manager != nullptr) result = static_cast<int>(g_Manager->GetGameTime());
}

void s_get_elapsed_frame_time(Handle<ThreadInterface>, Params*, Variant& result) {
  if (g_Manager != nullptr) result = static_cast<int>(g_Manager->GetStep());
}

void s_get_elapsed_frame_time_in_seconds(Handle<ThreadInterface>, Params*, Variant& result) {
  if (g_Manager != nullptr) result = g_Manager->GetStepInSeconds();
}

void s_get_num_elapsed_frames(Handle<ThreadInterface>, Params*, Variant& result) {
  // Convert::ToS32 hands scripts a whole number, so the fractional frame count is not passed on as
  // a fraction.
  if (g_Manager != nullptr) result = static_cast<int>(Convert::ToS32(g_Manager->GetNumElapsedFrames()));
}

void s_set_time_scale(Handle<ThreadInterface>, Params* params, Variant&) {
  float scale = 0.0f;
  // An argument that cannot be read as a float leaves the scale as it was; 0 stops game time, and
  // a negative scale runs it back, at most to 0.
  if (g_Manager != nullptr && Qel::Builtin::Argument(params, 0, scale)) g_Manager->SetTimeScale(scale);
}

// Only an integer: a number is not taken as milliseconds.
void s_add_time(Handle<ThreadInterface>, Params* params, Variant&) {
  const Variant value = Qel::Builtin::ValueArgument(params, 0);
  int milliseconds = 0;
  if (g_Manager != nullptr && value.Is(Qelvm::VType::Integer) && value.Get(milliseconds)) {
    g_Manager->AddTime(milliseconds);
  }
}

}  // namespace

const Qel::NativeFunctionInfo s_gametime_function_table[] = {
    {"GetGameTime", &s_get_game_time, 0},
    {"GetElapsedFrameTime", &s_get_elapsed_frame_time, 0},
    {"GetElapsedFrameTimeInSeconds", &s_get_elapsed_frame_time_in_seconds, 0},
    {"GetNumElapsedFrames", &s_get_num_elapsed_frames, 0},
    {"SetTimeScale", &s_set_time_scale, 0},
    {"AddTime", &s_add_time, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller time_installer("time", s_gametime_function_table, "time");

}  // namespace Tmr

#pragma once
// The root module of the game, "Main". The start-up code creates, registers and starts it
// before the main loop runs; its start brings up what the screens share and hands control
// to the scripts ("startup"'s function "startup"), and its stop takes that down again at
// shut-down, after every other module has stopped.
//
// Main thread only.

#include "engine/modman.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_module_interface.h"

namespace Mdl {

class Main : public Module {
 public:
  static constexpr checksum32 kName = 0x40D7329B;  // "Main"

  Main() = default;
  ~Main() override = default;

  checksum32 GetName() const override { return kName; }

 protected:
  void start() override;
  void stop() override;

 private:
  // Held from start to stop, so the module stays loaded for the whole game.
  Qel::Handle<Qel::ModuleInterface> permanent_;
  // The events that triggers and actionable items name: they are made long after the
  // start-up archive, which holds the module, has closed.
  Qel::Handle<Qel::ModuleInterface> event_list_;
};

}  // namespace Mdl

#include "script/host/install_modules.h"

#include "core/memcard_man.h"
#include "engine/strings.h"
#include "obj/event_module.h"
#include "script/host/gfx_module.h"
#include "script/host/mainloop_module.h"
#include "script/host/math_module.h"
#include "script/host/preprocessor_module.h"
#include "script/host/script_manager.h"
#include "script/host/sys_module.h"

namespace Script {

// Each installer is registered under its own name, in this order: "util", "gfx", "sys",
// "mainloop", "string_man", the event manager's, the preprocessor's, the save files',
// the settings' and "math". Only the modules that exist so far are listed; each one takes
// its place here as it is added.
void InstallModules() {
  if (g_Manager == nullptr || g_Manager->GetMachine() == nullptr) return;
  Qel::MachineInterface& machine = *g_Manager->GetMachine();
  machine.RegisterModule(&GFX_Module);
  machine.RegisterModule(&SYS_Module);
  machine.RegisterModule(&MainLoop);
  machine.RegisterModule(&Strings::STRINGMAN_Module);
  machine.RegisterModule(&Obj::EVENTMAN_Module);
  machine.RegisterModule(&Config::PREPROCESSOR_Module);
  machine.RegisterModule(&Memcard::MEMCARD_Module);
  machine.RegisterModule(&Math::MATH_Module);
}

}  // namespace Script

#pragma once
// The native module "sound": what scripts play and set through the sound layer (sound
// effects, music, track lists, dialogue, pauses and volumes). The sound layer installs it
// when it is set up; a native run without the layer does nothing.

#include "core/crc.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"

namespace Zav::Audio {

extern const Qel::NativeFunctionInfo native_info[];
extern const Qel::ModuleInstaller SOUND_Module;

// Registers the installer, loads the module "sound" and binds the natives to it; the
// module, or empty when there is no script host.
Qel::Handle<Qel::ModuleInterface> InstallSoundModule();

// A sound's id as scripts give it: a string's or an identifier's checksum, an integer as
// it is; 0 for anything else.
checksum32 get_item_crc(const Qel::Variant& value);

}  // namespace Zav::Audio

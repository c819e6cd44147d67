#include "obj/elements/spawn_control_module.h"

#include "obj/elements/spawn_control_element.h"

namespace Obj {

namespace {

using Thread = Qel::Handle<Qel::ThreadInterface>;

// The entry keeps its initialised mark, so binding it again keeps its bytes.
void s_reset_no_spawn_memory(Thread, Qel::Params*, Qel::Variant& result) {
  SpawnControlElement::s_memory_pool.Reset(false);
  result = false;
}

}  // namespace

const Qel::NativeFunctionInfo spawn_control_native_info[] = {
    {"ResetNoSpawnMemory", &s_reset_no_spawn_memory, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller spawn_control_installer("spawn_control", spawn_control_native_info);

}  // namespace Obj

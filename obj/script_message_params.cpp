/*
 * Enters the held handle's address in the host-object registry as message parameters, and hands
 * back a struct only through an address the registry reports live under that kind.
 */
#include "obj/script_message_params.h"

namespace Obj {

ScriptMessageParams::ScriptMessageParams(const Qel::HBHandle<Qel::StructInterface>& params)
    : handle_(params), entry_(Script::HostObjectKind::MessageParams, &handle_) {}

Qel::HBHandle<Qel::StructInterface> ScriptMessageParams::Read(const void* pointer) {
  if (!Script::HostObjects::IsLive(Script::HostObjectKind::MessageParams, pointer)) return {};
  return *static_cast<const Qel::HBHandle<Qel::StructInterface>*>(pointer);
}

}  // namespace Obj

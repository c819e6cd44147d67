/*
 * Forwards the live-element record to the script host's registry of host objects and to the VM's
 * user pointers.
 */
#include "obj/element_registry.h"

#include "script/host/host_objects.h"
#include "script/vm/qel_user_pointer.h"

namespace Obj {

using Script::HostObjectKind;
namespace HostObjects = Script::HostObjects;

void enter_live_element(const Element* element) { HostObjects::Enter(HostObjectKind::Element, element); }

void leave_live_element(const Element* element) {
  // The element leaves both records: the host-object record and the script's user pointers.
  HostObjects::Remove(element);
  Qelvm::UserPointers::Retire(element);
}

void leave_live_elements_in(const void* first, const void* last) {
  HostObjects::RemoveRange(first, last);
  Qelvm::UserPointers::RetireRange(first, last);
}

bool is_live_element(const void* element) { return HostObjects::IsLive(HostObjectKind::Element, element); }

}  // namespace Obj

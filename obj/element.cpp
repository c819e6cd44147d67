/*
 * Default behaviour of the element base. Construction and destruction enter and leave the
 * live-element registry, the virtual hooks do nothing or report success, and pausing only sets or
 * clears a flag.
 */
#include "obj/element.h"

#include "obj/element_registry.h"
#include "obj/object.h"

namespace Obj {

Element::Element() { enter_live_element(this); }

Element::~Element() {
  // Unlinking first keeps the owner from holding a pointer to an element whose memory is about to
  // return to its pool.
  if (owner_ != nullptr) owner_->UnlinkElement(this);
  leave_live_element(this);
}

void Element::BaseCopy(Element*) const {}

checksum32 Element::GetBaseName() const { return GetDerivedName(); }

checksum32 Element::GetDerivedName() const { return 0; }

void Element::PostInitSetup() {}

void Element::PostAddSetup() {}

void Element::Pause() { SetFlags(kPaused); }

void Element::Unpause() { ClearFlags(kPaused); }

void Element::Stop() {}

// With no winding down by default, an element counts as stopped at once.
bool Element::IsStopped() const { return true; }

bool Element::CallMemberFunction(checksum32, const Qel::HBHandle<Qel::StructInterface>&, Qel::Variant&) {
  return false;
}

void Element::HandleMessage(GameMessage&) {}

bool Element::Initialize(const Qel::HBHandle<Qel::StructInterface>&) { return true; }

bool Element::HasMemberFunctions() const { return false; }

bool Element::ShouldPartition() const { return false; }

bool Element::Load(SaveData*, uint32_t) { return true; }

bool Element::HasDebugFunction() const { return false; }

void Element::CallDebugFunction() {}

void Element::destroy() { delete this; }

// The owner stays known to destroy, which may tell the owner's dependents.
void Element::RemoveAndDestroy() {
  if (owner_ != nullptr) owner_->UnlinkElement(this);
  destroy();
}

}  // namespace Obj

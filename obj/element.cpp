#include "obj/element.h"

#include "obj/element_registry.h"

namespace Obj {

Element::Element() { enter_live_element(this); }

Element::~Element() { leave_live_element(this); }

void Element::BaseCopy(Element*) const {}

checksum32 Element::GetBaseName() const { return GetDerivedName(); }

checksum32 Element::GetDerivedName() const { return 0; }

void Element::PostInitSetup() {}

void Element::PostAddSetup() {}

void Element::Pause() { SetFlags(kPaused); }

void Element::Unpause() { ClearFlags(kPaused); }

void Element::Stop() {}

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

void Element::RemoveAndDestroy() { destroy(); }

}  // namespace Obj

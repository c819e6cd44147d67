#pragma once
// Script arrays and structs made in place on a running machine, for descriptions a test
// builds from values it already holds (functions of a loaded module among them), and a
// reader for the members of what comes back.

#include <string>
#include <utility>
#include <vector>

#include "script/vm/qel_machine_interface.h"
#include "script/vm/qel_variant.h"

namespace Support {

class ScriptValues {
 public:
  using Member = std::pair<std::string, Qel::Variant>;

  explicit ScriptValues(Qel::MachineInterface& machine) : machine_(machine) {}

  Qel::Variant Ident(const char* text) const;
  Qel::Variant Array(const std::vector<Qel::Variant>& elements) const;
  Qel::Variant Struct(const std::vector<Member>& members) const;
  Qel::HBHandle<Qel::StructInterface> StructHandle(const std::vector<Member>& members) const;

 private:
  Qel::MachineInterface& machine_;
};

// The member of a struct value by its key's name; nil when the value is no struct or has
// no such member. Keys nest with '.': "components.CallScriptFunction".
Qel::Variant MemberOf(const Qel::Variant& value, const std::string& path);

}  // namespace Support

#pragma once
// Helpers for tests of the machine's heap items: cells of interned names, the keys of an
// associative item as text, and a compactor that makes every item move.

#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_native.h"
#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_variant.h"

namespace Support {

// An identifier or string cell, no reference counted (as entries hold them).
Qelvm::Variant IdentCell(Qelvm::Machine& machine, const char* name);
Qelvm::Variant StringCell(Qelvm::Machine& machine, const char* text);
// An identifier's or string's text; "" for other cells.
std::string CellText(const Qelvm::Variant& cell);
// The keys of the entries in order.
std::vector<std::string> KeyTexts(const Qelvm::Assoc& assoc);

// A stand-in module: a fixed object of the machine with a name and native information,
// recording whether it was marked. Cells and functions name it by Id().
class VmModule : public Qel::HandleInterface {
 public:
  VmModule(Qelvm::Machine& machine, const char* name, const Qel::NativeInfo* info = nullptr);
  ~VmModule() override;
  void Delete() override {}

  uint32_t Id() const { return id_; }
  void Mark() override { marked = true; }
  uint32_t NameHandle() const override { return name_.GetHandle(); }
  const char* NameText() const override { return name_ ? name_->Text() : nullptr; }
  const Qel::NativeInfo* NativeInfoTable() const override { return info; }

  bool marked = false;
  const Qel::NativeInfo* info;

 private:
  Qelvm::Machine& machine_;
  Qel::HBHandle<Qelvm::StringObject> name_;
  uint32_t id_;
};

// Puts small blocks below everything made afterwards; each Step frees the lowest one and
// compacts the heap, so that every block above it moves. A disabled compactor does
// nothing.
class VmCompactor {
 public:
  VmCompactor(Qelvm::Machine& machine, bool enabled, int spacers = 64);
  void Step();
  bool Enabled() const { return enabled_; }

 private:
  Qelvm::Machine& machine_;
  bool enabled_;
  std::vector<uint32_t> spacers_;
};

}  // namespace Support

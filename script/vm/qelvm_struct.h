#pragma once
// Script structs: associative items keyed by identifiers, as the host sees them
// (Qel::StructInterface) and as the machine builds them (Qelvm::StructObject).

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_assoc.h"

namespace Qel {

class StructInterface : public Qelvm::Assoc {
 public:
  // A counted copy, null on failure.
  virtual HBHandle<StructInterface> Copy() = 0;
  virtual bool Merge(const HBHandle<StructInterface>& other, bool replace, bool recursive) = 0;

 protected:
  using Assoc::Assoc;
};

}  // namespace Qel

namespace Qelvm {

class StructObject final : public Qel::StructInterface {
 public:
  // An empty struct with room for entries; null after raising the failure.
  static Qel::HBHandle<StructObject> New(Machine& machine, int entries, Thread* thread);

  Qel::HBHandle<Qel::StructInterface> Copy() override { return CopyQelvm(nullptr); }
  Qel::HBHandle<StructObject> CopyQelvm(Thread* thread) { return copy_as<StructObject>(thread); }
  bool Merge(const Qel::HBHandle<Qel::StructInterface>& other, bool replace,
             bool recursive) override;
  uint32_t CopyForCell(Thread* thread) override { return CopyQelvm(thread).Detach(); }

 private:
  StructObject(Machine* machine, uint32_t id, int capacity)
      : StructInterface(machine, ItemType::Struct, id, capacity) {}
  uint64_t header_size() const override { return sizeof(StructObject); }
};

}  // namespace Qelvm

#pragma once
// Script tables: associative items that take any key, answer a miss as success and drop
// an entry set to nil. A table with weak keys or values is filed on the machine's weak
// list, and the collector purges its entries whose key or value was collected.

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_assoc.h"

namespace Qel {

class TableInterface : public Qelvm::Assoc {
 public:
  virtual HBHandle<TableInterface> Copy() = 0;
  virtual bool Merge(const HBHandle<TableInterface>& other, bool replace, bool recursive) = 0;
  virtual bool HasWeakKeys() const = 0;
  virtual bool HasWeakValues() const = 0;
  // Each keeps the other weak setting.
  virtual void MakeKeysWeak(bool weak) = 0;
  virtual void MakeValuesWeak(bool weak) = 0;

 protected:
  using Assoc::Assoc;
};

}  // namespace Qel

namespace Qelvm {

class TableObject final : public Qel::TableInterface {
 public:
  // An empty table with room for entries; null after raising the failure.
  static Qel::HBHandle<TableObject> New(Machine& machine, int entries, Thread* thread);

  Qel::HBHandle<Qel::TableInterface> Copy() override { return CopyQelvm(nullptr); }
  Qel::HBHandle<TableObject> CopyQelvm(Thread* thread) { return copy_as<TableObject>(thread); }
  bool Merge(const Qel::HBHandle<Qel::TableInterface>& other, bool replace,
             bool recursive) override;
  uint32_t CopyForCell(Thread* thread) override { return CopyQelvm(thread).Detach(); }

  bool HasWeakKeys() const override { return ItemFlags() & ItemFlag::WeakKeys; }
  bool HasWeakValues() const override { return ItemFlags() & ItemFlag::WeakValues; }
  void MakeKeysWeak(bool weak) override { MakeItemWeak(weak, HasWeakValues()); }
  void MakeValuesWeak(bool weak) override { MakeItemWeak(HasWeakKeys(), weak); }

 private:
  TableObject(Machine* machine, uint32_t id, int capacity)
      : TableInterface(machine, ItemType::Table, id, capacity) {}
  uint64_t header_size() const override { return sizeof(TableObject); }
};

}  // namespace Qelvm

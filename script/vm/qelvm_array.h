#pragma once
// Script arrays: heap items of a fixed number of cells, made with every cell nil and
// indexed from 1 by scripts (from 0 by the host).

#include <cstdint>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_item.h"

namespace Qel {

class ArrayInterface : public Qelvm::ContainerInterface {
 public:
  // Takes the first elements of other, as many as both have; false when this array is
  // const or other is null.
  virtual bool Assign(const HBHandle<ArrayInterface>& other) = 0;
  // A counted copy, null on failure.
  virtual HBHandle<ArrayInterface> Copy() = 0;

 protected:
  using ContainerInterface::ContainerInterface;
};

}  // namespace Qel

namespace Qelvm {

class ArrayObject final : public Qel::ArrayInterface {
 public:
  static constexpr int32_t kMaxSize = 268435451;

  // An array of size nil elements; null after raising the failure.
  static Qel::HBHandle<ArrayObject> New(Machine& machine, int size, Thread* thread);

  bool Resize(int size) override;
  int Type(int i) const override;
  bool GetValueByIndex(int i, Qel::Variant& result) override;
  bool GetKeyByIndex(int i, Qel::Variant& result, bool one_based) override;
  bool GetRawValueByIndex(int i, Variant& cell, Thread* thread) override;
  bool GetRawKeyByIndex(int i, Variant& cell, Thread* thread) override;
  bool SetValueByIndex(int i, const Qel::Variant& value) override;
  // The store rule without the const-item check; false out of range.
  bool SetQelvmValue(int i, const Variant& value);

  bool Assign(const Qel::HBHandle<Qel::ArrayInterface>& other) override;
  Qel::HBHandle<Qel::ArrayInterface> Copy() override { return CopyQelvm(nullptr); }
  Qel::HBHandle<ArrayObject> CopyQelvm(Thread* thread);
  uint32_t CopyForCell(Thread* thread) override { return CopyQelvm(thread).Detach(); }

  Variant* Cells() { return reinterpret_cast<Variant*>(this + 1); }
  const Variant* Cells() const { return reinterpret_cast<const Variant*>(this + 1); }

  unsigned MemoryUsed() const override;
  void MarkAllItems() override;
  void ClearItem() override;
  bool References(const Variant& target) override;
  // A 1-based integer index without the key index flag.
  bool GetItemValue(const Variant& key, Variant& result, Thread* thread) override;
  // The interpreter's lookup (qelvm_interp_lookup.cpp): an integer key without the key
  // index flag is a 1-based position (outside 1..size: code 18); any other key yields
  // null, with code 17 unless it has the probe flag.
  Variant* GetItemSlot(const Variant& key, Thread* thread) override;

 private:
  ArrayObject(Machine* machine, uint32_t id, int size)
      : ArrayInterface(machine, ItemType::Array, id, size, size) {}
  bool in_range(int i) const { return i >= 0 && i < entries_; }
};

}  // namespace Qelvm

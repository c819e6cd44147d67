/*
 * ArrayObject is one heap block: the header, then entries_ cells, so Cells() is the address just
 * past the object. New allocates header and cells together. The host index methods take 0-based
 * positions, and GetItemValue takes the script's 1-based integer keys. CopyQelvm deep-copies owned
 * nested items, and because a nested copy may move arrays, it reaches the source again through its
 * id with at<ArrayObject>.
 */
#include "script/vm/qelvm_array.h"

#include <algorithm>
#include <new>

namespace Qelvm {

Qel::HBHandle<ArrayObject> ArrayObject::New(Machine& machine, int size, Thread* thread) {
  if (size < 0 || size > kMaxSize) {
    machine.Exception(thread, "Illegal array size of %d. Valid sizes 0..%d ", size, kMaxSize);
    return {};
  }
  uint32_t id = 0;
  // The size is widened to 64 bits before the multiply, so kMaxSize cells cannot overflow the byte
  // count.
  void* block = machine.NewBlock(sizeof(ArrayObject) + uint64_t(size) * sizeof(Variant), id);
  if (!block) {
    machine.Exception(thread, "Unable to create new array of size %d", size);
    return {};
  }
  // The zeroed cells are nil.
  new (block) ArrayObject(&machine, id, size);
  return Qel::HBHandle<ArrayObject>(id);
}

bool ArrayObject::Resize(int) {
  // Arrays keep their size: the answer of CanResizeItem is ignored and the call always answers
  // false.
  CanResizeItem(nullptr);
  return false;
}

// Out of range gives 0, the same code as Nil.
int ArrayObject::Type(int i) const { return in_range(i) ? Cells()[i].Type() : 0; }

bool ArrayObject::GetValueByIndex(int i, Qel::Variant& result) {
  if (!in_range(i)) return false;
  result.Release();
  result.SetWithNoAcquire(Cells()[i]);
  result.Acquire();
  return true;
}

bool ArrayObject::GetKeyByIndex(int i, Qel::Variant& result, bool one_based) {
  if (!in_range(i)) return false;
  result.Release();
  // The key is the position itself, or the position plus one when one_based; an integer holds no
  // reference, so nothing is acquired.
  result.RawSetWithNoAcquire(Variant::Integer(one_based ? i + 1 : i));
  return true;
}

bool ArrayObject::GetRawValueByIndex(int i, Variant& cell, Thread*) {
  if (!in_range(i)) return false;
  cell.RawSetWithNoAcquire(Cells()[i]);
  return true;
}

bool ArrayObject::GetRawKeyByIndex(int i, Variant& cell, Thread*) {
  if (!in_range(i)) return false;
  // Raw keys are always 0-based, unlike GetKeyByIndex.
  cell = Variant::Integer(i);
  return true;
}

bool ArrayObject::SetValueByIndex(int i, const Qel::Variant& value) {
  return CanModifyItem(nullptr) && SetQelvmValue(i, value);
}

bool ArrayObject::SetQelvmValue(int i, const Variant& value) {
  if (!in_range(i)) return false;
  StoreCell(Cells()[i], value);
  return true;
}

bool ArrayObject::Assign(const Qel::HBHandle<Qel::ArrayInterface>& other) {
  if (!CanModifyItem(nullptr) || !other) return false;
  const auto* source = static_cast<const ArrayObject*>(other.Get());
  // Only the overlapping prefix is stored: a longer source is cut short, and a shorter one leaves
  // this array's tail as it was.
  const int count = std::min(entries_, source->entries_);
  for (int i = 0; i < count; ++i) {
    StoreCell(Cells()[i], source->Cells()[i]);
    // NotCopied is cleared on each stored cell, as the host Variant's copy constructor does.
    Cells()[i].RemoveFlags(VFlag::NotCopied);
  }
  return true;
}

Qel::HBHandle<ArrayObject> ArrayObject::CopyQelvm(Thread* thread) {
  Machine* machine = GetMachine();
  const uint32_t self = Id();
  Qel::HBHandle<ArrayObject> copy = New(*machine, entries_, thread);
  if (!copy) return {};
  for (int i = 0; i < copy->entries_; ++i) {
    // Read through the id each time: a nested copy may move either array.
    const Variant element = at<ArrayObject>(machine, self)->Cells()[i];
    // Only an owned, non-const item is deep-copied; any other element, a const item included, is
    // stored as a shared cell.
    const bool owned = element.IsOwned() && (element.Tag() & VFlag::Item) && element.Referent() &&
                       !static_cast<const Item*>(element.Referent())->IsConstItem();
    if (!owned) {
      StoreCell(copy->Cells()[i], element);
      continue;
    }
    Variant nested;
    // One failed nested copy abandons the whole copy and answers null.
    if (!nested.Copy(element, thread)) return {};
    // The new cell is marked owned and literal, so the copy owns its nested item as the source
    // owned the original; nested's own reference is released once the cell holds it.
    copy->Cells()[i] = Variant(nested.Tag() | VFlag::Owned | VFlag::Literal, nested.Payload());
    nested.Release();
  }
  return copy;
}

unsigned ArrayObject::MemoryUsed() const {
  unsigned bytes = TotalItemSize();
  for (int i = 0; i < entries_; ++i) {
    // Only owned cells add their memory on top of the array's own item size.
    if (Cells()[i].IsOwned()) bytes += Cells()[i].MemoryUsed();
  }
  return bytes;
}

void ArrayObject::MarkAllItems() {
  // When mark_once answers false the cells are skipped, so an array reached a second time is not
  // walked again.
  if (!mark_once()) return;
  for (int i = 0; i < entries_; ++i) Cells()[i].Mark();
}

void ArrayObject::ClearItem() {
  for (int i = 0; i < entries_; ++i) Cells()[i] = Variant();
}

bool ArrayObject::References(const Variant& target) {
  return search_once([&] {
    for (int i = 0; i < entries_; ++i) {
      if (Cells()[i].References(target)) return true;
    }
    return false;
  });
}

bool ArrayObject::GetItemValue(const Variant& key, Variant& result, Thread* thread) {
  result = Variant();
  if (!key.Is(VType::Integer) || (key.Tag() & VFlag::KeyIndex)) {
    raise(thread, "illegal indexing mode for arrays");
    return false;
  }
  const int32_t index = static_cast<int32_t>(key.Payload());
  // The bound check is on the signed index, so 0 and negative keys raise; for a size of 3, keys 1
  // to 3 read cells 0 to 2.
  if (index < 1 || index > entries_) {
    raise(thread, "index (%d) is out of bounds. Array size is %d", index, entries_);
    return false;
  }
  result.SetWithNoAcquire(Cells()[index - 1]);
  result.Acquire();
  return true;
}

}  // namespace Qelvm

/*
 * Runs the interpreter's reference, slot, declare and assignment steps through r.pending. A
 * reference or slot op records its flags, key, container, value and the slot it found. It then
 * either finishes at once (quiet probes, and plain loads that push the value) or, in slot mode,
 * leaves pending open. An assignment (Assign, ArithmeticAssign, AddAssign) or BranchIfReferenced
 * then uses the slot and calls End. Stack depth is checked before anything is popped, and room is
 * checked before pushes that the stack table does not cover.
 */
#include "script/vm/qelvm_interp_slots.h"

#include <cstdint>

#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_interp_values.h"
#include "script/vm/qelvm_opcodes.h"

namespace Qelvm::Interp {

namespace {

namespace Code = PendingError;

// The key as the lookup sees it: entry numbers for the index kinds, private access and
// the quiet probe as the flags ask.
Variant lookup_key(const Variant& key, uint8_t flags) {
  Variant probe = key;
  const uint8_t kind = flags & RefFlag::KindMask;
  // Only integer keys get the index flags; under KeyIndex, key 2 reaches the key cell of entry 2.
  if (key.Is(VType::Integer)) {
    if (kind == RefFlag::KeyIndex) probe.AddFlags(VFlag::KeyIndex);
    if (kind == RefFlag::ValueIndex) probe.AddFlags(VFlag::ValueIndex);
  }
  if (flags & RefFlag::Private) probe.AddFlags(VFlag::Private);
  if (flags & RefFlag::Quiet) probe.AddFlags(VFlag::Probe);
  return probe;
}

// What the container of a reference is, given its kind; false when a quiet reference
// meets a nil container, which then stays on the stack as the result.
bool take_container(Registers& r, uint8_t flags, Variant& container) {
  const uint8_t kind = flags & RefFlag::KindMask;
  // Module kinds and above use the module cell, so no container is popped for them.
  if (kind >= RefFlag::Module) {
    container = r.ModuleCell();
    return true;
  }
  // The nil is not popped, so it stays on the stack as the quiet result.
  if ((flags & RefFlag::Quiet) && r.top->IsNil()) return false;
  container = r.Pop();
  return true;
}

// The steps shared by ref and load_slot once the value (in slot mode) is pending.
void reference(Registers& r, uint8_t flags, bool slot_mode) {
  Pending& pending = r.pending;
  const uint8_t kind = flags & RefFlag::KindMask;
  const bool quiet = flags & RefFlag::Quiet;
  const Variant key = r.Pop();
  pending.SetKey(key);
  Variant* slot = nullptr;
  Variant container;
  // A local or parameter reference with an integer key reads the frame directly; with any other
  // key it falls through to the container path, which for these kinds uses the module cell.
  if (kind >= RefFlag::Local && key.Is(VType::Integer)) {
    const auto n = static_cast<int32_t>(key.Payload());
    if (kind == RefFlag::Local) {
      slot = r.HasLocal(n) ? &r.locals[n] : nullptr;
    } else {
      slot = r.HasParam(n) ? &r.Param(n) : nullptr;
    }
  } else {
    if (!take_container(r, flags, container)) {
      pending.End();
      return;
    }
    pending.SetContainer(container);
    if (Item* item = r.ItemOf(container)) {
      slot = FindSlot(r, item, lookup_key(key, flags), !slot_mode);
    }
  }
  pending.slot = slot;
  // Room is checked only when this call pushes now: a quiet reference always pushes one cell, and
  // a plain load pushes two with WithObject.
  const int32_t pushes = quiet || !(flags & RefFlag::WithObject) ? 1 : 2;
  if ((quiet || !slot_mode) && r.top + pushes > r.limit) {
    r.Fail(Code::StackOverflow);
    return;
  }
  if (quiet) {
    if (flags & RefFlag::Exists) {
      r.Push(Variant::Boolean(slot != nullptr));
    } else {
      r.Push(slot ? CopiedCell(*slot) : Variant());
    }
    pending.End();
    return;
  }
  // A missing slot is allowed in a table, because an assignment may add the key; a load then
  // pushes nil.
  if (!slot && !container.Is(VType::Table)) {
    r.Fail(Code::NoReference);
    return;
  }
  // Returns without End, so the pending reference stays open.
  if (slot_mode) return;  // the assignment that follows completes it
  if (slot) {
    Variant value = CopiedCell(*slot);
    // A value read from a const container carries ConstValue, so it cannot be modified through the
    // copy.
    if (container.IsConstValue()) value.AddFlags(VFlag::ConstValue);
    r.Push(value);
  } else {
    r.Push(Variant());
  }
  if (flags & RefFlag::WithObject) {
    r.Push(slot && container.Is(VType::Object) ? CopiedCell(container) : Variant());
  }
  pending.End();
}

// The cells a reference takes from the stack: the value in slot mode, the key and, for
// kinds 0 to 2, the container.
int32_t reference_cells(uint8_t flags, bool slot_mode) {
  // A kind-0 reference in slot mode takes 3 cells (value, key, container); a module reference load
  // takes 1.
  return 1 + (slot_mode ? 1 : 0) + ((flags & RefFlag::KindMask) < RefFlag::Module ? 1 : 0);
}

void select_slot(Registers& r, uint8_t kind, Variant* slot, int32_t key) {
  Pending& pending = r.pending;
  pending.Begin(kind);
  pending.SetValue(r.Pop());
  // The key is recorded as an integer, so BranchIfReferenced can push it back.
  pending.SetKey(Variant::Integer(key));
  pending.slot = slot;
}

// Neither the container nor the slot may be modified.
bool may_modify(const Registers& r) {
  const Pending& pending = r.pending;
  return !pending.container.IsConstValue() && !(pending.slot && pending.slot->IsConst());
}

// Adding to a struct or table merges into the item it refers to, so a const value flag or a const
// item forbids it; for any other slot, only the slot's own const flag does.
bool may_add_to(Registers& r, const Variant& slot) {
  if (r.pending.container.IsConstValue()) return false;
  if (!IsStructOrTable(slot)) return !slot.IsConst();
  if (slot.IsConstValue()) return false;
  const Item* item = r.ItemOf(slot);
  return !(item && item->IsConstItem());
}

}  // namespace

void Reference(Registers& r, uint8_t flags) {
  const bool slot_mode = flags & RefFlag::Slot;
  // Depth is checked before Begin, so nothing is left pending when the check fails.
  if (r.Depth() < reference_cells(flags, slot_mode)) {
    r.Fail(Code::IllegalOpcode);
    return;
  }
  r.pending.Begin(flags);
  if (slot_mode) r.pending.SetValue(r.Pop());
  reference(r, flags, slot_mode);
}

void LoadSlot(Registers& r) {
  if (r.Depth() < 3) {
    r.Fail(Code::IllegalOpcode);
    return;
  }
  const Variant value = r.Pop();
  // The flags cell lies below the value; Slot is forced on. The second check runs with slot_mode
  // false because the value has already been popped: kind 0 then needs 2 more cells, the key and
  // the container.
  const auto flags = static_cast<uint8_t>(r.Pop().Payload() | RefFlag::Slot);
  if (r.Depth() < reference_cells(flags, false)) {
    r.Fail(Code::IllegalOpcode);
    return;
  }
  r.pending.Begin(flags);
  r.pending.SetValue(value);
  reference(r, flags, true);
}

void LocalSlot(Registers& r, uint8_t local) {
  select_slot(r, RefFlag::Local, &r.locals[local], local);
}

void ParamSlot(Registers& r, uint8_t param) {
  select_slot(r, RefFlag::Param, r.HasParam(param) ? &r.Param(param) : nullptr, param);
}

void Declare(Registers& r, uint32_t ident, uint8_t flags) {
  const bool slot_mode = flags & DeclareFlag::Slot;
  if (slot_mode && r.Depth() < 1) {
    r.Fail(Code::IllegalOpcode);
    return;
  }
  const Variant space = r.ModuleCell();
  Assoc* names = r.AssocOf(space);
  if (!names) {
    r.Fail(Code::NoReference);
    return;
  }
  // The lookup uses a private key, so any existing entry, private or not, is found and gives
  // ItemExists.
  Variant key(VTag::Ident | VFlag::Private, ident);
  if (names->GetItemSlot(key, r.thread)) {
    r.Fail(Code::ItemExists);
    return;
  }
  if (!(flags & DeclareFlag::Local)) key.RemoveFlags(VFlag::Private);
  // The id is taken before SetAssocValue, which may move the table; the container is rebuilt from
  // that id.
  const uint32_t names_id = names->Id();
  Variant* slot = names->SetAssocValue(key, Variant(), r.thread);
  if (!slot_mode) return;
  Pending& pending = r.pending;
  pending.Begin(RefFlag::Module | RefFlag::Slot);
  pending.slot = slot;
  pending.SetContainer(Variant(VTag::Struct, names_id));
  pending.SetKey(key);
  pending.SetValue(r.Pop());
}

bool BranchIfReferenced(Registers& r) {
  Pending& pending = r.pending;
  // When the slot holds a value, it is pushed only if the pending value's payload is nonzero.
  if (pending.slot && !pending.slot->IsNil()) {
    if (pending.value.Payload() != 0) r.Push(CopiedCell(*pending.slot));
    pending.End();
    return true;
  }
  const uint8_t kind = pending.flags & RefFlag::KindMask;
  // Pushes back the container (none for module kinds), the key and the flags, in the order
  // LoadSlot pops them once a value lies on top, so the lookup can be made again.
  if (!pending.container.IsNil() && kind != RefFlag::Module) r.Push(pending.container);
  r.Push(pending.key);
  r.Push(Variant::Integer(pending.flags));
  pending.End();
  return false;
}

void Assign(Registers& r, AssignMode mode) {
  Pending& pending = r.pending;
  if (!may_modify(r)) {
    r.Fail(Code::ConstData);
    return;
  }
  Variant value = pending.value;
  if (mode == AssignMode::Const) value.MakeConst();
  // A table with no slot, or a nil value, goes through SetAssocValue, so a new key is added and
  // nil removes the entry.
  if (pending.container.Is(VType::Table) && (!pending.slot || value.IsNil())) {
    if (Assoc* table = r.AssocOf(pending.container)) {
      table->SetAssocValue(pending.key, value, r.thread);
    }
  } else if (pending.slot) {
    StoreCell(*pending.slot, value);
  } else {
    r.Fail(Code::NoReference);
    return;
  }
  if (mode == AssignMode::Push) r.Push(CopiedCell(value));
  pending.End();
}

void ArithmeticAssign(Registers& r, Operations::Arith op, bool push) {
  Pending& pending = r.pending;
  if (!pending.slot) {
    r.Fail(Code::NoReference);
    return;
  }
  if (!may_modify(r)) {
    r.Fail(Code::ConstData);
    return;
  }
  Variant& slot = *pending.slot;
  // Subtracting from a struct or table removes keys; every other case is arithmetic done in place
  // on the slot, and a nonzero code from it fails the op.
  if (op == Operations::Arith::Sub && IsStructOrTable(slot)) {
    RemoveKeys(r, slot, pending.value, false);
  } else if (const int code = Operations::Arithmetic(op, slot, pending.value)) {
    r.Fail(code);
    return;
  }
  if (push) r.Push(CopiedCell(slot));
  pending.End();
}

void AddAssign(Registers& r, uint8_t variant) {
  Pending& pending = r.pending;
  if (!pending.slot) {
    r.Fail(Code::NoReference);
    return;
  }
  if (!may_add_to(r, *pending.slot)) {
    r.Fail(Code::ConstData);
    return;
  }
  // A merge can move the container the slot holds, never the slot's own cell: the cell
  // is read again for the pushed value.
  Variant& slot = *pending.slot;
  if (const int code = AddValues(r, slot, pending.value, variant, false)) {
    r.Fail(code);
    return;
  }
  if (variant & AddBit::Push) r.Push(CopiedCell(slot));
  pending.End();
}

}  // namespace Qelvm::Interp

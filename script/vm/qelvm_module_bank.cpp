/*
 * Keeps the machine's modules in pool items, each linked into a hash bucket chain keyed by its
 * name identifier's checksum and onto one of two creation-order lists: named_ for modules a name
 * finds, retired_ for those taken out of the table. MakeModule answers an existing module of the
 * identifier, or builds one in a pool item, registers it as a fixed object and gives it a
 * namespace before linking it in. Retire moves a module from the table and named_ onto retired_,
 * and Unlink and ReturnToPool serve a module's Delete. The collector's passes, MarkAllItems then
 * Flush, walk both lists through for_each.
 */
#include "script/vm/qelvm_module_bank.h"

#include <cstring>
#include <new>

#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_module.h"
#include "script/vm/qelvm_string.h"

namespace Qelvm {

// Appends at the tail, which keeps creation order; the module's links are overwritten, so it must
// not already be on a list.
void ModuleBank::List::Append(Module* module) {
  module->previous_ = last;
  module->next_ = nullptr;
  if (last) {
    last->next_ = module;
  } else {
    first = module;
  }
  last = module;
}

// The first/last checks move an end only when the module really is that end of this list; its
// links are nulled afterwards.
void ModuleBank::List::Remove(Module* module) {
  if (module->previous_) {
    module->previous_->next_ = module->next_;
  } else if (first == module) {
    first = module->next_;
  }
  if (module->next_) {
    module->next_->previous_ = module->previous_;
  } else if (last == module) {
    last = module->previous_;
  }
  module->next_ = module->previous_ = nullptr;
}

ModuleBank::~ModuleBank() {
  if (buckets_) machine_.BaseMemory().Free(buckets_);
  pool_.Delete();
}

// A second Init or a non-positive count is refused. For example, 64 buckets of 8-byte pointers ask
// 512 bytes, zeroed so that every chain starts empty.
bool ModuleBank::Init(int buckets) {
  if (buckets_ || buckets <= 0) return false;
  const unsigned bytes = static_cast<unsigned>(buckets) * sizeof(Module*);
  buckets_ = static_cast<Module**>(
      machine_.BaseMemory().Allocate(bytes, VUR::MemFlag::AlignAtLeast(0, alignof(Module*))));
  if (!buckets_) return false;
  std::memset(buckets_, 0, bytes);
  bucket_count_ = static_cast<uint32_t>(buckets);
  return true;
}

// A non-positive count fails without touching the pool; each item is one Module with its
// alignment.
bool ModuleBank::CreatePool(int modules) {
  return modules > 0 &&
         pool_.Create(static_cast<unsigned>(modules), sizeof(Module),
                      VUR::MemFlag::AlignAtLeast(VUR::MemFlag::Fixed, alignof(Module)),
                      &machine_.BaseMemory());
}

// One collection can free unreferenced modules, whose Delete returns their items, so the second
// GetItem may succeed; null when it still cannot.
void* ModuleBank::take_item() {
  if (void* item = pool_.GetItem()) return item;
  machine_.CollectGarbage(0);
  return pool_.GetItem();
}

// The handle must name a non-blank string. Its text becomes an identifier, and the table is keyed
// on that, so two name strings with the same identifier find the same module.
Module* ModuleBank::MakeModule(uint32_t name, Thread* thread, bool* created) {
  if (created) *created = false;
  const Qel::HBHandle<StringObject> name_string(name);
  const StringObject* text = dynamic_cast<const StringObject*>(name_string.Get());
  const Qel::HBHandle<IdentObject> ident = text && !text->IsBlank()
                                               ? machine_.GetQelvmIdent(text->Text(), thread)
                                               : Qel::HBHandle<IdentObject>();
  if (!ident || !buckets_) {
    machine_.ReportError("Qelvm::MakeModule(): Must pass a valid name");
    return nullptr;
  }
  // An existing module is answered with created left false.
  if (Module* found = FindModule(ident.GetHandle())) return found;

  void* item = take_item();
  if (!item) {
    machine_.ReportError(
        "No more modules avaiable. Increase module pool size with SetMaxModules()");
    machine_.ReportError("Failed to allocate new module.");
    return nullptr;
  }
  auto* module = new (item) Module(&machine_, this);
  module->fixed_id_ = machine_.AddFixedObject(module);
  // When registration or the namespace fails, the fixed object is removed, the destructor run and
  // the item returned, so no half-made module stays behind.
  if (!module->fixed_id_ || !module->EnsureNamespace(thread)) {
    machine_.RemoveFixedObject(module->fixed_id_);
    module->~Module();
    pool_.ReturnItem(item);
    return nullptr;
  }
  module->name_ = name_string;
  module->ident_ = ident;
  // A module made by an install handler while the collector flushes is not garbage.
  if (machine_.IsCollecting()) module->mark_ = 1;
  // Pushes onto the head of the bucket chain; modules are linked only once they are complete.
  Module*& head = bucket(ident->CRC());
  module->bucket_next_ = head;
  head = module;
  named_.Append(module);
  if (created) *created = true;
  return module;
}

// Checksums only choose the bucket, so handles are compared to tell apart different identifiers
// that share a bucket.
Module* ModuleBank::FindModule(uint32_t ident) const {
  const auto* name = dynamic_cast<const IdentObject*>(machine_.Object(ident));
  if (!name || !buckets_) return nullptr;
  for (Module* module = bucket(name->CRC()); module; module = module->bucket_next_) {
    if (module->ident_.GetHandle() == ident) return module;
  }
  return nullptr;
}

// A retired module is already out of its chain. Walking pointers to links lets head and middle
// removal share one path; a module not found changes nothing.
void ModuleBank::unlink_bucket(Module* module) {
  const IdentObject* name = module->ident_.Get();
  if (!name || module->retired_) return;
  for (Module** link = &bucket(name->CRC()); *link; link = &(*link)->bucket_next_) {
    if (*link == module) {
      *link = module->bucket_next_;
      break;
    }
  }
  module->bucket_next_ = nullptr;
}

// Null and repeated retirement are ignored. Afterwards FindModule no longer answers it, so
// MakeModule for that name makes a new module, while the old one waits on retired_ until Flush
// deletes it.
void ModuleBank::Retire(Module* module) {
  if (!module || module->retired_) return;
  unlink_bucket(module);
  named_.Remove(module);
  retired_.Append(module);
  module->retired_ = true;
}

void ModuleBank::Unlink(Module* module) {
  unlink_bucket(module);
  (module->retired_ ? retired_ : named_).Remove(module);
}

void ModuleBank::ReturnToPool(Module* module) { pool_.ReturnItem(module); }

// Walks named_ on each call, so retired modules are not counted.
int ModuleBank::Count() const {
  int count = 0;
  for (const Module* module = named_.first; module; module = module->next_) ++count;
  return count;
}

// Walks i links: with two modules Get(1) is the second and Get(2) is null.
Module* ModuleBank::Get(int i) const {
  if (i < 0) return nullptr;
  Module* module = named_.first;
  for (; module && i > 0; --i) module = module->next_;
  return module;
}

// The next module is read before the visit, which may delete the module visited.
template <typename Visit>
void ModuleBank::for_each(Visit visit) {
  for (List* list : {&named_, &retired_}) {
    for (Module* module = list->first; module;) {
      Module* next = module->next_;
      visit(*module);
      module = next;
    }
  }
}

// Only modules with a nonzero reference count are roots here; Mark carries marking into each one's
// namespace.
void ModuleBank::MarkAllItems() {
  for_each([](Module& module) {
    if (module.RefCount() != 0) module.Mark();
  });
}

// A marked module is unmarked for the next collection and gets a fresh namespace when its own was
// collected. An unmarked one deletes itself, leaving its list through Unlink, which is why
// for_each reads the next link first.
int ModuleBank::Flush() {
  int deleted = 0;
  for_each([&deleted](Module& module) {
    if (module.IsMarked()) {
      module.ClearMark();
      module.EnsureNamespace(nullptr);
    } else {
      module.Delete();
      ++deleted;
    }
  });
  return deleted;
}

// Covers retired modules too, so none keeps the installer's pointer.
void ModuleBank::ForgetInstaller(const Installer* installer) {
  for_each([installer](Module& module) {
    if (module.GetInstaller() == installer) module.ForgetInstaller();
  });
}

// Resets visited and found in every module so that a new dependents search starts fresh.
void ModuleBank::ClearSearchMemos() {
  for_each([](Module& module) { module.ClearSearchMemo(); });
}

}  // namespace Qelvm

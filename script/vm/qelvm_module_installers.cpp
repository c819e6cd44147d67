/*
 * Installer records live in a fixed pool and form a list through next, with each new record pushed
 * at the head. Register turns the name into an identifier and refuses duplicates by that
 * identifier's handle. Unlink and UnlinkFirst only detach a record, and Free runs its destructor
 * and returns the item, so detaching and freeing are separate steps.
 */
#include "script/vm/qelvm_module_installers.h"

#include <new>

#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_string.h"

namespace Qelvm {

bool InstallerRegistry::Create(int count) {
  return count > 0 &&
         pool_.Create(static_cast<unsigned>(count), sizeof(Installer),
                      VUR::MemFlag::AlignAtLeast(VUR::MemFlag::Fixed, alignof(Installer)),
                      &machine_.BaseMemory());
}

void InstallerRegistry::Discard() {
  pool_.Delete();
  head_ = nullptr;
}

// Every check and handle comes before the pool item is taken, so a failure leaves the registry
// unchanged. The function and info tables are stored as pointers, so they must outlive the record.
bool InstallerRegistry::Register(const Qel::ModuleInstaller& installer, const char* file_name) {
  if (!installer.name) {
    machine_.ReportError("Null name string pointer found in Qel::Installer");
    return false;
  }
  const Qel::HBHandle<IdentObject> name = machine_.GetQelvmIdent(installer.name, nullptr);
  if (!name) return false;
  if (Find(name.GetHandle())) {
    machine_.ReportError("Installer \"%s\" already registered", installer.name);
    return false;
  }
  // An explicit file name wins over the installer's own; with neither, file_name stays an empty
  // handle.
  const char* file = file_name ? file_name : installer.file_name;
  Qel::HBHandle<StringObject> file_string;
  if (file) {
    file_string = machine_.GetQelvmString(file, nullptr);
    if (!file_string) return false;
  }
  void* item = pool_.GetItem();
  if (!item) {
    machine_.ReportError(
        "No more installers avaiable. Increase installer pool size with SetMaxInstallers()");
    return false;
  }
  auto* record = new (item) Installer;
  record->name = name;
  record->file_name = file_string;
  record->functions = installer.functions;
  record->info = installer.info;
  record->handler = installer.handler;
  record->next = head_;
  head_ = record;
  return true;
}

// FindIdent only looks up, so an unknown name answers null without adding an identifier; the
// pointer-to-link walk unlinks the head and middle records alike.
Installer* InstallerRegistry::Unlink(const char* name) {
  if (!name || !machine_.Idents()) return nullptr;
  const Qel::HBHandle<IdentObject> ident = machine_.Idents()->FindIdent(name);
  if (!ident) return nullptr;
  for (Installer** link = &head_; *link; link = &(*link)->next) {
    Installer* installer = *link;
    if (installer->name.GetHandle() != ident.GetHandle()) continue;
    *link = installer->next;
    installer->next = nullptr;
    return installer;
  }
  return nullptr;
}

Installer* InstallerRegistry::UnlinkFirst() {
  Installer* first = head_;
  if (first) {
    head_ = first->next;
    first->next = nullptr;
  }
  return first;
}

void InstallerRegistry::Free(Installer* installer) {
  if (!installer) return;
  installer->~Installer();
  pool_.ReturnItem(installer);
}

// Handle 0 never matches a record.
Installer* InstallerRegistry::Find(uint32_t ident) const {
  if (!ident) return nullptr;
  for (Installer* installer = head_; installer; installer = installer->next) {
    if (installer->name.GetHandle() == ident) return installer;
  }
  return nullptr;
}

int InstallerRegistry::Count() const {
  int count = 0;
  for (const Installer* installer = head_; installer; installer = installer->next) ++count;
  return count;
}

}  // namespace Qelvm

/*
 * Creates a machine over its own malloc memory and sends the machine's exceptions into this
 * instance's report list. The handler is a plain static function that only receives the machine,
 * so a static map from machine pointer to report vector links the two. Delete removes the map
 * entry before deleting the machine.
 */
#include "tests/support/vm_machine.h"

#include <map>

namespace Support {

namespace {

// Function-local static, so the map is built on first use and not subject to static initialisation
// order.
std::map<const Qel::BaseInterface*, std::vector<VmMachine::Report>*>& s_logs() {
  static std::map<const Qel::BaseInterface*, std::vector<VmMachine::Report>*> logs;
  return logs;
}

}  // namespace

VmMachine::VmMachine(bool start) : machine_(Qelvm::Machine::Create(&memory_)) {
  // If Create fails, nothing is registered and Delete does nothing.
  if (!machine_) return;
  // Registered before the handler is set and before Init, so reports raised during start-up are
  // kept.
  s_logs()[machine_] = &reports_;
  machine_->SetExceptionHandler(&VmMachine::record);
  machine_->ConfigMemHandles(1000, 1000);
  machine_->SetInitialHeapSize(64 * 1024, 0);
  machine_->SetMinGrowSize(64 * 1024);
  if (start) machine_->Init();
}

VmMachine::~VmMachine() { Delete(); }

void VmMachine::Delete() {
  if (!machine_) return;
  // Reports raised while the machine shuts down find no entry and are dropped.
  s_logs().erase(machine_);
  machine_->Delete();
  // Cleared, so the destructor's call after an early Delete does nothing.
  machine_ = nullptr;
}

std::vector<std::string> VmMachine::Messages() const {
  std::vector<std::string> messages;
  for (const Report& report : reports_) messages.push_back(report.message);
  return messages;
}

void VmMachine::record(Qel::Handle<Qel::BaseInterface> machine, Qel::Exception* exception) {
  const auto log = s_logs().find(machine.Get());
  if (log == s_logs().end()) return;
  // An exception with no message is stored with "".
  log->second->push_back({exception->Type(), exception->Message() ? exception->Message() : ""});
}

}  // namespace Support

#pragma once
// A started script machine for tests, on its own malloc-backed memory source, with every
// error, warning and exception it raises recorded and its printed output captured.

#include <memory>
#include <string>
#include <vector>

#include "script/vm/qelvm_machine.h"
#include "tests/support/vm_memory.h"
#include "tests/support/vm_output.h"

namespace Support {

class VmMachine {
 public:
  struct Report {
    int event;
    std::string message;
  };

  // Started with the default configuration but a small heap, unless start is false.
  explicit VmMachine(bool start = true);
  VmMachine(const VmMachine&) = delete;
  VmMachine& operator=(const VmMachine&) = delete;
  ~VmMachine();

  Qelvm::Machine& operator*() const { return *machine_; }
  Qelvm::Machine* operator->() const { return machine_; }
  Qelvm::Machine* Get() const { return machine_; }
  // Shuts the machine down early; every block it took must be back afterwards.
  void Delete();

  const std::vector<Report>& Reports() const { return reports_; }
  std::vector<std::string> Messages() const;
  void ClearReports() { reports_.clear(); }

  VmMallocMemory& Memory() { return memory_; }
  VmCapturedOutput& Output() { return output_; }

 private:
  static void record(Qel::Handle<Qel::BaseInterface> machine, Qel::Exception* exception);

  VmMallocMemory memory_;
  VmCapturedOutput output_;
  std::vector<Report> reports_;
  Qelvm::Machine* machine_ = nullptr;
};

}  // namespace Support

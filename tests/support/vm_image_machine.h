#pragma once
// A stand-in for what the image banks need of the script machine: fixed and handle-heap
// memory that count what is out, a debug level, the initialisation test, an in-memory file
// system, the reports and exceptions it was given, and interning of strings (exact) and
// identifiers (case-insensitive, keeping the first spelling) with their use counts. It
// owns the three banks, wired as the machine wires them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script/vm/qelvm_images.h"
#include "script/vm/vur_hbmemmanager.h"
#include "tests/support/vm_file_system.h"
#include "tests/support/vm_memory.h"

namespace Support {

class VmImageMachine : public Qelvm::ImageMachine {
 public:
  struct RaisedException {
    Qelvm::Thread* thread;
    std::string message;
  };

  VmImageMachine();
  VmImageMachine(const VmImageMachine&) = delete;
  VmImageMachine& operator=(const VmImageMachine&) = delete;
  ~VmImageMachine();

  VUR::Memory& FixedMemory() override { return fixed_; }
  VUR::HBMemManager& HandleHeap() override { return heap_; }
  int DebugLevel() const override { return debug_level; }
  xbool IsReadyFor(const char* operation) override;
  VUR::Handle<VUR::FileInterface> OpenFile(const char* name, unsigned mode) override;
  void ReportError(const char* message) override { errors_.emplace_back(message); }
  void RaiseException(Qelvm::Thread* thread, const char* message) override {
    raised_.push_back({thread, message});
  }
  uint32_t InternString(const char* text) override;
  uint32_t InternIdent(const char* text) override;
  void ReleaseString(uint32_t id) override { release(id); }
  void ReleaseIdent(uint32_t id) override { release(id); }
  const char* StringText(uint32_t id) const override;
  const char* IdentText(uint32_t id) const override;

  Qelvm::ImageBank& Images() { return images_; }
  Qelvm::ImageInfoBank& Infos() { return infos_; }
  Qelvm::IndexMapBank& IndexMaps() { return maps_; }
  VmMemoryFileSystem& Files() { return files_; }
  VmMallocMemory& Fixed() { return fixed_; }
  // The machine's order of flushing: images, infos, index maps.
  int FlushAll();

  const std::vector<std::string>& Errors() const { return errors_; }
  const std::vector<RaisedException>& Exceptions() const { return raised_; }
  const std::vector<std::string>& ReadyChecks() const { return ready_checks_; }
  const std::vector<unsigned>& OpenModes() const { return open_modes_; }
  void ClearReports() {
    errors_.clear();
    raised_.clear();
  }
  // Use counts the banks hold on interned objects, all ids together.
  int InternedReferences() const;
  // The id of an interned text, 0 when it is not interned.
  uint32_t FindString(const std::string& text) const;
  uint32_t FindIdent(const std::string& text) const;

  int debug_level = 0;
  bool ready = true;
  // Interning fails from this many interned texts on (negative: never).
  int intern_limit = -1;

 private:
  struct Interned {
    std::string text;
    int references = 0;
  };
  uint32_t intern(std::map<std::string, uint32_t>& table, const std::string& key, const char* text);
  void release(uint32_t id);

  VmMallocMemory fixed_;
  VmMallocMemory heap_parent_;
  VUR::HBMemManager heap_;
  VmMemoryFileSystem files_;
  std::vector<std::string> errors_;
  std::vector<RaisedException> raised_;
  std::vector<std::string> ready_checks_;
  std::vector<unsigned> open_modes_;
  std::map<std::string, uint32_t> strings_;
  std::map<std::string, uint32_t> idents_;  // by lower-case text
  std::map<uint32_t, Interned> interned_;
  uint32_t next_id_ = 1;

  Qelvm::ImageInfoBank infos_{*this};
  Qelvm::IndexMapBank maps_{*this};
  Qelvm::ImageBank images_{*this, infos_, maps_};
};

}  // namespace Support

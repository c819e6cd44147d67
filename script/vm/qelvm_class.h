#pragma once
// Script classes: associative items whose entries are the class's members (functions
// for methods, any value for class variables), with a name, a module (a fixed object, by
// id) and the classes it inherits from. Classes are shared, never copied.

#include <cstdint>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_native.h"
#include "script/vm/qelvm_assoc.h"

namespace Qelvm {

class ArrayObject;
class IdentObject;
class StringObject;

}  // namespace Qelvm

namespace Qel {

class ClassInterface : public Qelvm::Assoc {
 public:
  // "???" without an identifier or module.
  virtual HBHandle<Qelvm::StringObject> Name() const = 0;
  // The module's name, ":", the class's name.
  virtual HBHandle<Qelvm::StringObject> Fullname() const = 0;
  virtual HBHandle<Qelvm::StringObject> ModuleName() const = 0;
  virtual Handle<HandleInterface> Module() const = 0;
  virtual HBHandle<Qelvm::IdentObject> Ident() const = 0;
  // Binds a table of natives as member functions; without a table, the table the
  // module's native information gives for this class. False when a row failed.
  virtual bool BindNativeFunctions(const NativeFunctionInfo* table) = 0;
  virtual HBHandle<Qelvm::ArrayObject> BaseClasses() const = 0;
  virtual int NumBaseClasses() const = 0;
  virtual HBHandle<ClassInterface> BaseClass(int i) const = 0;
  // Always empty: classes are shared.
  virtual HBHandle<ClassInterface> Copy() = 0;

 protected:
  using Assoc::Assoc;
};

}  // namespace Qel

namespace Qelvm {

class ClassObject final : public Qel::ClassInterface {
 public:
  static constexpr int kInitialEntries = 8;

  // A class named by the identifier in the module, with room for eight members; null
  // after raising the failure.
  static Qel::HBHandle<ClassObject> New(Machine& machine, uint32_t ident, uint32_t module,
                                        Thread* thread);

  Qel::HBHandle<StringObject> Name() const override;
  Qel::HBHandle<StringObject> Fullname() const override;
  Qel::HBHandle<StringObject> ModuleName() const override;
  Qel::Handle<Qel::HandleInterface> Module() const override;
  Qel::HBHandle<IdentObject> Ident() const override { return ident_; }
  bool BindNativeFunctions(const Qel::NativeFunctionInfo* table) override;
  Qel::HBHandle<ArrayObject> BaseClasses() const override;
  int NumBaseClasses() const override;
  Qel::HBHandle<Qel::ClassInterface> BaseClass(int i) const override;
  Qel::HBHandle<Qel::ClassInterface> Copy() override { return {}; }

  // Takes the members of every base class in the struct (base name to base class), in
  // order, under the members this class has; records the bases. Errors are raised on the
  // thread. This class may move.
  bool Inherit(uint32_t bases, Thread* thread);

  uint32_t ModuleId() const { return module_; }
  void SetModule(uint32_t module) { module_ = module; }

  Qel::HBHandle<StringObject> ItemPath() const override { return Fullname(); }
  void ClearItem() override;
  void MarkAllItems() override;
  const char* NameText() const override;
  uint32_t NameHandle() const override { return ident_.GetHandle(); }

 private:
  ClassObject(Machine* machine, uint32_t id, int capacity, uint32_t ident, uint32_t module)
      : ClassInterface(machine, ItemType::Class, id, capacity), ident_(ident), module_(module) {}
  ~ClassObject() override = default;
  uint64_t header_size() const override { return sizeof(ClassObject); }

  Qel::HandleInterface* module() const;
  // One row of a native table; false when it failed (reported).
  bool bind_native(const Qel::NativeFunctionInfo& row);
  // Adds the members of base that it did not inherit itself.
  bool take_members(uint32_t base, Thread* thread);

  Qel::HBHandle<IdentObject> ident_;
  uint32_t module_;
  uint32_t base_classes_ = 0;
};

}  // namespace Qelvm

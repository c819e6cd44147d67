#pragma once
// Script objects: associative items of instance members that fall back to their class
// for everything they do not hold themselves, so an object finds its member functions
// in its class. Objects are never copied.

#include <cstdint>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_native.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_assoc.h"

namespace Qel {
class ArrayInterface;
class ClassInterface;
class FunctionInterface;
}  // namespace Qel

namespace Qelvm {
class ClassObject;
class IdentObject;
}

namespace Qel {

class ObjectInterface : public Qelvm::Assoc {
 public:
  virtual HBHandle<ClassInterface> Class() const = 0;
  // Runs a member function with this object as the method's object, on the thread or
  // the machine's default thread, and answers its result (nil when nothing ran).
  virtual Variant Execute(const HBHandle<FunctionInterface>& function, Params* params,
                          Qelvm::Thread* thread = nullptr) = 0;
  virtual Variant Execute(const char* name, Params* params, Qelvm::Thread* thread = nullptr) = 0;
  virtual Variant Execute(const HBHandle<IdentInterface>& ident, Params* params,
                          Qelvm::Thread* thread = nullptr) = 0;
  virtual Variant Execute(const HBHandle<FunctionInterface>& function,
                          const HBHandle<ArrayInterface>& arguments,
                          Qelvm::Thread* thread = nullptr) = 0;
  virtual Variant Execute(const char* name, const HBHandle<ArrayInterface>& arguments,
                          Qelvm::Thread* thread = nullptr) = 0;
  virtual Variant Execute(const HBHandle<IdentInterface>& ident,
                          const HBHandle<ArrayInterface>& arguments,
                          Qelvm::Thread* thread = nullptr) = 0;
  // Always empty: objects are not copied.
  virtual HBHandle<ObjectInterface> Copy() = 0;

 protected:
  using Assoc::Assoc;
};

}  // namespace Qel

namespace Qelvm {

struct CallArguments;

class ObjectObject final : public Qel::ObjectInterface {
 public:
  static constexpr int kInitialEntries = 8;

  // An empty object of the class with room for eight members; null after raising the
  // failure.
  static Qel::HBHandle<ObjectObject> New(Machine& machine, uint32_t class_id, Thread* thread);

  Qel::HBHandle<Qel::ClassInterface> Class() const override;
  uint32_t ClassId() const { return class_; }

  Qel::Variant Execute(const Qel::HBHandle<Qel::FunctionInterface>& function, Qel::Params* params,
                       Thread* thread = nullptr) override;
  Qel::Variant Execute(const char* name, Qel::Params* params, Thread* thread = nullptr) override;
  Qel::Variant Execute(const Qel::HBHandle<Qel::IdentInterface>& ident, Qel::Params* params,
                       Thread* thread = nullptr) override;
  Qel::Variant Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                       const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                       Thread* thread = nullptr) override;
  Qel::Variant Execute(const char* name, const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                       Thread* thread = nullptr) override;
  Qel::Variant Execute(const Qel::HBHandle<Qel::IdentInterface>& ident,
                       const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                       Thread* thread = nullptr) override;
  Qel::HBHandle<Qel::ObjectInterface> Copy() override { return {}; }

  // The object's own entries first, then its class's.
  bool GetValueByKeyCRC(uint32_t checksum, Qel::Variant& result) override;
  bool GetValueByKey(const Qel::Variant& key, Qel::Variant& result) override;

  Qel::HBHandle<StringObject> ItemPath() const override;
  void ClearItem() override { Assoc::ClearItem(); }
  void MarkAllItems() override;
  bool References(const Variant& target) override;

 private:
  ObjectObject(Machine* machine, uint32_t id, int capacity, uint32_t class_id)
      : ObjectInterface(machine, ItemType::Object, id, capacity), class_(class_id) {}
  uint64_t header_size() const override { return sizeof(ObjectObject); }

  ClassObject* class_object() const;
  // The member of the key here or in the class, counted in result.
  bool find_member(const Variant& key, Variant& result);
  Qel::Variant run(uint32_t function, const CallArguments& arguments, Thread* thread);
  Qel::Variant run_member(uint32_t ident, const CallArguments& arguments, Thread* thread);
  Qel::HBHandle<IdentObject> ident_of(const char* name) const;

  // The class, uncounted: it lives while the object marks it.
  uint32_t class_;
};

}  // namespace Qelvm

#pragma once
// Function objects: one compiled script function, or one native function bound to a
// name. A function is one block of the item heap: its fields, then its code, its table of
// nested child functions and its parameter table. It belongs to a module (a fixed object,
// by id), may be a member of a class and may be nested in a parent function, and it is
// filed on the machine's live or garbage function list.
//
// The code sits inline, so it moves with the block: code addresses are derived from the
// block's current place, and positions kept across calls are offsets into the code.

#include <cstdint>
#include <utility>

#include "script/vm/qel_handle.h"
#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_native.h"
#include "script/vm/qelvm_variant.h"

namespace Qel {
class ImageInfoInterface;
}

namespace Qelvm {

class ClassObject;
class IdentObject;
class IndexMapObject;
class Machine;
class StringObject;
class Thread;

namespace FunctionFlag {
inline constexpr uint32_t Private = 0x1;
inline constexpr uint32_t Native = 0x2;
// The single function of an expression image.
inline constexpr uint32_t Expression = 0x4;
inline constexpr uint32_t Marked = 0x8;
inline constexpr uint32_t Garbage = 0x10;
inline constexpr uint32_t ConstParams = 0x20;
// The memo of a dependents search.
inline constexpr uint32_t Visited = 0x40;
inline constexpr uint32_t Found = 0x80;
// The interpreter's check of the code, made when the function first runs.
inline constexpr uint32_t CodeChecked = 0x100;
inline constexpr uint32_t CodeBad = 0x200;
}  // namespace FunctionFlag

}  // namespace Qelvm

namespace Qel {

class FunctionInterface : public HandleInterface {
 public:
  // The identifier's string; "???" without an identifier.
  virtual HBHandle<Qelvm::StringObject> Name() const = 0;
  // m:f for a module's function, C's full name and .f for a member of C, the parent's
  // full name and .f for a nested function.
  virtual HBHandle<Qelvm::StringObject> Fullname() const = 0;
  virtual HBHandle<Qelvm::StringObject> ModuleName() const = 0;
  // The module, counted; empty without one.
  virtual Handle<HandleInterface> Module() const = 0;
  virtual HBHandle<Qelvm::ClassObject> Class() const = 0;
  virtual HBHandle<Qelvm::IdentObject> Ident() const = 0;
  virtual bool IsNative() const = 0;
  virtual bool IsPrivate() const = 0;
  virtual HBHandle<FunctionInterface> GetParent() const = 0;
  // The child named by the existing identifier of the name; never creates one.
  virtual HBHandle<FunctionInterface> GetChild(const char* name) const = 0;
};

}  // namespace Qel

namespace Qelvm {

class FunctionObject final : public Qel::FunctionInterface {
 public:
  // The room a new function object is made with.
  struct Shape {
    uint32_t code_size = 0;
    int32_t children = 0;
    int32_t params = 0;
  };

  // A function object with room for the shape, every field cleared, filed at the head of
  // the live function list; null after raising "Unable to create new Qel::Function".
  static Qel::HBHandle<FunctionObject> New(Machine& machine, const Shape& shape);
  // A native function from one row of a native table: no code, parameters or children;
  // private when the row says so. Named by ident when the caller holds the row's name
  // already, else by interning it.
  static Qel::HBHandle<FunctionObject> NewNative(Machine& machine,
                                                 const Qel::NativeFunctionInfo& row,
                                                 uint32_t module);
  static Qel::HBHandle<FunctionObject> NewNative(Machine& machine,
                                                 const Qel::NativeFunctionInfo& row,
                                                 uint32_t module,
                                                 const Qel::HBHandle<IdentObject>& ident);

  void Delete() override;

  Qel::HBHandle<StringObject> Name() const override;
  Qel::HBHandle<StringObject> Fullname() const override;
  Qel::HBHandle<StringObject> ModuleName() const override;
  Qel::Handle<Qel::HandleInterface> Module() const override;
  Qel::HBHandle<ClassObject> Class() const override;
  Qel::HBHandle<IdentObject> Ident() const override;
  bool IsNative() const override { return flags_ & FunctionFlag::Native; }
  bool IsPrivate() const override { return flags_ & FunctionFlag::Private; }
  Qel::HBHandle<Qel::FunctionInterface> GetParent() const override;
  Qel::HBHandle<Qel::FunctionInterface> GetChild(const char* name) const override;

  // Child i counted, or its id; empty outside 0..children - 1.
  Qel::HBHandle<FunctionObject> GetChildFunction(int i) const;
  uint32_t GetChildFunctionHandle(int i) const;
  // Files the child (uncounted) and makes this function its parent, while there is room.
  void AddChildFunction(uint32_t child);
  Qel::HBHandle<IdentObject> GetParamIdent(int i) const;
  bool IsParamConst(int i) const;
  void SetQelvmClass(uint32_t class_id) { class_ = class_id; }

  // What the loaders fill in.
  void SetIdent(uint32_t ident) { ident_.Assign(ident); }
  void SetModule(uint32_t module) { module_ = module; }
  void SetFlags(uint32_t flags) { flags_ |= flags; }
  void SetIndexes(int32_t function, int32_t parent);
  void SetFrame(int32_t max_locals, int32_t max_stack);
  void SetSpan(int32_t start_line, int32_t start_column, int32_t end_line, int32_t end_column);
  void SetLocalAddressBase(uint32_t base) { local_base_ = base; }
  // Copies the code; as many bytes as the object was made for.
  void SetCode(const uint8_t* code);
  // Parameter i's identifier (counted) and whether it is const.
  void SetParam(int i, uint32_t ident, bool is_const);
  void SetNativeFunction(Qel::NativeFunction function) { native_ = function; }
  // The image's index map and debug information, counted; either may be null.
  void SetImage(IndexMapObject* index_map, Qel::ImageInfoInterface* image_info);

  Qel::NativeFunction NativeFunction() const { return native_; }
  IndexMapObject* IndexMap() const { return index_map_; }
  Qel::ImageInfoInterface* ImageInfo() const { return image_info_; }
  uint32_t ModuleId() const { return module_; }
  uint32_t ClassId() const { return class_; }
  uint32_t ParentId() const { return parent_; }
  uint32_t Flags() const { return flags_; }
  int32_t FunctionIndex() const { return function_index_; }
  int32_t ParentIndex() const { return parent_index_; }
  int32_t ChildCount() const { return child_count_; }
  int32_t ChildCapacity() const { return child_capacity_; }
  int32_t ParamCount() const { return param_count_; }
  int32_t MaxLocals() const { return max_locals_; }
  int32_t MaxStack() const { return max_stack_; }
  int32_t StartLine() const { return start_line_; }
  int32_t StartColumn() const { return start_column_; }
  int32_t EndLine() const { return end_line_; }
  int32_t EndColumn() const { return end_column_; }
  uint32_t LocalAddressBase() const { return local_base_; }
  uint32_t CodeSize() const { return code_size_; }
  uint32_t AlignedCodeSize() const { return aligned_code_size_; }
  // The code at the block's current place; null without code.
  const uint8_t* Code() const;
  int32_t RelocationDelta() const { return relocation_delta_; }

  // offset = address - code; true when the offset lies inside the code.
  bool AddrToFLAddr(const uint8_t* address, uint32_t& offset) const;
  // The image-relative address of a code address; false outside the code.
  bool AddrToLAddr(const uint8_t* address, uint32_t& laddress) const;
  // After the block moved: records how far the code went. True.
  bool ResolveMemory();
  // Forgets the recorded move once everything that needed it has been resolved.
  void ClearRelocation() { relocation_delta_ = 0; }

  // The block's real size and every child's.
  unsigned MemoryUsed() const override;
  // Once per mark phase: the module and every child.
  void MarkAllItems();
  // A marked function loses its mark and survives (false); any other moves to the
  // garbage function list (true).
  bool SweepGarbage();
  bool References(const Variant& target) override;
  void ClearSearchMemo() { flags_ &= ~(FunctionFlag::Visited | FunctionFlag::Found); }

  void Mark() override { MarkAllItems(); }
  bool IsGarbage() const override { return flags_ & FunctionFlag::Garbage; }
  const char* NameText() const override;
  uint32_t NameHandle() const override { return ident_.GetHandle(); }

  uint32_t NextFunction() const { return next_; }
  uint32_t PreviousFunction() const { return previous_; }

 private:
  struct Param {
    uint32_t ident;
    uint32_t is_const;
  };

  FunctionObject(Machine* machine, const Shape& shape);
  ~FunctionObject() override;

  uint8_t* code_bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* code_bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  const uint32_t* children() const {
    return reinterpret_cast<const uint32_t*>(code_bytes() + aligned_code_size_);
  }
  uint32_t* children() { return const_cast<uint32_t*>(std::as_const(*this).children()); }
  const Param* params() const { return reinterpret_cast<const Param*>(children() + child_capacity_); }
  Param* params() { return const_cast<Param*>(std::as_const(*this).params()); }
  FunctionObject* at(uint32_t id) const;
  Qel::HandleInterface* module() const;
  uint32_t& list_head();
  void unlink(uint32_t id);
  void push(uint32_t id);
  uint32_t id() const;

  Machine* machine_;
  uint32_t next_ = 0;
  uint32_t previous_ = 0;
  uint32_t parent_ = 0;
  uint32_t module_ = 0;
  uint32_t class_ = 0;
  Qel::HBHandle<IdentObject> ident_;
  IndexMapObject* index_map_ = nullptr;
  Qel::ImageInfoInterface* image_info_ = nullptr;
  uint32_t flags_ = 0;
  int32_t function_index_ = -1;
  int32_t parent_index_ = -1;
  Qel::NativeFunction native_ = nullptr;
  int32_t child_capacity_;
  int32_t child_count_ = 0;
  int32_t param_count_;
  int32_t max_locals_ = 0;
  int32_t max_stack_ = 0;
  int32_t start_line_ = -1;
  int32_t start_column_ = -1;
  int32_t end_line_ = -1;
  int32_t end_column_ = -1;
  uint32_t local_base_ = 0;
  uint32_t code_size_;
  uint32_t aligned_code_size_;
  // Where the code was when last resolved.
  uintptr_t code_pointer_ = 0;
  int32_t relocation_delta_ = 0;
};

}  // namespace Qelvm

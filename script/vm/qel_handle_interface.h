#pragma once
// The base of every counted machine object a value cell can refer to: strings,
// identifiers, functions, heap items, modules and threads. Its 16-bit use count only tells
// the collector which objects the host or a cell still holds; nothing is freed by it.

#include <cstdint>

namespace Qelvm {
class Thread;
class Variant;
}  // namespace Qelvm

namespace Qel {

struct NativeInfo;

class HandleInterface {
 public:
  static constexpr uint16_t kPinned = 0xFFFF;

  HandleInterface() = default;
  HandleInterface(const HandleInterface&) = delete;
  HandleInterface& operator=(const HandleInterface&) = delete;
  virtual ~HandleInterface() = default;
  // Destroys the object and gives its memory back to the machine.
  virtual void Delete() = 0;

  // The count saturates: once it reaches kPinned it stays there, so an object held more
  // often than the count can say is never taken for unreferenced (it is kept for good).
  void Acquire() {
    if (ref_count_ != kPinned) ++ref_count_;
  }
  void Release() {
    if (ref_count_ != 0 && ref_count_ != kPinned) --ref_count_;
  }
  uint16_t RefCount() const { return ref_count_; }

  // What the machine's value cells ask of the object they refer to. The defaults suit an
  // object that holds no further values.

  // Bytes held by the object itself (functions, items, modules, threads).
  virtual unsigned MemoryUsed() const { return 0; }
  // Marks the object and everything it holds for the collector.
  virtual void Mark() {}
  virtual bool IsGarbage() const { return false; }
  // Whether the object holds a value equal to the target, directly or further down.
  virtual bool References(const Qelvm::Variant&) { return false; }
  // A copy of an array, struct or table for a cell: its handle, holding one reference for
  // the caller, or 0 when the object cannot be copied (errors raised on the thread).
  virtual uint32_t CopyForCell(Qelvm::Thread*) { return 0; }
  // Entries in use, for containers.
  virtual int Entries() const { return 0; }
  // The name shown for a function, class, module or thread; null when there is none.
  virtual const char* NameText() const { return nullptr; }
  // The interned name: the identifier of a function or class, the string of a module.
  virtual uint32_t NameHandle() const { return 0; }
  // The container of a module's variables.
  virtual uint32_t NamespaceHandle() const { return 0; }
  // A module's native information: its class names and their native tables.
  virtual const NativeInfo* NativeInfoTable() const { return nullptr; }

 private:
  uint16_t ref_count_ = 0;
};

}  // namespace Qel

#pragma once
// The host's view of a script thread: starting it on an entry function, running it in
// slices, sleeping, suspending, terminating, synchronous calls that return a result, and
// the exceptions raised on it. Every native function receives its calling thread as a
// Qel::Handle<Qel::ThreadInterface>.

#include <cstdint>

#include "script/vm/qel_base_interface.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_variant.h"
#include "script/vm/xbool.h"

namespace Qelvm {
class Machine;
}

namespace Qel {

class ArrayInterface;
class FunctionInterface;
class ObjectInterface;
class StringInterface;
struct Params;

class ThreadInterface : public HandleInterface {
 public:
  // What State answers.
  enum StateCode : int { Idle = 0, Running = 1, Suspended = 3, Excepted = 4 };
  // What Type answers.
  enum TypeCode : int { PlainThread = 0, Coroutine = 1 };

  ~ThreadInterface() override = default;
  // Destroys the thread and gives its memory back to the machine's thread pool.
  void Delete() override = 0;
  // Unwinds every call and returns to the initial state, keeping the name, the stack
  // block, the slices and the stack sizes.
  virtual void Reset() = 0;

  // The code offset of the current instruction in the current function.
  virtual uint32_t PCAddress() const = 0;
  virtual HBHandle<FunctionInterface> Function() const = 0;
  virtual Handle<HandleInterface> Module() const = 0;
  virtual HBHandle<ObjectInterface> Self() const = 0;
  // The error flag is set or an exception is pending.
  virtual xbool Error() const = 0;
  virtual void ClearError() = 0;
  // The stack block and the thread object.
  unsigned MemoryUsed() const override = 0;

  virtual void SetExceptionHandler(ExceptionHandler handler) = 0;
  virtual void SetExceptionUserData(void* data) = 0;
  virtual ExceptionHandler GetExceptionHandler() const = 0;
  virtual void* GetExceptionUserData() const = 0;
  // Stored only.
  virtual void EnableDebuggerExceptions(xbool enable) = 0;

  // Runs the function to completion and answers its result (nil after an exception,
  // which leaves Error() true).
  virtual Variant Execute(const HBHandle<FunctionInterface>& function, Params* params) = 0;
  virtual Variant Execute(const HBHandle<FunctionInterface>& function,
                          const HBHandle<ArrayInterface>& arguments) = 0;
  virtual xbool IsExecuting() const = 0;

  virtual xbool SetEntryPoint(const HBHandle<FunctionInterface>& function) = 0;
  // Enters the entry call; its code runs at the next Run.
  virtual xbool Start(const HBHandle<FunctionInterface>& function, Params* params) = 0;
  virtual xbool Start(const HBHandle<FunctionInterface>& function,
                      const HBHandle<ArrayInterface>& arguments) = 0;
  virtual xbool Start(Params* params) = 0;
  virtual xbool Start(const HBHandle<ArrayInterface>& arguments) = 0;
  // Runs one slice; answers whether the thread is still alive.
  virtual xbool Run() = 0;
  // Sets a wake time ms milliseconds on; false (no wake time) for 0.
  virtual xbool Sleep(int ms) = 0;
  virtual void Suspend() = 0;
  // Answers whether the thread is still suspended.
  virtual xbool Resume() = 0;
  virtual xbool IsSuspended() const = 0;
  virtual xbool IsRunning() const = 0;
  virtual xbool Terminate(const Variant& value) = 0;
  virtual xbool SetTimeSlice(unsigned long long microseconds) = 0;
  virtual xbool SetInstructionSlice(unsigned int instructions) = 0;
  virtual Variant Result() const = 0;
  virtual void ClearResult() = 0;

  virtual xbool SetCoroutine(const HBHandle<FunctionInterface>& function) = 0;
  virtual Variant Call(const Variant& value) = 0;
  virtual Variant Yield(const Variant& value) = 0;

  // The name, or a string "<no name>".
  virtual HBHandle<StringInterface> Name() const = 0;
  virtual int State() const = 0;
  virtual int Type() const = 0;
  virtual unsigned StackSize() const = 0;
  // Cells from the stack's base to its top.
  virtual int StackDepth() const = 0;
  virtual HBHandle<FunctionInterface> GetEntryPoint() const = 0;

  // Raises a script exception on the thread: sets the error flag and hands the report,
  // with the thread's details and stack dump, to the machine's exception handling.
  virtual Qel::Exception::Action Exception(const char* format, ...)
      __attribute__((format(printf, 2, 3))) = 0;

  // Stored raised to at least 1024.
  virtual void SetStackGrowSize(int bytes) = 0;
  // 0: no limit.
  virtual void SetStackMaxSize(int bytes) = 0;
  virtual int GetStackGrowSize() const = 0;
  virtual int GetStackMaxSize() const = 0;

  // The script object that stands for the thread, made on first request; null when the
  // thread class cannot be had.
  virtual HBHandle<ObjectInterface> GetThreadObject() = 0;

  Qelvm::Machine* GetMachine() const { return machine_; }
  // The fixed-object id value cells name the thread by.
  uint32_t FixedId() const { return fixed_id_; }

 protected:
  explicit ThreadInterface(Qelvm::Machine* machine) : machine_(machine) {}

  Qelvm::Machine* machine_;
  uint32_t fixed_id_ = 0;
};

}  // namespace Qel

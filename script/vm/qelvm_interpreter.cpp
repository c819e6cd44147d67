// The bytecode interpreter: the run loop of a script thread with its instruction and
// time slices, and the ops on the stack, locals, calls, returns, branches, loops,
// imports and sleeping. The ops on values, containers and references live in
// qelvm_interp_values and qelvm_interp_slots; the run's working state in
// qelvm_interp_state.

#include <cstdint>

#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_interp_check.h"
#include "script/vm/qelvm_interp_slots.h"
#include "script/vm/qelvm_interp_state.h"
#include "script/vm/qelvm_interp_values.h"
#include "script/vm/qelvm_item.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_opcodes.h"
#include "script/vm/qelvm_operations.h"
#include "script/vm/qelvm_thread.h"
#include "script/vm/vur_time.h"

namespace Qelvm {

namespace {

namespace Code = PendingError;
using Interp::Copied;
using Interp::Registers;
using Operations::Arith;

// A variable op's operand: the first byte sign-extended, then one or two more bytes by
// the width bits, high byte first.
inline int32_t read_operand(uint8_t op, const uint8_t*& pc) {
  uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*pc++)));
  if (op & kWidth16) value = (value << 8) | *pc++;
  if (op & kWidth24) {
    value = (value << 16) | (uint32_t{pc[0]} << 8) | pc[1];
    pc += 2;
  }
  return static_cast<int32_t>(value);
}

inline int32_t as_int(const Variant& cell) { return static_cast<int32_t>(cell.Payload()); }

// Locals of a call that has just begun hold whatever the stack held before; nothing
// may read them as values.
void clear_locals(Registers& r) {
  for (int32_t i = 0; i < r.local_count; ++i) r.locals[i] = Variant();
}

// The container a loop walks, and its entry at a position (nil once it has shrunk
// below it).
ContainerInterface* loop_container(Registers& r, const Variant& cell) {
  return static_cast<ContainerInterface*>(r.ItemAt(cell.GetContainer()));
}

void load_entry(Registers& r, ContainerInterface* container, int32_t position, Variant* locals) {
  Variant value;
  Variant key;
  if (container && position < container->Entries()) {
    container->GetRawValueByIndex(position, value, r.thread);
    container->GetRawKeyByIndex(position, key, r.thread);
  }
  locals[0] = Copied(value);
  locals[1] = Copied(key);
}

// foreach_start; whether the loop is skipped.
bool foreach_start(Registers& r, Variant* locals) {
  const Variant iterated = r.Pop();
  ContainerInterface* container = loop_container(r, iterated);
  const int32_t entries = container ? container->Entries() : 0;
  if (entries <= 0) return true;
  load_entry(r, container, 0, locals);
  locals[2] = Variant::Integer(0);
  locals[3].SetContainerNoAcquire(iterated.GetContainer());
  locals[4] = Variant::Integer(entries);
  return false;
}

// foreach_next; whether the loop goes on.
bool foreach_next(Registers& r, Variant* locals) {
  const int32_t left = as_int(locals[4]) - 1;
  locals[4] = Variant(locals[4].Tag(), static_cast<uint32_t>(left));
  if (left <= 0) return false;
  const int32_t position = as_int(locals[2]) + 1;
  locals[2] = Variant(locals[2].Tag(), static_cast<uint32_t>(position));
  load_entry(r, loop_container(r, locals[3]), position, locals);
  return true;
}

// for_start; whether the loop is skipped.
bool for_start(Registers& r, Variant* locals) {
  Variant step = r.Pop();
  Variant limit = r.Pop();
  Variant start = r.Pop();
  bool runs = false;
  if (const int code = Operations::ForStart(start, limit, step, runs)) {
    r.Fail(code);
    return false;
  }
  if (!runs) return true;
  locals[0] = start;
  locals[1] = limit;
  locals[2] = step;
  return false;
}

void push_data_integer(Registers& r, uint32_t index) {
  if (index < static_cast<uint32_t>(r.num_data32)) {
    r.Push(Variant(VTag::Integer, r.data32[index]));
    return;
  }
  const uint64_t wide = r.data64[index - static_cast<uint32_t>(r.num_data32)];
  if (wide >> 32) {
    r.Fail(Code::NoInteger64);
    return;
  }
  r.Push(Variant(VTag::Integer, static_cast<uint32_t>(wide)));
}

}  // namespace

void Thread::interpret(int instruction_slice, uint64_t time_slice) {
  const uint64_t deadline = time_slice ? VUR::Time::the_time->Now() + time_slice : 0;
  const bool checks = running_ && (deadline || instruction_slice);
  uint32_t counter = static_cast<uint32_t>(instruction_slice);
  machine_->LockHeaps();
  Acquire();

  Registers r;
  r.thread = this;
  r.machine = machine_;
  bool loaded = false;
  bool entry_left = false;

  // Loads the current context; a call that has just begun gets its locals cleared and
  // its code checked once.
  const auto enter = [&](bool begun) {
    loaded = r.Load();
    if (!loaded) {
      pending_ = Code::IllegalOpcode;
      return false;
    }
    if (begun) clear_locals(r);
    uint32_t fault = 0;
    if (!Interp::CheckFunctionCode(*r.function, fault)) {
      r.pc = r.start = r.code + fault;
      pending_ = Code::IllegalOpcode;
      return false;
    }
    return true;
  };

  // After an op that ran script code on this thread (which can move the stack): the
  // copies again, at the same instruction.
  const auto resume = [&] {
    const auto at = static_cast<uint32_t>(r.start - r.code);
    if (!r.Load()) return false;
    r.start = r.code + at;
    return true;
  };

  if (!enter(context_.pc == 0 && context_.live_locals == 0)) goto leave;

  for (;;) {
  next:
    r.start = r.pc;
    {
      const uint8_t byte = *r.pc++;
      const Interp::StackUse& use = Interp::StackUseOf(byte);
      if (r.Depth() < use.needs) [[unlikely]] {
        r.Fail(Code::IllegalOpcode);
        goto checked;
      }
      if (r.top + use.grows > r.limit) [[unlikely]] {
        r.Fail(Code::StackOverflow);
        goto checked;
      }
      if (!(byte & kVarOp)) {
        switch (byte) {
          case Op::PushNil: r.Push(Variant()); break;
          case Op::PushFalse: r.Push(Variant::Boolean(false)); break;
          case Op::PushTrue: r.Push(Variant::Boolean(true)); break;
          case Op::PushLocal: r.Push(Copied(r.locals[*r.pc++])); break;
          case Op::PushParam: r.Push(Copied(r.Param(*r.pc++))); break;
          case Op::PushSelf:
            if (!r.self) {
              r.Fail(Code::NoObject);
              break;
            }
            r.Push(Variant(VTag::Object, r.self));
            break;
          case Op::PushModule: r.Push(r.ModuleCell()); break;
          case Op::Dup: r.Push(Copied(*r.top)); break;
          case Op::Drop: --r.top; break;

          case Op::Not: *r.top = Operations::Not(*r.top); break;
          case Op::Test: *r.top = Operations::Test(*r.top); break;
          case Op::And: {
            const Variant b = r.Pop();
            *r.top = Operations::And(*r.top, b);
            break;
          }
          case Op::Or: {
            const Variant b = r.Pop();
            *r.top = Operations::Or(*r.top, b);
            break;
          }
          case Op::BNot:
            if (const int code = Operations::BNot(*r.top)) r.Fail(code);
            break;
          case Op::Neg:
            if (const int code = Operations::Neg(*r.top)) r.Fail(code);
            break;

          case Op::Sub:
            if (r.top[-1].Is(VType::Struct) || r.top[-1].Is(VType::Table)) {
              r.Store();
              Interp::SubtractKeys(r);
              break;
            }
            [[fallthrough]];
          case Op::Div:
          case Op::Mul:
          case Op::Mod:
          case Op::LShift:
          case Op::RShift:
          case Op::BAnd:
          case Op::BOr:
          case Op::BXor: {
            const Variant b = r.Pop();
            const auto op = static_cast<Arith>(byte - Op::Sub);
            if (const int code = Operations::Arithmetic(op, *r.top, b)) r.Fail(code);
            break;
          }
          case Op::SubA:
          case Op::DivA:
          case Op::MulA:
          case Op::ModA:
          case Op::LShiftA:
          case Op::RShiftA:
          case Op::BAndA:
          case Op::BOrA:
          case Op::BXorA:
            r.Store();
            Interp::ArithmeticAssign(r, static_cast<Arith>(byte - Op::SubA), false);
            break;
          case Op::SubPA:
          case Op::DivPA:
          case Op::MulPA:
          case Op::ModPA:
          case Op::LShiftPA:
          case Op::RShiftPA:
          case Op::BAndPA:
          case Op::BOrPA:
          case Op::BXorPA:
            r.Store();
            Interp::ArithmeticAssign(r, static_cast<Arith>(byte - Op::SubPA), true);
            break;

          case Op::Add:
          case Op::AddI:
          case Op::AddR:
          case Op::AddRI:
          case Op::AddP:
          case Op::AddPI:
          case Op::AddPR:
          case Op::AddPRI: {
            if (r.top->Is(VType::Integer) && r.top[-1].Is(VType::Integer)) {
              const Variant b = r.Pop();
              *r.top = Variant(r.top->Tag(), r.top->Payload() + b.Payload());
              break;
            }
            r.Store();
            Interp::Add(r, static_cast<uint8_t>(byte - Op::Add));
            break;
          }
          case Op::AddA:
          case Op::AddIA:
          case Op::AddRA:
          case Op::AddRIA:
          case Op::AddPA:
          case Op::AddPIA:
          case Op::AddPRA:
          case Op::AddPRIA:
            r.Store();
            Interp::AddAssign(r, static_cast<uint8_t>(byte - Op::Add));
            break;
          case Op::Concat:
            r.Store();
            Interp::Concat(r);
            break;

          case Op::CmpE:
          case Op::CmpNE:
          case Op::CmpLT:
          case Op::CmpLTE:
          case Op::CmpGT:
          case Op::CmpGTE: {
            const Variant b = r.Pop();
            const auto op = static_cast<Operations::Compare>(byte - Op::CmpE);
            *r.top = Variant::Boolean(Operations::Comparison(op, *r.top, b));
            break;
          }

          case Op::NewStruct:
          case Op::NewArray:
          case Op::NewTable:
            r.Store();
            Interp::NewContainer(r, byte);
            break;
          case Op::InitArray: Interp::InitArray(r); break;
          case Op::AddEntry:
            r.Store();
            Interp::AddEntry(r, *r.pc++);
            break;
          case Op::MakeWeak: Interp::MakeWeak(r, *r.pc++); break;
          case Op::MakeConst: Interp::MakeConst(r); break;
          case Op::Bind:
            r.Store();
            Interp::Bind(r);
            break;
          case Op::GetProp:
            r.Store();
            Interp::GetProperty(r, *r.pc++);
            break;

          case Op::LocalSlot: {
            const uint8_t local = *r.pc++;
            // The common local assignment runs as one step: nothing can come between.
            if (*r.pc == Op::Assign && !r.pending.active) {
              Variant& slot = r.locals[local];
              if (slot.IsConst()) {
                r.Fail(Code::ConstData);
                break;
              }
              Interp::Store(slot, r.Pop());
              ++r.pc;
              if (checks && counter > 1) --counter;
              break;
            }
            Interp::LocalSlot(r, local);
            break;
          }
          case Op::ParamSlot: Interp::ParamSlot(r, *r.pc++); break;
          case Op::Ref:
            r.Store();
            Interp::Reference(r, *r.pc++);
            break;
          case Op::LoadSlot:
            r.Store();
            Interp::LoadSlot(r);
            break;
          case Op::Assign:
          case Op::AssignP:
          case Op::AssignC: {
            r.Store();
            const auto mode = byte == Op::Assign    ? Interp::AssignMode::Plain
                              : byte == Op::AssignP ? Interp::AssignMode::Push
                                                    : Interp::AssignMode::Const;
            Interp::Assign(r, mode);
            break;
          }
          case Op::EndLocals: {
            const int32_t left = r.live_locals - *r.pc++;
            r.live_locals = left > 0 ? left : 0;
            break;
          }

          case Op::Call:
          case Op::CallP: {
            const int32_t argc = as_int(*r.top);
            if (argc < 0 || argc > r.Depth() - 3) {
              r.Fail(Code::IllegalOpcode);
              break;
            }
            Variant* args = r.top - argc;
            const Variant callee = args[-2];
            const Variant object = args[-1];
            const bool want = byte == Op::CallP;
            const uint32_t self = object.Is(VType::Object) ? object.Payload() : 0;
            if (callee.Is(VType::Function)) {
              r.Store();
              const int depth = depth_;
              machine_->UnlockHeaps();
              const bool called = call_start(callee.Payload(), static_cast<int32_t>(args - r.base),
                                             argc, self, argc + 3, want);
              machine_->LockHeaps();
              if (!called) break;
              if (!enter(depth_ > depth)) goto leave;
              goto next;
            }
            if (!callee.Is(VType::Class)) {
              r.Fail(Code::NotClass);
              break;
            }
            // The constructor runs on this stack: room for its arguments first, so that
            // copying them cannot move the cells they are copied from.
            const auto first = static_cast<int32_t>(args - r.base);
            const auto after = static_cast<uint32_t>(r.pc - r.code);
            r.StoreAt(r.start);
            if (!make_room(argc + 1) || !resume()) break;
            Qel::Params arguments{argc, static_cast<Qel::Variant*>(r.base + first)};
            const auto made = machine_->NewQelvmObject(callee.Payload(), &arguments, 0, this);
            if (!resume()) goto leave;
            r.pc = r.code + after;
            r.top = r.base + first - 3;
            if (want && made) r.Push(Variant(VTag::Object, made.GetHandle()));
            break;
          }
          case Op::Return: {
            const Variant value = r.Pop();
            const bool wanted = context_.want_result;
            const bool entry = context_.thread_entry;
            r.Store();
            if (!call_end()) {
              r.Fail(Code::UnknownException);
              break;
            }
            if (wanted) stack_.Push(Copied(value));
            if (entry) {
              if (!executing_count_) {
                Qel::Variant result;
                result = value;
                Terminate(result);
              }
              entry_left = true;
              goto leave;
            }
            if (!enter(false)) goto leave;
            goto next;
          }

          case Op::Sleep: {
            const Variant ms = r.Pop();
            if (executing_count_) break;
            if (!ms.Is(VType::Integer)) {
              r.Fail(Code::NotInteger);
              break;
            }
            if (as_int(ms) < 0 || Sleep(as_int(ms))) goto leave;
            break;
          }
          case Op::Import: {
            if (!r.top->Is(VType::String)) {
              r.Fail(Code::NotString);
              break;
            }
            const Qel::HBHandle<Qel::StringInterface> name(r.top->Payload());
            r.Store();
            const auto module = machine_->ImportModule(name, Qel::Handle<Qel::ThreadInterface>(this));
            if (!resume()) goto leave;
            *r.top = module ? Variant(VTag::Module, module->FixedId()) : Variant();
            break;
          }

          default:  // break and the numbers no op has
            r.Fail(Code::IllegalOpcode);
            break;
        }
      } else {
        const int32_t operand = read_operand(byte, r.pc);
        switch (byte & 0x1F) {
          case Op::PushInt: r.Push(Variant(VTag::Integer, static_cast<uint32_t>(operand))); break;
          case Op::PushNum: r.Push(Variant(VTag::Number, static_cast<uint32_t>(operand))); break;
          case Op::PushStr: r.Push(Variant(VTag::String, r.strings[operand])); break;
          case Op::PushIdent: r.Push(Variant(VTag::Ident, r.idents[operand])); break;
          case Op::PushIntI: push_data_integer(r, static_cast<uint32_t>(operand)); break;
          case Op::PushNumI:
            if (operand >= r.num_data32) {
              r.Fail(Code::NoNumber64);
              break;
            }
            r.Push(Variant(VTag::Number, r.data32[operand]));
            break;
          case Op::PushEnum: Interp::PushEnum(r, static_cast<uint32_t>(operand)); break;
          case Op::PushEnumI: Interp::PushEnum(r, r.data32[operand]); break;
          case Op::PushData: Interp::PushData(r, r.Ident(operand)); break;
          case Op::PushChildFunc: {
            const uint32_t child = r.function->GetChildFunctionHandle(operand);
            r.Push(child ? Variant(VTag::Function, child) : Variant());
            break;
          }

          case Op::Bra: r.pc += operand; break;
          case Op::Bfa:
            if (r.Pop().Payload() == 0) r.pc += operand;
            break;
          case Op::Btr:
            if (r.Pop().Payload() != 0) r.pc += operand;
            break;
          case Op::Bbfa:
          case Op::Bbtr: {
            const bool truth = r.top->Payload() != 0;
            if (truth == ((byte & 0x1F) == Op::Bbtr)) {
              *r.top = Variant::Boolean(truth);
              r.pc += operand;
            } else {
              --r.top;
            }
            break;
          }
          case Op::BnRef:
            if (Interp::BranchIfReferenced(r)) r.pc += operand;
            break;

          case Op::ForeachStart: {
            Variant* loop = r.locals + *r.pc++;
            if (foreach_start(r, loop)) r.pc += operand;
            break;
          }
          case Op::ForeachNext: {
            Variant* loop = r.locals + *r.pc++;
            if (foreach_next(r, loop)) r.pc += operand;
            break;
          }
          case Op::ForStart: {
            Variant* loop = r.locals + *r.pc++;
            if (for_start(r, loop)) r.pc += operand;
            break;
          }
          case Op::ForNext: {
            Variant* loop = r.locals + *r.pc++;
            if (Operations::ForNext(loop[0], loop[1], loop[2])) r.pc += operand;
            break;
          }

          case Op::InitLocal:
          case Op::InitLocalFunc: {
            const uint8_t local = *r.pc++;
            if ((byte & 0x1F) == Op::InitLocal) {
              r.locals[local] = Variant();
            } else {
              const uint32_t child = r.function->GetChildFunctionHandle(operand);
              r.locals[local] = child ? Variant(VTag::Function, child) : Variant();
            }
            if (r.live_locals < r.local_count) ++r.live_locals;
            break;
          }

          case Op::Dot:
          case Op::DotP:
          case Op::DotS:
          case Op::DotSP: {
            const int number = byte & 0x1F;
            r.Store();
            Interp::Member(r, r.Ident(operand), number == Op::DotP || number == Op::DotSP,
                           number == Op::DotS || number == Op::DotSP);
            break;
          }
          case Op::Declare:
            r.Store();
            Interp::Declare(r, r.Ident(operand), *r.pc++);
            break;
          case Op::DeclareClass:
            r.Store();
            Interp::DeclareClass(r, r.Ident(operand), *r.pc++);
            break;

          default:  // the numbers no op has
            r.Fail(Code::IllegalOpcode);
            break;
        }
      }
    }
  checked:
    if (pending_ | error_) [[unlikely]] break;
    if (!checks) continue;
    if (r.pending.active) {
      if (counter > 1) --counter;
      continue;
    }
    if (counter && --counter == 0) break;
    if (deadline && VUR::Time::the_time->Now() > deadline) break;
  }

leave:
  if (!entry_left) {
    if (loaded) {
      if (pending_ && !error_) {
        r.StoreAt(r.start);
        handle_pending_exception();
      } else {
        r.Store();
      }
    } else if (pending_ && !error_) {
      handle_pending_exception();
    }
  }
  r.pending.End();
  Release();
  machine_->UnlockHeaps();
}

}  // namespace Qelvm

// The bytecode interpreter: the run loop of a script thread with its instruction and
// time slices, and the ops on the stack, locals, calls, returns, branches, loops,
// imports and sleeping. The ops on values, containers and references live in
// qelvm_interp_values and qelvm_interp_slots; the run's working state in
// qelvm_interp_state.

#include <array>
#include <cstddef>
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

// The dispatch case of each op byte: a fixed op its own number, a variable op (of any
// operand width) kFirstVarCase plus its number, anything else kIllegalCase.
constexpr uint8_t kFirstVarCase = Op::MakeWeak + 1;
constexpr uint8_t kLastVarNumber = Op::PushEnumI;
constexpr uint8_t kIllegalCase = kFirstVarCase + kLastVarNumber + 1;

// Ops that share their code share a case (the first op of the family), so that every
// case has code of its own and the switch stays one table.
constexpr uint8_t family_case(uint8_t op) {
  if (op > Op::Sub && op <= Op::BXor) return Op::Div;
  if (op >= Op::SubA && op <= Op::BXorA) return Op::SubA;
  if (op >= Op::SubPA && op <= Op::BXorPA) return Op::SubPA;
  if (op >= Op::Add && op <= Op::AddPRIA) return (op - Op::Add) % 2 ? Op::AddA : Op::Add;
  if (op >= Op::CmpE && op <= Op::CmpGTE) return Op::CmpE;
  if (op >= Op::NewStruct && op <= Op::NewTable) return Op::NewStruct;
  if (op >= Op::Assign && op <= Op::AssignC) return Op::Assign;
  if (op == Op::Call) return Op::CallP;
  return op;
}

constexpr uint8_t var_family_case(uint8_t number) {
  if (number <= Op::DotSP) return Op::Dot;
  if (number == Op::Bbtr) return Op::Bbfa;
  if (number == Op::InitLocalFunc) return Op::InitLocal;
  return number;
}

constexpr std::array<uint8_t, 256> make_op_cases() {
  std::array<uint8_t, 256> cases{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto number = static_cast<uint8_t>(byte & 0x1F);
    if (byte & kVarOp) {
      cases[byte] =
          number <= kLastVarNumber ? kFirstVarCase + var_family_case(number) : kIllegalCase;
    } else {
      cases[byte] = byte != Op::Break && byte < kFirstVarCase
                        ? family_case(static_cast<uint8_t>(byte))
                        : kIllegalCase;
    }
  }
  return cases;
}
constexpr std::array<uint8_t, 256> kOpCases = make_op_cases();

// What the loop reads for an op byte: its case, and its stack use in bytes, so that the
// bounds are compared with the stack pointers directly.
struct OpDispatch {
  uint8_t target = 0;
  uint16_t needs = 0;  // bytes of operand stack the op needs below the top
  uint32_t grows = 0;  // bytes it may write above the top
};

std::array<OpDispatch, 256> make_dispatch() {
  std::array<OpDispatch, 256> dispatch;
  for (unsigned byte = 0; byte < 256; ++byte) {
    dispatch[byte].target = kOpCases[byte];
    dispatch[byte].needs = static_cast<uint16_t>(Interp::kStackUses[byte].needs * sizeof(Variant));
    dispatch[byte].grows = static_cast<uint32_t>(Interp::kStackUses[byte].grows * sizeof(Variant));
  }
  return dispatch;
}

inline ptrdiff_t bytes_between(const Variant* from, const Variant* to) {
  return reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from);
}

inline int32_t as_int(const Variant& cell) { return static_cast<int32_t>(cell.Payload()); }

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
  locals[0] = CopiedCell(value);
  locals[1] = CopiedCell(key);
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

inline bool compare_integers(Operations::Compare op, int32_t a, int32_t b) {
  switch (op) {
    case Operations::Compare::Equal: return a == b;
    case Operations::Compare::NotEqual: return a != b;
    case Operations::Compare::Less: return a < b;
    case Operations::Compare::LessEqual: return a <= b;
    case Operations::Compare::Greater: return a > b;
    case Operations::Compare::GreaterEqual: return a >= b;
  }
  return false;
}

// for_next, integers inline; whether the loop goes on.
inline bool for_next(Variant* locals) {
  Variant& counter = locals[0];
  const Variant& limit = locals[1];
  const Variant& step = locals[2];
  if (counter.Is(VType::Integer) && limit.Is(VType::Integer) && step.Is(VType::Integer)) {
    counter = Variant(counter.Tag(), counter.Payload() + step.Payload());
    return as_int(step) >= 0 ? as_int(counter) <= as_int(limit) : as_int(counter) >= as_int(limit);
  }
  return Operations::ForNext(counter, limit, step);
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
  static const std::array<OpDispatch, 256> dispatch = make_dispatch();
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

  // Loads the current context; a function's code is checked the first time it runs.
  const auto enter = [&r, &loaded, this] {
    loaded = r.Load();
    if (!loaded) {
      pending_ = Code::IllegalOpcode;
      return false;
    }
    uint32_t fault = 0;
    if (!Interp::MayRun(*r.function, fault)) {
      r.pc = r.start = r.code + fault;
      pending_ = Code::IllegalOpcode;
      return false;
    }
    return true;
  };
  // After an op that ran script code on this thread (which can move the stack): the
  // copies again, at the same instruction.
  const auto resume = [&r, &loaded, this] {
    const auto at = static_cast<uint32_t>(r.start - r.code);
    loaded = r.Load();
    if (!loaded) {
      pending_ = Code::IllegalOpcode;
      return false;
    }
    r.start = r.code + at;
    return true;
  };

  // The registers the ops use most live in locals; the run's state sees them only
  // around the ops that work on it (SPILL before, FILL or top after).
  const uint8_t* pc = nullptr;
  const uint8_t* start = nullptr;
  Variant* top = nullptr;
  Variant* frame = nullptr;
  Variant* limit = nullptr;
  Variant* locals = nullptr;
  const auto push = [&top](const Variant& cell) { *++top = cell; };
  const auto pop = [&top] { return *top--; };
  const auto depth = [&top, &frame] { return static_cast<int32_t>(top - frame); };
#define QELVM_SPILL() (r.pc = pc, r.start = start, r.top = top)
#define QELVM_FILL() \
  (pc = r.pc, start = r.start, top = r.top, frame = r.frame, limit = r.limit, locals = r.locals)

  const bool entered = enter();
  QELVM_FILL();
  if (!entered) goto leave;

  for (;;) {
  next:
    start = pc;
    {
      const uint8_t byte = *pc++;
      const OpDispatch& use = dispatch[byte];
      if (bytes_between(frame, top) < use.needs) [[unlikely]] {
        r.Fail(Code::IllegalOpcode);
        goto checked;
      }
      if (bytes_between(top, limit) < static_cast<ptrdiff_t>(use.grows)) [[unlikely]] {
        r.Fail(Code::StackOverflow);
        goto checked;
      }
      // One dense jump table: a variable op's four widths are one case, which decodes its
      // operand first; a family of ops comes in at its first op (family_case).
      int32_t operand = 0;
      switch (use.target) {
        case Op::PushNil: push(Variant()); goto counted;
        case Op::PushFalse: push(Variant::Boolean(false)); goto counted;
        case Op::PushTrue: push(Variant::Boolean(true)); goto counted;
        case Op::PushLocal: push(CopiedCell(locals[*pc++])); goto counted;
        case Op::PushParam: push(CopiedCell(r.Param(*pc++))); goto counted;
        case Op::PushSelf:
          if (!r.self) {
            r.Fail(Code::NoObject);
            break;
          }
          push(Variant(VTag::Object, r.self));
          break;
        case Op::PushModule: push(r.ModuleCell()); goto counted;
        case Op::Dup: push(CopiedCell(*top)); goto counted;
        case Op::Drop: --top; goto counted;

        case Op::Not: *top = Operations::Not(*top); break;
        case Op::Test: *top = Operations::Test(*top); break;
        case Op::And: {
          const Variant b = pop();
          *top = Operations::And(*top, b);
          break;
        }
        case Op::Or: {
          const Variant b = pop();
          *top = Operations::Or(*top, b);
          break;
        }
        case Op::BNot:
          if (const int code = Operations::BNot(*top)) r.Fail(code);
          break;
        case Op::Neg:
          if (const int code = Operations::Neg(*top)) r.Fail(code);
          break;

        case Op::Sub:
          if (top->Is(VType::Integer) && top[-1].Is(VType::Integer)) {
            const Variant b = pop();
            *top = Variant(top->Tag(), top->Payload() - b.Payload());
            goto counted;
          }
          if (top[-1].Is(VType::Struct) || top[-1].Is(VType::Table)) {
            QELVM_SPILL();
            r.Store();
            Interp::SubtractKeys(r);
            top = r.top;
            break;
          }
          [[fallthrough]];
        case Op::Div: {
          const Variant b = pop();
          const auto op = static_cast<Arith>(byte - Op::Sub);
          if (const int code = Operations::Arithmetic(op, *top, b)) r.Fail(code);
          break;
        }
        case Op::SubA:
          QELVM_SPILL();
          r.Store();
          Interp::ArithmeticAssign(r, static_cast<Arith>(byte - Op::SubA), false);
          top = r.top;
          break;
        case Op::SubPA:
          QELVM_SPILL();
          r.Store();
          Interp::ArithmeticAssign(r, static_cast<Arith>(byte - Op::SubPA), true);
          top = r.top;
          break;

        case Op::Add: {
          if (top->Is(VType::Integer) && top[-1].Is(VType::Integer)) {
            const Variant b = pop();
            *top = Variant(top->Tag(), top->Payload() + b.Payload());
            goto counted;
          }
          QELVM_SPILL();
          r.Store();
          Interp::Add(r, static_cast<uint8_t>(byte - Op::Add));
          top = r.top;
          break;
        }
        case Op::AddA:
          QELVM_SPILL();
          r.Store();
          Interp::AddAssign(r, static_cast<uint8_t>(byte - Op::Add));
          top = r.top;
          break;
        case Op::Concat:
          QELVM_SPILL();
          r.Store();
          Interp::Concat(r);
          top = r.top;
          break;

        case Op::CmpE: {
          const Variant b = pop();
          const auto op = static_cast<Operations::Compare>(byte - Op::CmpE);
          if (top->Is(VType::Integer) && b.Is(VType::Integer)) {
            *top = Variant::Boolean(compare_integers(op, as_int(*top), as_int(b)));
            goto counted;
          }
          *top = Variant::Boolean(Operations::Comparison(op, *top, b));
          goto counted;
        }

        case Op::NewStruct:
          QELVM_SPILL();
          r.Store();
          Interp::NewContainer(r, byte);
          top = r.top;
          break;
        case Op::InitArray:
          QELVM_SPILL();
          Interp::InitArray(r);
          top = r.top;
          break;
        case Op::AddEntry: {
          const uint8_t extra = *pc++;
          QELVM_SPILL();
          r.Store();
          Interp::AddEntry(r, extra);
          top = r.top;
          break;
        }
        case Op::MakeWeak: {
          const uint8_t extra = *pc++;
          QELVM_SPILL();
          Interp::MakeWeak(r, extra);
          top = r.top;
          break;
        }
        case Op::MakeConst:
          QELVM_SPILL();
          Interp::MakeConst(r);
          top = r.top;
          break;
        case Op::Bind:
          QELVM_SPILL();
          r.Store();
          Interp::Bind(r);
          top = r.top;
          break;
        case Op::GetProp: {
          const uint8_t extra = *pc++;
          QELVM_SPILL();
          r.Store();
          Interp::GetProperty(r, extra);
          top = r.top;
          break;
        }

        case Op::LocalSlot: {
          const uint8_t local = *pc++;
          // The common local assignment runs as one step: nothing can come between.
          if (*pc == Op::Assign && !r.pending.active) {
            Variant& slot = locals[local];
            if (slot.IsConst()) {
              r.Fail(Code::ConstData);
              break;
            }
            StoreCell(slot, pop());
            ++pc;
            if (checks && counter > 1) --counter;
            goto counted;
          }
          QELVM_SPILL();
          Interp::LocalSlot(r, local);
          top = r.top;
          break;
        }
        case Op::ParamSlot: {
          const uint8_t extra = *pc++;
          QELVM_SPILL();
          Interp::ParamSlot(r, extra);
          top = r.top;
          break;
        }
        case Op::Ref: {
          const uint8_t extra = *pc++;
          QELVM_SPILL();
          r.Store();
          Interp::Reference(r, extra);
          top = r.top;
          break;
        }
        case Op::LoadSlot:
          QELVM_SPILL();
          r.Store();
          Interp::LoadSlot(r);
          top = r.top;
          break;
        case Op::Assign: {
          const auto mode = byte == Op::Assign    ? Interp::AssignMode::Plain
                            : byte == Op::AssignP ? Interp::AssignMode::Push
                                                  : Interp::AssignMode::Const;
          QELVM_SPILL();
          r.Store();
          Interp::Assign(r, mode);
          top = r.top;
          break;
        }
        case Op::EndLocals: {
          const int32_t left = r.live_locals - *pc++;
          r.live_locals = left > 0 ? left : 0;
          break;
        }

        case Op::CallP: {
          const int32_t argc = as_int(*top);
          if (argc < 0 || argc > depth() - 3) {
            r.Fail(Code::IllegalOpcode);
            break;
          }
          Variant* args = top - argc;
          const Variant callee = args[-2];
          const Variant object = args[-1];
          const bool want = byte == Op::CallP;
          const uint32_t self = object.Is(VType::Object) ? object.Payload() : 0;
          if (callee.Is(VType::Function)) {
            QELVM_SPILL();
            r.Store();
            machine_->UnlockHeaps();
            const bool called = call_start(callee.Payload(), static_cast<int32_t>(args - r.base),
                                           argc, self, argc + 3, want);
            machine_->LockHeaps();
            if (!called) break;
            if (depth_ == 0) {
              // The native terminated or reset this thread: nothing is left to run.
              entry_left = true;
              goto leave;
            }
            const bool entered_call = enter();
            QELVM_FILL();
            if (!entered_call) goto leave;
            goto next;
          }
          if (!callee.Is(VType::Class)) {
            r.Fail(Code::NotClass);
            break;
          }
          // The constructor runs on this stack: room for its arguments first, so that
          // copying them cannot move the cells they are copied from.
          const auto first = static_cast<int32_t>(args - r.base);
          const auto after = static_cast<uint32_t>(pc - r.code);
          QELVM_SPILL();
          r.StoreAt(start);
          const bool room = make_room(argc + 1) && resume();
          QELVM_FILL();
          if (!room) break;
          Qel::Params arguments{argc, static_cast<Qel::Variant*>(r.base + first)};
          const auto made = machine_->NewQelvmObject(callee.Payload(), &arguments, 0, this);
          const bool resumed = resume();
          QELVM_FILL();
          if (!resumed) goto leave;
          pc = r.code + after;
          top = r.base + first - 3;
          if (want && made) push(Variant(VTag::Object, made.GetHandle()));
          break;
        }
        case Op::Return: {
          const Variant value = pop();
          const bool wanted = context_.want_result;
          const bool entry = context_.thread_entry;
          QELVM_SPILL();
          r.Store();
          if (!call_end()) {
            r.Fail(Code::UnknownException);
            break;
          }
          if (wanted) stack_.Push(CopiedCell(value));
          if (entry) {
            if (!executing_count_) {
              Qel::Variant result;
              result = value;
              Terminate(result);
            }
            entry_left = true;
            goto leave;
          }
          const bool returned = enter();
          QELVM_FILL();
          if (!returned) goto leave;
          goto next;
        }

        case Op::Sleep: {
          const Variant ms = pop();
          if (executing_count_) break;
          if (!ms.Is(VType::Integer)) {
            r.Fail(Code::NotInteger);
            break;
          }
          if (as_int(ms) < 0 || Sleep(as_int(ms))) goto leave;
          break;
        }
        case Op::Import: {
          if (!top->Is(VType::String)) {
            r.Fail(Code::NotString);
            break;
          }
          const Qel::HBHandle<Qel::StringInterface> name(top->Payload());
          QELVM_SPILL();
          r.Store();
          const auto module =
              machine_->ImportModule(name, Qel::Handle<Qel::ThreadInterface>(this));
          const bool resumed = resume();
          QELVM_FILL();
          if (!resumed) goto leave;
          *top = module ? Variant(VTag::Module, module->FixedId()) : Variant();
          break;
        }

        case kFirstVarCase + Op::PushInt:
          operand = read_operand(byte, pc);
          push(Variant(VTag::Integer, static_cast<uint32_t>(operand)));
          goto counted;
        case kFirstVarCase + Op::PushNum:
          operand = read_operand(byte, pc);
          push(Variant(VTag::Number, static_cast<uint32_t>(operand)));
          goto counted;
        case kFirstVarCase + Op::PushStr:
          operand = read_operand(byte, pc);
          push(Variant(VTag::String, r.strings[operand]));
          goto counted;
        case kFirstVarCase + Op::PushIdent:
          operand = read_operand(byte, pc);
          push(Variant(VTag::Ident, r.idents[operand]));
          goto counted;
        case kFirstVarCase + Op::PushIntI:
          operand = read_operand(byte, pc);
          QELVM_SPILL();
          push_data_integer(r, static_cast<uint32_t>(operand));
          top = r.top;
          break;
        case kFirstVarCase + Op::PushNumI:
          operand = read_operand(byte, pc);
          if (operand >= r.num_data32) {
            r.Fail(Code::NoNumber64);
            break;
          }
          push(Variant(VTag::Number, r.data32[operand]));
          break;
        case kFirstVarCase + Op::PushEnum:
          operand = read_operand(byte, pc);
          QELVM_SPILL();
          Interp::PushEnum(r, static_cast<uint32_t>(operand));
          top = r.top;
          break;
        case kFirstVarCase + Op::PushEnumI:
          operand = read_operand(byte, pc);
          QELVM_SPILL();
          Interp::PushEnum(r, r.data32[operand]);
          top = r.top;
          break;
        case kFirstVarCase + Op::PushData:
          operand = read_operand(byte, pc);
          QELVM_SPILL();
          Interp::PushData(r, r.Ident(operand));
          top = r.top;
          break;
        case kFirstVarCase + Op::PushChildFunc: {
          operand = read_operand(byte, pc);
          const uint32_t child = r.function->GetChildFunctionHandle(operand);
          push(child ? Variant(VTag::Function, child) : Variant());
          break;
        }

        case kFirstVarCase + Op::Bra:
          operand = read_operand(byte, pc);
          pc += operand; goto counted;
        case kFirstVarCase + Op::Bfa:
          operand = read_operand(byte, pc);
          if (pop().Payload() == 0) pc += operand;
          goto counted;
        case kFirstVarCase + Op::Btr:
          operand = read_operand(byte, pc);
          if (pop().Payload() != 0) pc += operand;
          goto counted;
        case kFirstVarCase + Op::Bbfa: {
          operand = read_operand(byte, pc);
          const bool truth = top->Payload() != 0;
          if (truth == ((byte & 0x1F) == Op::Bbtr)) {
            *top = Variant::Boolean(truth);
            pc += operand;
          } else {
            --top;
          }
          goto counted;
        }
        case kFirstVarCase + Op::BnRef: {
          operand = read_operand(byte, pc);
          QELVM_SPILL();
          const bool taken = Interp::BranchIfReferenced(r);
          top = r.top;
          if (taken) pc += operand;
          break;
        }

        case kFirstVarCase + Op::ForeachStart: {
          operand = read_operand(byte, pc);
          Variant* loop = locals + *pc++;
          QELVM_SPILL();
          const bool taken = foreach_start(r, loop);
          top = r.top;
          if (taken) pc += operand;
          break;
        }
        case kFirstVarCase + Op::ForeachNext: {
          operand = read_operand(byte, pc);
          Variant* loop = locals + *pc++;
          QELVM_SPILL();
          const bool taken = foreach_next(r, loop);
          top = r.top;
          if (taken) pc += operand;
          break;
        }
        case kFirstVarCase + Op::ForStart: {
          operand = read_operand(byte, pc);
          Variant* loop = locals + *pc++;
          QELVM_SPILL();
          const bool taken = for_start(r, loop);
          top = r.top;
          if (taken) pc += operand;
          break;
        }
        case kFirstVarCase + Op::ForNext: {
          operand = read_operand(byte, pc);
          Variant* loop = locals + *pc++;
          if (for_next(loop)) pc += operand;
          goto counted;
        }

        case kFirstVarCase + Op::InitLocal: {
          operand = read_operand(byte, pc);
          const uint8_t local = *pc++;
          if ((byte & 0x1F) == Op::InitLocal) {
            locals[local] = Variant();
          } else {
            const uint32_t child = r.function->GetChildFunctionHandle(operand);
            locals[local] = child ? Variant(VTag::Function, child) : Variant();
          }
          if (r.live_locals < r.local_count) ++r.live_locals;
          goto counted;
        }

        case kFirstVarCase + Op::Dot: {
          operand = read_operand(byte, pc);
          const int number = byte & 0x1F;
          QELVM_SPILL();
          r.Store();
          Interp::Member(r, r.Ident(operand), number == Op::DotP || number == Op::DotSP,
                         number == Op::DotS || number == Op::DotSP);
          top = r.top;
          break;
        }
        case kFirstVarCase + Op::Declare: {
          operand = read_operand(byte, pc);
          const uint8_t extra = *pc++;
          QELVM_SPILL();
          r.Store();
          Interp::Declare(r, r.Ident(operand), extra);
          top = r.top;
          break;
        }
        case kFirstVarCase + Op::DeclareClass: {
          operand = read_operand(byte, pc);
          const uint8_t extra = *pc++;
          QELVM_SPILL();
          r.Store();
          Interp::DeclareClass(r, r.Ident(operand), extra);
          top = r.top;
          break;
        }

        default:  // break and the numbers no op has
          r.Fail(Code::IllegalOpcode);
          break;
      }
    }
  checked:
    if (pending_ | error_) [[unlikely]]
      break;
    // Ops that cannot fail come here directly.
  counted:
    if (!checks) continue;
    if (r.pending.active) {
      if (counter > 1) --counter;
      continue;
    }
    if (counter && --counter == 0) break;
    if (deadline && VUR::Time::the_time->Now() > deadline) break;
  }

leave:
  QELVM_SPILL();
#undef QELVM_SPILL
#undef QELVM_FILL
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
